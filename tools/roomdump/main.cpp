// roomdump: shows the newest messages of a room of the board in the current directory.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/cli/standard_options.h"
#include "common/config/config.h"
#include "common/dos/console.h"
#include "common/dos/path.h"
#include "common/msgbase/msgbase.h"

namespace {

// Prints the tail of one room as plain text on standard output, leaving errors to standard error
// and the exit status. main checks its arguments, loads the configuration and room list, opens the
// room and works out the first index entry to show. showMessage then handles one entry at a time,
// moving the room data file held in the shared MessageBase, so the room must be open before it is
// called.
const char* const helpText =
    "usage: roomdump ROOM [COUNT]\n"
    "\n"
    "Shows the newest COUNT messages (default 3) of room number ROOM of the board in the\n"
    "current directory, mail unscrambled. Exit status 0, 1 when the board or the room\n"
    "cannot be read, 2 without a room number. See roomdump(1).\n";

const char* const headerNames[] = {"Number", "From", "To", "Date", "Room", "Origin", "Subject"};

void showMessage(MessageBase& base, int room, int16_t index) {
    if (seekMessage(base, index) < 0) return;
    dos::File& data = base.roomDataFile;
    const int type = data.getc();
    if (type == EOF) return;
    std::printf("---- type %d\n", type);
    std::string line;
    // Ten header lines are consumed though only the first seven have a label; stopping sooner
    // would print the rest as body text and shift the positions used to unscramble mail.
    for (int i = 0; i < 10; ++i) {
        if (!readRecordLine(data, line, 80)) return;
        if (i < 7 && !line.empty()) std::printf("%-8s %s\n", headerNames[i], line.c_str());
    }
    std::printf("\n");
    // Unscrambling depends on the byte's offset in the body, so counting starts at 0 after the
    // header.
    long position = 0;
    for (int c = data.getc(); c != EOF && c != 0xFF; c = data.getc(), ++position)
        std::putchar(room == mailRoom ? unscrambleMailByte(static_cast<uint8_t>(c), position) : c);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = cli::answerStandardOption(argc, argv, "roomdump", helpText)) return *status;
    requireUsableMailKey();
    if (argc < 2) {
        std::fprintf(stderr, "usage: roomdump ROOM [COUNT]   (run in the board's directory)\n");
        return 2;
    }
    const int room = std::atoi(argv[1]);
    const int count = argc > 2 ? std::atoi(argv[2]) : 3;
    SystemConfig config;
    if (!readConfig(config)) {
        std::fprintf(stderr, "roomdump: no VELMO.SYS in the current directory\n");
        return 1;
    }
    // A drive no setting maps is said before the console is quietened.
    dos::hostPath(config.homePath);
    dos::hostPath(config.messagePath);
    MessageBase base(config);
    dos::setConsoleSink([](std::string_view) {});  // the room list's progress lines
    // The range tests come before openRoom, and rooms[room] below relies on them.
    if (!readRoomList(base, false) || room < 0 || room >= base.roomList.roomCount || !openRoom(base, room)) {
        std::fprintf(stderr, "roomdump: room %d is not on this board\n", room);
        return 1;
    }
    dos::setConsoleSink(nullptr);
    const RoomRecord& record = base.roomList.rooms[room];
    std::printf("Room %d '%s': messages %ld to %ld, %d in the index\n", room, record.name.c_str(),
                static_cast<long>(record.firstMessage), static_cast<long>(record.lastMessage), record.messageCount);
    // With 10 messages and a count of 3 this starts at entry 7; with 2 messages it starts at 0.
    for (int i = record.messageCount > count ? record.messageCount - count : 0; i < record.messageCount; ++i)
        showMessage(base, room, static_cast<int16_t>(i));
    return 0;
}
