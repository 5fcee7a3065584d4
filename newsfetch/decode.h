// Readable news: encoded header words, quoted-printable and base64 text, the text part of a
// multipart article, all turned into the board's character set.
#pragma once

#include <iconv.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class BoardCharset { cp437, latin1 };

// cp437 (also 437, ibm437) or latin-1 (also latin1, iso-8859-1), in any letter case.
std::optional<BoardCharset> parseBoardCharset(std::string_view name);

// Text of a MIME charset turned into the board's set; what the board cannot show is
// transliterated ("EUR" for the euro sign), or "?" when nothing stands for it.
class CharsetConverter {
public:
    explicit CharsetConverter(BoardCharset board) : board_(board) {}
    ~CharsetConverter();
    CharsetConverter(const CharsetConverter&) = delete;
    CharsetConverter& operator=(const CharsetConverter&) = delete;

    // `from` empty or us-ascii (unlabelled text, where 8-bit bytes still occur): UTF-8 when
    // the text is valid UTF-8, Latin-1 otherwise; so is a charset the system does not know.
    std::string convert(std::string_view text, std::string_view from);

private:
    iconv_t converterFrom(const std::string& charset);

    BoardCharset board_;
    std::map<std::string, iconv_t> open_;
};

// A header line with its RFC 2047 encoded words decoded and the rest converted as unlabelled text.
std::string decodeHeaderLine(std::string_view line, CharsetConverter& converter);

// The body of one article, its lines given as they come (a piece at a time), given on as the
// decoded lines of its text: the article's own, or the first text/plain part of a multipart
// one (a line stands for each part left out).
class BodyDecoder {
public:
    using Sink = std::function<void(std::string_view piece, bool lineEnded)>;
    explicit BodyDecoder(CharsetConverter& converter) : converter_(converter) {}

    // An unfolded header line of the article (Content-Type and Content-Transfer-Encoding count).
    void articleHeader(std::string_view line);
    void bodyPiece(std::string_view piece, bool lineEnded, const Sink& out);
    void end(const Sink& out);

    struct Part {
        std::string type = "text/plain";
        std::string charset;
        std::string encoding;  // lower case: quoted-printable, base64, or anything else (as is)
        std::string boundary;
    };

private:
    enum class State { text, preamble, partHeaders, skipped };
    void takeLine(std::string_view line, const Sink& out);
    void startPart(const Sink& out);
    void decodeLine(std::string_view line, const Sink& out);
    void emit(std::string_view decoded, bool lineEnded, const Sink& out);
    void emitLines(std::string_view bytes, bool lineEnded, const Sink& out);
    void flushDecoded(const Sink& out);

    CharsetConverter& converter_;
    Part article_;
    Part part_;            // the part whose lines are decoded (the article itself when single)
    std::string partHeader_;  // the part header line being unfolded
    Part pending_;         // the part whose headers are being read
    std::vector<std::string> boundaries_;
    State state_ = State::text;
    bool started_ = false;
    bool chosen_ = false;  // a text part has been decoded; later ones are left out
    std::string line_;     // the body line being gathered
    std::string decoded_;  // decoded bytes of the output line not yet given on
    std::string base64_;   // base64 characters not yet making up whole groups
};
