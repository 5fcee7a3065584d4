// The run of use2vel: one newsgroup of the Usenet log imported into its room.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "common/config/text_fields.h"
#include "common/dos/board_lock.h"
#include "common/dos/console.h"
#include "common/dos/file.h"
#include "common/dos/letter_case.h"
#include "common/dos/path.h"
#include "use2vel/article.h"
#include "use2vel/unpack.h"
#include "use2vel/usenet.h"

namespace {

// Checks line 2 of msgs.tmp, the group status line, against the newsgroup of the log entry.
// False (message printed) when the file belongs elsewhere or the line cannot be read.
bool checkNewsgroup(UsenetRun& run, dos::File& articles) {
    std::string line;
    articles.gets(line, articleLineBuffer);
    if (!articles.gets(line, articleLineBuffer)) line.clear();
    std::vector<std::string_view> words = splitWords(line, 5);
    if (words.size() < 5 || !std::isdigit(static_cast<unsigned char>(words[3][0]))) {
        // Without the group's last article and name the file cannot be matched to the group.
        dos::conWrite("\nERROR -- No group status line (code, count, first, last, name) in MSGS.TMP.\n");
        dos::conWrite("Room transfer aborted.\a\n");
        return false;
    }
    run.groupLastArticle = textfields::parseInt32(words[3]);
    std::string stated(words[4]);
    if (stated != run.entry.newsgroupName) {
        dos::conWrite("\nERROR -- Newsgroup name conflict in MSGS.TMP:\n");
        dos::conPrintf("Got '%s' instead of '%s'\n", stated.c_str(), run.entry.newsgroupName.c_str());
        dos::conWrite("Room transfer aborted.\a\n");
        return false;
    }
    return true;
}

// Appends the articles of msgs.tmp to the current room until the file ends or an article
// cannot be completed.
void articleLoop(UsenetRun& run, dos::File& articles) {
    bool roomOpen = true;
    while (!articles.eof() && roomOpen && !run.importFailed) {
        if (!findNextArticle(articles, run.entry.lastRead)) break;
        ArticleHeader header = readArticleHeader(articles);
        if (header.empty()) {
            // Its body would otherwise lengthen the message before it.
            copyArticleBody(articles, {});
            dos::conWrite("Skipped an article without From, Newsgroups, Subject or Date.\n");
            continue;
        }
        RoomAppender room(run.base);
        if (!room.begin(run.currentRoom)) break;
        writeArticleHeader(room, header);
        dos::conPrintf("Translating %ld to %03d/%04ld...", static_cast<long>(run.entry.lastRead),
                       run.currentRoom, static_cast<long>(room.number()));
        bool copied = copyArticleBody(articles, [&room](std::string_view text) { room.putBody(text); });
        if (copied) {
            if (room.finish()) {
                ++run.articlesAdded;
            } else {
                // Without its index entry the message could not be found; stop before more pile up.
                dos::conPrintf("\n*ERR* -- Could not record the message in room %03d.", run.currentRoom);
                roomOpen = false;
            }
        } else {
            dos::conWrite("\n*ERR* -- No text copied...");
            room.abandon();  // no header without its body, index entry and number
            roomOpen = false;
        }
        dos::conWrite("\r");
    }
}

std::string roomFileName(const UsenetRun& run) {
    char name[16];
    std::snprintf(name, sizeof name, "ROOM.%03d", run.currentRoom);
    return run.config.messagePath + name;
}

// The part of a room name that names the room: its first characters, as far as a C string
// would reach.
std::string_view comparedPart(std::string_view name) {
    return name.substr(0, std::min<std::size_t>(roomNameCompareLength, name.find('\0')));
}

}  // namespace

int findTargetRoom(const MessageBase& base, const std::string& text) {
    for (int room = 0; room < base.roomList.roomCount; ++room) {
        const std::string& name = base.roomList.rooms[room].name;
        if (dos::equalIgnoringCase(comparedPart(name), comparedPart(text))) return room;
    }
    return -1;
}

void importArticles(UsenetRun& run) {
    dos::File articles = dos::File::open(run.messageFileDir + "msgs.tmp", "rb");
    // The room file must take appends; the appender opens it again for each article.
    bool roomWritable = dos::File::open(roomFileName(run), "ab").isOpen();
    if (!articles) {
        run.importFailed = true;
        return;
    }
    if (!checkNewsgroup(run, articles)) {
        run.importFailed = true;
        return;
    }
    if (roomWritable) articleLoop(run, articles);
}

int runUse2vel(const std::vector<std::string>& args) {
    UsenetRun run;
    switch (parseCommandLine(args, run)) {
    case CommandLine::usage: return exitNormal;
    case CommandLine::refused: return exitBadArgument;
    case CommandLine::run: break;
    }
    if (!run.messageFileDir.empty() && !dos::tryHostPath(run.messageFileDir)) {
        // An unmapped drive: find out before any file is touched.
        std::string drive = dos::driveVariable(run.messageFileDir[0]);
        dos::conPrintf("\a\nERROR -- Drive %c: of the -p directory is not mapped; set %s.\n",
                       run.messageFileDir[0], drive.c_str());
        return exitBadArgument;
    }
    dos::conWrite("\nTranslating Usenet messages to Velmora format.\n\n");
    if (!readConfig(run.config, ConfigReader::use2vel)) return exitConfigMissing;
    if (!dos::lockBoard(run.config.homePath)) return dos::boardBusyStatus;
    readRoomList(run.base, false);
    if (!readUsenetLog(run)) {
        dos::conWrite("Usenet log file not found.  Use '*l' in Velmora to create.\n");
        return exitUsenetLogMissing;
    }
    run.importFailed = false;
    run.base.pendingLength = 0;
    run.articlesAdded = 0;
    run.groupLastArticle = run.entry.lastRead;

    run.currentRoom = static_cast<int16_t>(findTargetRoom(run.base, run.entry.targetRoomName));
    if (run.currentRoom < 0) {
        dos::conPrintf("\aERROR -- %s not in ROOMLIST.\n", run.entry.targetRoomName.c_str());
        dos::removeFile(run.messageFileDir + "msgs.zip");
        run.importFailed = true;
    } else {
        dos::conPrintf("\nNewsgroup: %s  to\n", run.entry.newsgroupName.c_str());
        dos::conPrintf("Room %03d:  %s\n", run.currentRoom,
                       run.base.roomList.rooms[run.currentRoom].name.c_str());
        dos::conPrintf("last read: %ld\n", static_cast<long>(run.entry.lastRead));

        UnpackResult unpacked = unpackArticles(run.messageFileDir, unzipLimit());
        dos::removeFile(run.messageFileDir + "msgs.zip");
        if (unpacked == UnpackResult::unpacked || unpacked == UnpackResult::noArchive)
            importArticles(run);
        else
            run.importFailed = true;  // as if no msgs.tmp had come out of the archive
        dos::conWrite("\n");
        run.base.pendingLength = 0;
        if (!run.importFailed) writeRoomList(run.base);
        dos::removeFile(run.messageFileDir + "msgs.tmp");
    }
    if (!run.importFailed && run.entry.lastRead > run.groupLastArticle)
        run.entry.lastRead = run.groupLastArticle;

    postUsenetResults(run.base, run.entry.targetRoomName, run.articlesAdded);
    updateUsenetLog(run.config, run.entry.newsgroupName, run.entry.targetRoomName, run.entry.lastRead);
    dos::conWrite("\nDone!\n");
    return exitNormal;
}
