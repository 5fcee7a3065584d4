// An article as a server may send it, in pieces of any size, written as a block of msgs.tmp,
// as sent or made readable: every line within the reader's buffer, the block ended only by its
// closing ".".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "newsfetch/decode.h"
#include "newsfetch/transcript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::size_t pieceSize = 1 + data[0] % 300;
    const int mode = data[1] % 3;  // as sent, cp437, Latin-1
    std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    CharsetConverter converter(mode == 1 ? BoardCharset::cp437 : BoardCharset::latin1);
    std::string out;
    ArticleBlockWriter writer(out, "220 1 <a@x>", mode == 0 ? nullptr : &converter);
    while (!input.empty()) {
        std::size_t lf = input.find('\n');
        std::string_view line = input.substr(0, lf);
        input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
        do {
            std::string_view piece = line.substr(0, pieceSize);
            line.remove_prefix(piece.size());
            writer.piece(piece, line.empty());
        } while (!line.empty());
    }
    writer.end();
    if (out.size() < 2 || !out.ends_with("\n.\n")) __builtin_trap();
    std::string_view rest(out);
    rest.remove_suffix(2);
    bool header = true;
    for (std::size_t start = 0; start < rest.size();) {
        std::size_t lf = rest.find('\n', start);
        if (lf == std::string_view::npos) __builtin_trap();
        std::string_view line = rest.substr(start, lf - start);
        if (line.size() > transcriptLineLength) __builtin_trap();
        if (!header && line == ".") __builtin_trap();
        if (start > 0 && line.empty()) header = false;
        start = lf + 1;
    }
    return 0;
}
