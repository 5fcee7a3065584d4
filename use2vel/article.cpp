// Article conversion: status lines, header values and body lines of msgs.tmp.
#include "use2vel/article.h"

#include <array>

#include "common/config/text_fields.h"
#include "common/dos/letter_case.h"
#include "common/msgbase/msgbase.h"
#include "common/usenet/transcript_format.h"

namespace {

// Reads articles from a transcript and hands them on in the form a room stores. For each article
// the import loop finds the status line, reads the header, writes it to the room and copies the
// body, in that order. The steps share only the position in the file: each one leaves it where the
// next begins. The keywords stand in the order of HeaderKeyword, because the index of a match is
// used as that enum.
constexpr std::array<std::string_view, 4> keywords = {"From", "Newsgroups", "Subject", "Date"};
// Where each keyword's value begins: after the keyword, its colon and one space.
constexpr std::array<std::size_t, 4> valueStart = {6, 12, 9, 6};

constexpr std::string_view quoteCharacters = "<>}])+-=/|#^~";
constexpr std::string_view tabSpaces = "        ";

// Cuts the line end of a line read, when it has one.
void cutLineEnd(std::string& line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
}

// A line can end before its value starts, as a bare "Subject:" does; that gives an empty value,
// where substr alone would throw.
std::string_view from(std::string_view text, std::size_t position) {
    return position < text.size() ? text.substr(position) : std::string_view{};
}

}  // namespace

int matchHeaderKeyword(std::string_view line) {
    if (line.empty()) return -1;
    for (std::size_t k = 0; k < keywords.size(); ++k) {
        if (dos::startsWithIgnoringCase(line, keywords[k])) return static_cast<int>(k);
    }
    return -1;
}

std::string headerValue(int keyword, std::string_view line) {
    switch (keyword) {
    case headerFrom: {
        std::string_view value = from(line, valueStart[headerFrom]);
        // The end of a long value is kept: 80 characters become "..." and the last 69, 72 in all.
        if (value.size() > fromLimit) return "..." + std::string(value.substr(value.size() - 69));
        return std::string(value);
    }
    case headerNewsgroups: {
        // The first name of the list; leading commas are skipped.
        std::string_view list = from(line, valueStart[headerNewsgroups]);
        // For ",,a.b,c.d" the start is 2 and the name is "a.b"; a list of nothing but commas gives
        // an empty value.
        std::size_t start = list.find_first_not_of(',');
        if (start == std::string_view::npos) return {};
        list = list.substr(start);
        std::string_view name = list.substr(0, list.find(','));
        return std::string(name.substr(0, headerFieldLength));
    }
    case headerSubject:
    case headerDate:
        // The limit applies to the whole line, keyword included, so a subject keeps at most 70
        // characters (79 - 9) and a date 73 (79 - 6).
        return std::string(from(line.substr(0, std::min(line.size(), headerFieldLength)),
                                valueStart[keyword]));
    default:
        return {};
    }
}

bool findNextArticle(dos::File& articles, int32_t& lastRead) {
    std::string line;
    while (readArticleLine(articles, line)) {
        std::vector<std::string_view> words = splitWords(line, article_status::numberWord + 1);
        if (words.empty() || !words[0].starts_with(article_status::code)) continue;
        int32_t number = words.size() > article_status::numberWord
                             ? textfields::parseInt32(words[article_status::numberWord])
                             : 0;
        // The number never goes back: with lastRead at 120, article 118 is still returned for
        // import but 120 stays.
        if (number >= lastRead) lastRead = number;
        return true;
    }
    return false;
}

ArticleHeader readArticleHeader(dos::File& articles) {
    ArticleHeader header;
    std::string line;
    readArticleLine(articles, line);
    // Without its line end the blank line after the header is empty, which is what stops the loop.
    cutLineEnd(line);
    // A line read together with the end of the file is not examined.
    while (!line.empty() && !articles.eof()) {
        int keyword = matchHeaderKeyword(line);
        if (keyword >= 0) {
            std::string value = headerValue(keyword, line);
            switch (keyword) {
            case headerFrom: header.from = std::move(value); break;
            case headerNewsgroups: header.newsgroups = std::move(value); break;
            case headerSubject: header.subject = std::move(value); break;
            default: header.date = std::move(value); break;
            }
        }
        // A failed read clears the line, so the loop ends instead of examining old text again.
        if (!readArticleLine(articles, line)) line.clear();
        cutLineEnd(line);
    }
    return header;
}

void writeArticleHeader(RoomWriter& room, const ArticleHeader& header) {
    // The newsgroup takes the place roomdump labels Room; To and Origin stay empty.
    room.writeHeader(4, header.from, "", header.date, header.newsgroups, "", header.subject);
}

std::string convertBodyLine(std::string_view line) {
    std::string out;
    out.reserve(line.size() + 8);
    // Only the first character of the line counts: ">a>b" becomes " >a>b".
    if (!line.empty() && quoteCharacters.find(line[0]) != std::string_view::npos) out += ' ';
    for (char c : line) {
        if (c == '\t')
            out += tabSpaces;
        else
            out += c;
    }
    return out;
}

// Runs for skipped articles too, since a body line beginning with "220" would otherwise pass for
// the next status line. A body that is just ".\n" gives false, on which the import loop drops the
// record it began.
bool copyArticleBody(dos::File& articles, const BodySink& sink) {
    std::string line;
    bool copied = false;
    if (!articles.eof()) readArticleLine(articles, line);
    // The end mark is compared with its line end and before conversion, so a line such as ". \n"
    // is still body text.
    while (!articles.eof() && line != ".\n") {
        if (sink) sink(convertBodyLine(line));
        copied = true;
        if (!readArticleLine(articles, line)) break;
    }
    return copied;
}
