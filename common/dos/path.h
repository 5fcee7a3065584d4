// DOS file names on a Linux tree: drive letters, backslashes and letter case.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace dos {

// Maps a DOS path to a host path.
//  - backslashes become slashes;
//  - "X:" is replaced by the directory named in VELMORA_DRIVE_X (an unmapped drive prints
//    a clear error naming the variable and ends the program with exit_status::unmappedDrive); ".." never
//    climbs above that directory, as it never climbs above a drive's root on DOS;
//  - a path without a drive letter stands as it is: relative to the current directory,
//    or absolute when it starts with a slash;
//  - every component that exists is found without regard to letter case; components that
//    do not exist keep the case given, so a new file is created as the program names it.
//    The exact path costs one lookup; a directory is read only when it misses, once a run.
std::string hostPath(std::string_view dosPath);

// As hostPath, but an unmapped drive gives nullopt instead of ending the program.
std::optional<std::string> tryHostPath(std::string_view dosPath);

// A mapped path and, when the lookup met the file under exactly that name, its lstat.
struct HostName {
    std::string path;
    bool statusKnown = false;
    struct stat status {};
};

// As tryHostPath, with what the lookup learned of the file on the way.
std::optional<HostName> lookUp(std::string_view dosPath);
// As hostPath, with what the lookup learned of the file on the way.
HostName lookUpOrEnd(std::string_view dosPath);

// What a lookup read of directories is kept for the run and follows the program's own
// creates, renames and deletes. A test (or a fuzz target) that changes a tree behind the
// program's back, or changes the current directory, makes it read them again: all of them,
// or those of one host directory and the directories below it.
void forgetFoundNames(std::string_view below = {});

// The variable that maps a drive letter: VELMORA_DRIVE_C for 'c' or 'C'.
std::string driveVariable(char letter);

}  // namespace dos
