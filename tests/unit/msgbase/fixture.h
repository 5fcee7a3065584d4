// A message base over a fresh temporary board directory, with console capture and ends that throw.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdio>
#include <string>
#include <vector>

#include "common/msgbase/msgbase.h"
#include "tests/support/board_files.h"
#include "tests/support/support.h"

namespace msgbase_test {

inline int32_t plentyOfSpace(std::string_view) { return INT32_MAX; }

using testsupport::endStatus;
using testsupport::indexBytes;
using testsupport::numbered;

// Writes fail beyond a few bytes while the guard lives, as on a full disk.
class FullDisk {
public:
    explicit FullDisk(rlim_t bytes) {
        old_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_);
    }

private:
    rlimit saved_{};
    void (*old_)(int);
};

class MessageBaseTest : public ::testing::Test {
protected:
    MessageBaseTest() {
        config.homePath = dir.path() + "/";
        config.messagePath = dir.path() + "/";
        base.freeSpace = plentyOfSpace;
    }

    void put(const std::string& name, std::string_view bytes) { files.file(name, bytes); }
    std::string get(const std::string& name) { return testsupport::readHostFile(dir.file(name)); }
    void putRoom(int room, std::string_view data, std::string_view index) { files.room(room, data, index); }
    std::string data(int room) { return get(numbered("ROOM", room)); }
    std::string index(int room) { return get(numbered("INDEX", room)); }

    // A room list with empty room files for every line, loaded quietly.
    void loadRooms(const std::vector<std::string>& lines) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!testsupport::hostExists(files.roomPath("ROOM", int(i)))) putRoom(int(i), "", "");
        }
        files.roomList(lines);
        ASSERT_EQ(readRoomList(base, false), 1);
        console.clear();
    }

    // Appends a message with fixed header values; returns finish()'s result.
    int append(int room, std::string_view body, std::string_view subject = "Subject",
               uint8_t type = 1) {
        RoomAppender appender(base);
        if (!appender.begin(room)) return -1;
        appender.writeHeader(type, "Author", "", "Tue Dec 22 04:42:29 2026",
                             base.roomList.rooms[room].name, "", subject);
        appender.putBody(body);
        return appender.finish();
    }

    testsupport::TempDir dir;
    testsupport::BoardFiles files{dir.path()};
    SystemConfig config;
    MessageBase base{config};
    testsupport::ConsoleCapture console;
    testsupport::EndThrows ends;
};

// A record as the appender lays it out, with the fixed header values of append().
inline std::string recordBytes(long number, std::string_view roomName, std::string_view body,
                               std::string_view subject = "Subject", char type = 1) {
    char line1[32];
    std::snprintf(line1, sizeof line1, "%04ld\n", number);
    return std::string(1, type) + line1 + "Author\n\nTue Dec 22 04:42:29 2026\n" +
           std::string(roomName) + "\n\n" + std::string(subject) + "\n\n\n\n" + std::string(body);
}

}  // namespace msgbase_test
