// Room files on disk: citnode's own rooms to send and the rooms received from the caller.
#include "tools/citnode/rooms.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <strings.h>
#include <sys/stat.h>

namespace citnode {

// Rooms travel between disk and session: loadRooms reads the chosen files of a directory whole
// into OwnRoom entries, and writeReceivedRoom joins the blocks of a received room, removes the
// padding, converts the bytes and writes two files. Their name comes from roomFileName, which
// replaces path separators and control characters. Errors come back as 0 with a text in error;
// rooms added before a failed read stay in the vector.
int loadRooms(const std::string& dir, std::vector<OwnRoom>& rooms, std::string& error) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        error = "cannot read the rooms directory " + dir + ": " + std::strerror(errno);
        return 0;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(d)) {
        std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        // These are the block copies that writeReceivedRoom leaves beside each room.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".raw") == 0) continue;
        struct stat st {};
        if (::stat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(name);
    }
    ::closedir(d);
    // readdir gives no fixed order. Mail has to be first, because the session looks for it only at
    // index 0.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        bool mailA = ::strcasecmp(a.c_str(), "Mail") == 0;
        bool mailB = ::strcasecmp(b.c_str(), "Mail") == 0;
        if (mailA != mailB) return mailA;
        return a < b;
    });
    for (const auto& name : names) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        if (!in) {
            error = "cannot read " + dir + "/" + name;
            return 0;
        }
        OwnRoom room;
        room.name = name;
        room.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        rooms.push_back(std::move(room));
    }
    return 1;
}

std::string roomFileName(const std::string& roomName) {
    // The name comes from the line: it must never leave the output directory.
    std::string name;
    for (unsigned char c : roomName)
        name += (c < 32 || c == '/' || c == '\\' || c == 127) ? '_' : c;
    // An empty name becomes "_" and ".." becomes "_..".
    if (name.empty() || name == "." || name == "..") name = "_" + name;
    return name;
}

static int writeFile(const std::string& path, const Bytes& bytes, bool append, std::string& error) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a failure at that late point is still seen by the test below.
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return 0;
    }
    return 1;
}

int writeReceivedRoom(const std::string& dir, const std::string& roomName,
                      const std::vector<Block>& blocks, bool append, bool dosText,
                      std::string& error) {
    Bytes raw;
    for (const auto& block : blocks) raw.insert(raw.end(), block.begin(), block.end());
    Bytes wire = raw;
    // Only the last block is trimmed: 3 blocks make 384 bytes, and padding from offset 40 leaves
    // 384 - 128 + 40 = 296. back() needs at least one block, hence the test.
    if (!blocks.empty()) wire.resize(raw.size() - kBlockSize + paddingStart(blocks.back()));
    Bytes spool = wireToSpool(wire);
    if (dosText) {
        Bytes crlf;
        for (auto b : spool) {
            if (b == 0x0A) crlf.push_back(0x0D);
            crlf.push_back(b);
        }
        spool.swap(crlf);
    }
    std::string base = dir + "/" + roomFileName(roomName);
    return writeFile(base, spool, append, error) && writeFile(base + ".raw", raw, append, error);
}

}  // namespace citnode
