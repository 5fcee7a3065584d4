// MIME decoding for readable news, and the character set conversion through iconv.
#include "newsfetch/decode.h"

#include <array>
#include <cerrno>

#include "common/dos/letter_case.h"

namespace {

// A body line gathered longer than this is decoded in pieces.
constexpr std::size_t linePieceLimit = 1 << 16;

// Walks the text one character at a time, checking lead and continuation bytes. It decides how
// unlabelled 8-bit text is read, so one stray byte makes the whole text count as Latin-1.
bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the number of continuation bytes: 0xE2 >> 4 is 0xE,
        // so two follow. The value 4 marks a byte that cannot start a character, such as a lone
        // 0x80.
        const std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
        // A character cut off by the end of the text is refused here, which also keeps text[i + k]
        // below within range.
        if (extra == 4 || i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// Expects the name already in lower case, as convert() passes it.
bool unlabelled(const std::string& charset) { return charset.empty() || charset == "us-ascii" || charset == "ascii"; }

// Gives -1 for anything but a hex digit, which lets decodeQuotedPrintable tell a real escape from
// a stray "=".
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decodes whole groups of four; what is left (fewer than four) stays in `text`.
std::string decodeBase64(std::string& text) {
    std::string out;
    std::string clean;
    // Line ends, blanks and other foreign characters are dropped before grouping; "=" is kept
    // because it holds a place in its group.
    for (char c : text)
        if (base64Value(c) >= 0 || c == '=') clean += c;
    std::size_t whole = clean.size() / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        int v[4];
        // Padding becomes -1, so a group gives one, two or three bytes: "TWFu" is 19, 22, 5, 46
        // and gives "Man", while "TQ==" gives only "M".
        for (int k = 0; k < 4; ++k) v[k] = clean[i + k] == '=' ? -1 : base64Value(clean[i + k]);
        if (v[0] < 0 || v[1] < 0) continue;
        out += static_cast<char>((v[0] << 2) | (v[1] >> 4));
        if (v[2] >= 0) out += static_cast<char>(((v[1] & 0xF) << 4) | (v[2] >> 2));
        if (v[2] >= 0 && v[3] >= 0) out += static_cast<char>(((v[2] & 0x3) << 6) | v[3]);
    }
    // The caller keeps this remainder and appends the next line to it, so a group may be split
    // across lines.
    text = clean.substr(whole);
    return out;
}

// Quoted-printable of one line; softBreak when the line ends with "=" (it goes on in the next).
std::string decodeQuotedPrintable(std::string_view line, bool underscoreIsSpace, bool& softBreak) {
    std::string out;
    softBreak = false;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Trailing blanks are already gone, so an "=" followed only by blanks still counts as a
        // soft break.
        if (c == '=' && i + 1 == line.size()) {
            softBreak = true;
        } else if (c == '=' && i + 2 < line.size() && hexValue(line[i + 1]) >= 0 && hexValue(line[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(line[i + 1]) * 16 + hexValue(line[i + 2]));
            i += 2;
        } else {
            // The underscore stands for a space only in encoded header words; body lines keep it.
            out += underscoreIsSpace && c == '_' ? ' ' : c;
        }
    }
    return out;
}

std::string lower(std::string_view text) { return dos::lowerCase(text); }

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The value of a header line whose name is `name` (with its colon), or nullopt.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name) {
    if (!dos::startsWithIgnoringCase(line, name)) return std::nullopt;
    return trim(line.substr(name.size()));
}

// A Content-Type value: its type in lower case and its parameters charset and boundary.
void readContentType(std::string_view value, BodyDecoder::Part& part) {
    std::size_t semi = value.find(';');
    // Without a ";" semi is npos, so substr takes the whole value and the loop below is not
    // entered.
    part.type = lower(trim(value.substr(0, semi)));
    while (semi != std::string_view::npos) {
        value.remove_prefix(semi + 1);
        semi = value.find(';');
        std::string_view param = trim(value.substr(0, semi));
        std::size_t eq = param.find('=');
        // semi already points at the next ";", so a parameter without "=" is passed over and the
        // loop still moves on.
        if (eq == std::string_view::npos) continue;
        std::string name = lower(trim(param.substr(0, eq)));
        std::string_view v = trim(param.substr(eq + 1));
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (name == "charset") part.charset = lower(v);
        // Unlike the charset, the boundary keeps its letter case, since takeLine compares it byte
        // for byte.
        if (name == "boundary") part.boundary = std::string(v);
    }
}

