// What a room's files must hold after any run, read from the bytes alone (apart from the
// message base's code, so that a fault there cannot hide itself).
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace fuzz {

inline std::string hostBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when ROOM.nnn holds exactly `count` whole records and nothing else, INDEX.nnn an entry
// for each at its type byte (type, when not -1), numbered from `first` on in order, each record
// running from its entry to the separator before the next one or to the end of the file.
inline bool roomInStep(const std::string& dataPath, const std::string& indexPath, long count, long first,
                       int type = -1) {
    const std::string data = hostBytes(dataPath), index = hostBytes(indexPath);
    if (index.size() % 3 != 0 || long(index.size() / 3) != count) return false;
    size_t expected = 0;  // where the next record must start
    for (long i = 0; i < count; ++i) {
        const size_t offset = size_t(uint8_t(index[3 * i])) << 16 | size_t(uint8_t(index[3 * i + 1])) << 8 |
                              size_t(uint8_t(index[3 * i + 2]));
        if (offset != expected || offset >= data.size()) return false;
        if (type >= 0 && uint8_t(data[offset]) != type) return false;
        const size_t lineEnd = data.find('\n', offset + 1);
        if (lineEnd == std::string::npos || std::stol("0" + data.substr(offset + 1, lineEnd - offset - 1)) != first + i)
            return false;
        const size_t end = data.find('\xFF', offset);
        expected = end == std::string::npos ? data.size() + 1 : end + 1;
    }
    return expected == (count ? data.size() + 1 : 0) && (count || data.empty());
}

}  // namespace fuzz
