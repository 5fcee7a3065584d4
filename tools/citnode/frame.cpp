// Building and unpacking the byte forms of blocks and room files.
#include "tools/citnode/frame.h"

#include <cstdio>

#include "tools/citnode/crc.h"

namespace citnode {

Block textBlock(std::uint8_t code, std::string_view text) {
    Block block;
    block.fill(' ');
    block[0] = code;
    std::size_t n = text.size() < kBlockSize - 2 ? text.size() : kBlockSize - 2;
    for (std::size_t i = 0; i < n; ++i) block[1 + i] = static_cast<std::uint8_t>(text[i]);
    block[1 + n] = 0;
    return block;
}

std::string blockText(const Block& block) {
    std::string text;
    std::size_t i = 1;
    for (; i < kBlockSize && block[i] != 0; ++i) text += static_cast<char>(block[i]);
    // Without a NUL (the end block is a code and 127 spaces) the trailing spaces are padding.
    if (i == kBlockSize) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
    }
    return text;
}

static void appendBody(Bytes& out, const Block& block, bool corrupt) {
    out.insert(out.end(), block.begin(), block.end());
    std::uint16_t crc = crc16(block.data(), block.size());
    if (corrupt) crc ^= 0x00FF;
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    out.push_back(static_cast<std::uint8_t>(crc & 0xFF));
}

Bytes frameItlBlock(const Block& block, bool synLead, bool corrupt) {
    Bytes out;
    if (synLead) out.insert(out.end(), {itl::SYN, itl::SYN});
    out.insert(out.end(), {itl::SOH, 0x01, 0xFE});
    appendBody(out, block, corrupt);
    out.push_back(itl::EOT);
    return out;
}

Bytes frameDataBlock(const Block& block, std::uint8_t number, bool synLead, bool corrupt) {
    Bytes out;
    if (synLead) out.insert(out.end(), {itl::SYN, itl::SYN});
    out.insert(out.end(), {itl::SOH, number, static_cast<std::uint8_t>(255 - number)});
    appendBody(out, block, corrupt);
    return out;
}

Bytes spoolToWire(const Bytes& spool) {
    Bytes wire;
    wire.reserve(spool.size());
    for (std::size_t i = 0; i < spool.size(); ++i) {
        std::uint8_t b = spool[i];
        // A DOS text file's CR LF is one line end, as the caller's own text-mode read sees it.
        if (b == 0x0D && i + 1 < spool.size() && spool[i + 1] == 0x0A) continue;
        if (b == 0x0A)
            b = 0x0D;
        else if (b == 0x80)
            b = 0x00;
        wire.push_back(b);
    }
    return wire;
}

Bytes wireToSpool(const Bytes& wire) {
    Bytes spool(wire);
    for (auto& b : spool) {
        if (b == 0x00)
            b = 0x80;
        else if (b == 0x0D)
            b = 0x0A;
    }
    return spool;
}

std::vector<Block> fileBlocks(const Bytes& wire) {
    std::vector<Block> blocks;
    std::size_t at = 0;
    do {
        Block block;
        block.fill(' ');
        std::size_t n = wire.size() - at < kBlockSize ? wire.size() - at : kBlockSize;
        for (std::size_t i = 0; i < n; ++i) block[i] = wire[at + i];
        if (n < kBlockSize) block[n] = 0;
        blocks.push_back(block);
        at += n;
        if (n < kBlockSize) break;
    } while (at < wire.size());
    return blocks;
}

// The padding is a NUL after the last file byte, then spaces. A Citadel file ends with a
// field terminator (NUL on the wire) and never holds two in a row, so:
//   "...x\0\0   " or "...x\0\0"  -> the second NUL starts the padding;
//   "...x\0   "                  -> padding (a file that did not end with a terminator);
//   "...x\0" filling the block   -> a full block ending with its terminator, no padding.
std::size_t paddingStart(const Block& last) {
    std::size_t k = kBlockSize;
    while (k > 0 && last[k - 1] == ' ') --k;
    if (k == 0) return kBlockSize;  // all spaces: data, not padding
    std::size_t nul = k - 1;
    if (last[nul] != 0) return kBlockSize;
    if (nul < kBlockSize - 1) return nul;
    if (nul > 0 && last[nul - 1] == 0) return nul;
    return kBlockSize;
}

std::string printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace citnode