// Takes one unfolded line and leaves the part as it is when neither name matches, so an empty line
// is harmless. The encoding is put in lower case because decodeLine compares it that way.
void readPartHeader(std::string_view line, BodyDecoder::Part& part) {
    if (auto v = headerValue(line, "Content-Type:")) readContentType(*v, part);
    if (auto v = headerValue(line, "Content-Transfer-Encoding:")) part.encoding = lower(*v);
}

bool isText(const BodyDecoder::Part& part) { return part.type == "text/plain" || part.type.empty(); }
// A multipart type without a boundary does not count, as there would be nothing to find its parts
// by.
bool isMultipart(const BodyDecoder::Part& part) {
    return part.type.starts_with("multipart/") && !part.boundary.empty();
}

}  // namespace

std::optional<BoardCharset> parseBoardCharset(std::string_view name) {
    const std::string n = lower(name);
    if (n == "cp437" || n == "437" || n == "ibm437") return BoardCharset::cp437;
    if (n == "latin-1" || n == "latin1" || n == "iso-8859-1") return BoardCharset::latin1;
    return std::nullopt;
}

CharsetConverter::~CharsetConverter() {
    for (auto& [name, cd] : open_)
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

// Keeps one converter for each charset name. A failed iconv_open is stored too, so an unknown
// charset is tried only once, and the destructor has to skip that entry.
iconv_t CharsetConverter::converterFrom(const std::string& charset) {
    auto found = open_.find(charset);
    if (found != open_.end()) return found->second;
    const char* to = board_ == BoardCharset::cp437 ? "CP437//TRANSLIT" : "ISO-8859-1//TRANSLIT";
    iconv_t cd = iconv_open(to, charset.c_str());
    open_[charset] = cd;
    return cd;
}

std::string CharsetConverter::convert(std::string_view text, std::string_view from) {
    std::string charset = lower(from);
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Plain ASCII is returned unchanged, whatever charset is named, and no converter is opened for
    // it.
    if (ascii) return std::string(text);
    if (unlabelled(charset)) charset = validUtf8(text) ? "utf-8" : "iso-8859-1";
    iconv_t cd = converterFrom(charset);
    // The named charset could not be opened, so the text is treated as if it had no label.
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = converterFrom(validUtf8(text) ? "utf-8" : "iso-8859-1");
    std::string out;
    std::string input(text);
    char* in = input.data();
    std::size_t inLeft = input.size();
    std::array<char, 1024> buffer;
    // Converters are reused between calls, so any shift state left by an earlier text is reset
    // first.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        char* o = buffer.data();
        std::size_t oLeft = buffer.size();
        std::size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer.data(), buffer.size() - oLeft);
        // E2BIG only means the buffer is full: its bytes have been appended and iconv has moved
        // `in` on, so the loop goes on from there. On other errors one byte is skipped, so a UTF-8
        // character cut to E2 82 gives two question marks.
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // A byte that is not of the charset, or a character cut off at the end.
        out += '?';
        ++in;
        --inLeft;
    }
    return out;
}

