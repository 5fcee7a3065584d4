// The message file directory ("-p"), where newsfetch leaves msgs.zip and use2vel unpacks it
// into msgs.tmp and keeps its import mark msgs.pos.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

inline constexpr const char* archiveName = "msgs.zip";
inline constexpr const char* articlesName = "msgs.tmp";
inline constexpr const char* importMarkName = "msgs.pos";

// messageFileDir holds 80 characters, its closing backslash included.
inline constexpr std::size_t messageFileDirLength = 80;

// The directory a "-p" argument names, with a backslash appended when it lacks one. An empty
// or absent one (it would name the file system's root) and one over 80 characters with its
// backslash are refused: message printed, nullopt.
std::optional<std::string> messageFileDirArgument(const std::string* argument);

// False (message printed) when the directory names a drive no VELMORA_DRIVE_<LETTER> maps.
bool messageFileDirMapped(const std::string& dir);
