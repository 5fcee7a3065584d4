// msgs.tmp as use2vel reads it: the greeting, the group status line and one block per article,
// every line whole in use2vel's 255-byte line buffer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The longest line written, its LF not counted, so that a reader with a 256-byte buffer
// (255 bytes and the NUL) reads each line whole.
inline constexpr std::size_t transcriptLineLength = 254;

// A server reply line (greeting, group status) as the transcript holds it: cut to the limit.
std::string transcriptLine(std::string_view reply);

// One article block: the 220 status line, the header (continuation lines joined to their
// header line, each cut to the limit), the empty line, the body (lines over the limit wrapped)
// and the closing ".". `lines` are the article's lines as the server sent them, dot-stuffing
// already undone; a body line "." is written "..", so that it does not end the block.
std::string articleBlock(std::string_view statusLine, const std::vector<std::string>& lines);