std::string decodeHeaderLine(std::string_view line, CharsetConverter& converter) {
    std::string out, plain;
    bool afterWord = false;
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t start = line.find("=?", i);
        const std::size_t q1 = start == std::string_view::npos ? start : line.find('?', start + 2);
        // The search for "?=" starts after the "?" behind the encoding letter. In
        // "=?utf-8?Q?=41?=" that "?" and the "=" of "=41" would otherwise be taken for the end.
        // The length test also keeps line[q1 + 1] and line[q1 + 2] within the line.
        const std::size_t stop = q1 == std::string_view::npos || q1 + 2 >= line.size() ? std::string_view::npos
                                                                                       : line.find("?=", q1 + 3);
        if (stop == std::string_view::npos) break;
        const char encoding = static_cast<char>(std::tolower(static_cast<unsigned char>(line[q1 + 1])));
        if (line[q1 + 2] != '?' || (encoding != 'b' && encoding != 'q')) {
            // Not an encoded word: taken as text.
            plain += line.substr(i, start + 2 - i);
            // Only the "=?" is passed over, so a real encoded word later in the same stretch is
            // still found.
            i = start + 2;
            afterWord = false;
            continue;
        }
        std::string_view between = line.substr(i, start - i);
        // The blanks between two encoded words are not part of the text.
        if (!(afterWord && trim(between).empty())) plain += between;
        // Text before the word is converted separately, since it has no charset label and the word
        // has its own.
        out += converter.convert(plain, "");
        plain.clear();
        std::string charset = lower(line.substr(start + 2, q1 - start - 2));
        charset = charset.substr(0, charset.find('*'));  // an RFC 2231 language
        std::string text(line.substr(q1 + 3, stop - q1 - 3));
        bool soft = false;
        std::string decoded = encoding == 'b' ? decodeBase64(text) : decodeQuotedPrintable(text, true, soft);
        // A line end decoded inside a header would end it, or start an article's body.
        for (char& c : decoded)
            if (c == '\n' || c == '\r') c = ' ';
        out += converter.convert(decoded, charset);
        i = stop + 2;
        afterWord = true;
    }
    // What follows the last encoded word, or an opening "=?" that is never closed, is kept as
    // text.
    plain += line.substr(std::min(i, line.size()));
    out += converter.convert(plain, "");
    return out;
}

// Call this before the first bodyPiece, which copies article_ once to choose how the body is read.
void BodyDecoder::articleHeader(std::string_view line) { readPartHeader(line, article_); }

// Gathers one output line in decoded_, so that characters split between input pieces are converted
// whole. A line that reaches linePieceLimit is given on unfinished.
void BodyDecoder::emit(std::string_view decoded, bool lineEnded, const Sink& out) {
    decoded_ += decoded;
    if (!lineEnded && decoded_.size() < linePieceLimit) return;
    out(converter_.convert(decoded_, part_.charset), lineEnded);
    decoded_.clear();
}

void BodyDecoder::flushDecoded(const Sink& out) {
    if (!base64_.empty() || !decoded_.empty()) {
        std::string rest = decodeBase64(base64_);
        // Fewer than four characters are left over and cannot form a group; they are dropped so
        // that they do not run into a later part.
        base64_.clear();
        emitLines(rest, false, out);
        if (!decoded_.empty()) emit("", true, out);
    }
}

// Decoded bytes hold line ends of their own (base64 always, quoted-printable as =0A): each
// ends an output line, with the CR before it.
void BodyDecoder::emitLines(std::string_view bytes, bool lineEnded, const Sink& out) {
    // With "a\r\nb" and lineEnded false, "a" goes out as a finished line and "b" waits in decoded_
    // for more bytes.
    for (std::size_t lf; (lf = bytes.find('\n')) != std::string_view::npos; bytes.remove_prefix(lf + 1)) {
        std::string_view one = bytes.substr(0, lf);
        if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
        emit(one, true, out);
    }
    // This runs for empty bytes too, which is how a blank quoted-printable line still gives a
    // blank output line.
    emit(bytes, lineEnded, out);
}

void BodyDecoder::decodeLine(std::string_view line, const Sink& out) {
    if (part_.encoding == "quoted-printable") {
        bool soft = false;
        const std::string text = decodeQuotedPrintable(line, false, soft);
        // After a soft break the text stays in decoded_ and the next line is joined to it.
        emitLines(text, !soft, out);
    } else if (part_.encoding == "base64") {
        base64_ += line;
        // The line ends of the encoded text mean nothing, so false is passed; only line feeds
        // among the decoded bytes end a line.
        emitLines(decodeBase64(base64_), false, out);
    } else {
        emit(line, true, out);
    }
}

