// DOS file names on a Linux tree: drive letters, backslashes and letter case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dos {

// Maps a DOS path to a host path.
//  - backslashes become slashes;
//  - "X:" is replaced by the directory named in VELMORA_DRIVE_X (an unmapped drive prints
//    a clear error naming the variable and ends the program with status 0);
//  - a path without a drive letter stands as it is: relative to the current directory,
//    or absolute when it starts with a slash;
//  - every component that exists is found without regard to letter case; components that
//    do not exist keep the case given, so a new file is created as the program names it.
std::string hostPath(std::string_view dosPath);

// As hostPath, but an unmapped drive gives nullopt instead of ending the program.
std::optional<std::string> tryHostPath(std::string_view dosPath);

// The variable that maps a drive letter: VELMORA_DRIVE_C for 'c' or 'C'.
std::string driveVariable(char letter);

}  // namespace dos
