// Disk services: free space, deleting files by a DOS wildcard pattern.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace dos {

// Free bytes on the filesystem that holds the given DOS directory, capped at INT32_MAX
// (a 32-bit signed figure, as DOS gave it). 0 when it cannot be measured.
int32_t freeDiskSpace(std::string_view dosDirectory);

// DOS wildcard matching of a file name (8.3 rules): '?' matches one character or nothing at
// the end of the name or extension, '*' the rest of the name or extension; letter case is
// ignored. "SPOOL???.???" matches "SPOOL001.002" and "SPOOL.IN".
bool wildcardMatch(std::string_view pattern, std::string_view fileName);

// Deletes the files of a directory that match the pattern's last component, e.g.
// "C:\BBS\TMP\SPOOL???.???", but those named in kept (letter case ignored). Returns the
// number deleted. No command interpreter is used.
int deleteMatching(std::string_view dosPattern, std::initializer_list<std::string_view> kept = {});

}  // namespace dos