// Called at the blank line that ends a part's headers. A nested multipart adds its boundary to the
// stack, the first text part is chosen, and anything later or of another type leaves just a
// notice.
void BodyDecoder::startPart(const Sink& out) {
    if (isMultipart(pending_)) {
        boundaries_.push_back(pending_.boundary);
        state_ = State::preamble;
    } else if (isText(pending_) && !chosen_) {
        part_ = pending_;
        chosen_ = true;
        state_ = State::text;
    } else {
        out("[A part of type " + (pending_.type.empty() ? std::string("text/plain") : pending_.type) +
                " is left out.]",
            true);
        state_ = State::skipped;
    }
}

void BodyDecoder::takeLine(std::string_view line, const Sink& out) {
    if (!boundaries_.empty() && line.starts_with("--")) {
        // Boundaries are tried from the innermost outwards, since an outer one may come while an
        // inner multipart is still open.
        for (std::size_t level = boundaries_.size(); level-- > 0;) {
            const std::string& b = boundaries_[level];
            std::string_view rest = line.substr(2);
            if (!rest.starts_with(b)) continue;
            std::string_view tail = trim(rest.substr(b.size()));
            // Anything else after the boundary means it is only a prefix: with boundary "ab" the
            // line "--abc" is ordinary content.
            if (!tail.empty() && tail != "--") continue;
            // Text still held, such as a base64 part with no final line feed, must go out before
            // the next part's notice.
            if (state_ == State::text) flushDecoded(out);
            // Drops the inner multiparts that were never closed.
            boundaries_.resize(level + 1);
            if (tail == "--") {
                boundaries_.pop_back();
                state_ = State::skipped;  // the epilogue
            } else {
                // A fresh Part keeps the type, charset and encoding of the part before from
                // carrying over.
                pending_ = Part{};
                partHeader_.clear();
                state_ = State::partHeaders;
            }
            return;
        }
    }
    switch (state_) {
    case State::text: decodeLine(line, out); break;
    case State::preamble:
    case State::skipped: break;
    case State::partHeaders:
        if (line.empty()) {
            readPartHeader(partHeader_, pending_);
            startPart(out);
        } else if ((line[0] == ' ' || line[0] == '\t') && !partHeader_.empty()) {
            partHeader_ += line;
        } else {
            readPartHeader(partHeader_, pending_);
            partHeader_ = std::string(line.substr(0, linePieceLimit));
        }
        break;
    }
}

void BodyDecoder::bodyPiece(std::string_view piece, bool lineEnded, const Sink& out) {
    if (!started_) {
        started_ = true;
        // Runs once, at the first piece. Nothing sets started_ back, so a decoder serves a single
        // article.
        pending_ = article_;
        if (pending_.type.empty()) pending_.type = "text/plain";
        if (isMultipart(pending_)) {
            boundaries_.push_back(pending_.boundary);
            state_ = State::preamble;
        } else if (isText(pending_)) {
            part_ = pending_;
            state_ = State::text;
        } else {
            part_ = Part{};  // another kind of single part: its lines as they are
            state_ = State::text;
        }
    }
    line_ += piece;
    // Boundaries and escapes can be recognised only in a whole line, so pieces are gathered until
    // the line ends or reaches 65536 bytes.
    if (!lineEnded && line_.size() < linePieceLimit) return;
    if (lineEnded || state_ != State::text) {
        takeLine(line_, out);
    } else {
        // A line too long to gather: decoded in pieces, where no boundary can be.
        if (part_.encoding == "base64") {
            // Base64 can be cut anywhere, because an incomplete group waits in base64_ for the
            // next piece.
            base64_ += line_;
            emitLines(decodeBase64(base64_), false, out);
        } else {
            emit(line_, false, out);
        }
    }
    line_.clear();
}

// Call once after the last piece: it handles a final line that came without its end, then gives on
// the text still held.
void BodyDecoder::end(const Sink& out) {
    if (!line_.empty()) takeLine(line_, out);
    line_.clear();
    if (state_ == State::text) flushDecoded(out);
}
