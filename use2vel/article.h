// One Usenet article of msgs.tmp turned into one message of the target room.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/dos/file.h"

class RoomWriter;

// Header values live in fields of 80 bytes.
inline constexpr std::size_t headerFieldLength = 79;
// A From value longer than this is shown as "..." and its last 69 characters.
inline constexpr std::size_t fromLimit = 73;

enum HeaderKeyword { headerFrom = 0, headerNewsgroups = 1, headerSubject = 2, headerDate = 3 };

struct ArticleHeader {
    std::string from;
    std::string newsgroups;  // the first newsgroup named
    std::string subject;
    std::string date;        // as the article gives it
    bool empty() const { return from.empty() && newsgroups.empty() && subject.empty() && date.empty(); }
};

// 0 (From), 1 (Newsgroups), 2 (Subject), 3 (Date) or -1: the first keyword the line begins with,
// letter case ignored, compared over the keyword's length only.
int matchHeaderKeyword(std::string_view line);

// The value a header line gives for its keyword (line without its line end): the text after
// the keyword, its colon and a space, held to the limits of the header fields.
std::string headerValue(int keyword, std::string_view line);

// Reads lines up to the next status line (first word beginning with "220"). True when one was
// found; its article number then replaces lastRead when it is not below it.
bool findNextArticle(dos::File& articles, int32_t& lastRead);

// Reads the header lines of the article up to the empty line that ends them (consumed).
// The last line of each keyword wins.
ArticleHeader readArticleHeader(dos::File& articles);

// Type byte 4, the message number and the header lines of an article, through the appender.
void writeArticleHeader(RoomWriter& room, const ArticleHeader& header);

// One body line as the room keeps it: a space before a first character of "<>}])+-=/|#^~",
// each tab as eight spaces (a fixed run, not a tab stop). A 0xFF byte is left to the appender,
// which never writes one into a body.
std::string convertBodyLine(std::string_view line);

// Where converted body text goes; an empty sink drops it (an article that is skipped).
using BodySink = std::function<void(std::string_view)>;

// Copies the body lines up to the line ".\n" (consumed, not copied). True when at least one line
// was copied. A last line that ends the file without a line end is not copied.
bool copyArticleBody(dos::File& articles, const BodySink& sink);
