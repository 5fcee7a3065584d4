// msgs.tmp, the transcript of an NNTP session that newsfetch writes and use2vel imports: its
// line limit, the words of its status lines, and the largest one taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos/file.h"

// The importer reads each line into a buffer of 256 bytes: 255 characters and the NUL, the
// line's LF among the 255.
inline constexpr int articleLineBuffer = 256;
// So the longest line read whole holds 254 characters before its LF: the writer's limit.
inline constexpr std::size_t transcriptLineLength = articleLineBuffer - 2;

// The group status line, the transcript's second line, is the server's reply to GROUP:
// "211 count first last newsgroup". Its words, counted from 0.
namespace group_status {
inline constexpr std::size_t firstWord = 2;
inline constexpr std::size_t lastWord = 3;
inline constexpr std::size_t newsgroupWord = 4;
inline constexpr std::size_t words = 5;  // all of them: a line with fewer names no newsgroup
}  // namespace group_status

// Each article begins with its status line, the server's reply to ARTICLE: "220 number <id>".
namespace article_status {
inline constexpr std::string_view code = "220";
inline constexpr std::size_t numberWord = 1;
}  // namespace article_status

// The space-separated words of a line (runs of spaces count as one; a line end ends the last).
// At most maxWords are returned.
std::vector<std::string_view> splitWords(std::string_view line, std::size_t maxWords);

// Reads one line of msgs.tmp as gets does with the 256-byte buffer, where a CR before the LF is
// part of the line end: a transcript with CR LF line ends reads as its LF form. False at the end.
bool readArticleLine(dos::File& articles, std::string& line);

// Largest msgs.tmp unpacked when VELMORA_UNZIP_LIMIT does not set another (bytes).
inline constexpr int64_t defaultUnzipLimit = 32 * 1024 * 1024;

// The limit in force: VELMORA_UNZIP_LIMIT when it holds a positive decimal byte count, else the
// default. newsfetch writes no msgs.tmp above it, use2vel unpacks none.
int64_t unzipLimit();
