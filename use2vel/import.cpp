// The run of use2vel: one newsgroup of the Usenet log imported into its room.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <string_view>

#include "common/config/text_fields.h"
#include "common/dos/board_lock.h"
#include "common/dos/exit_status.h"
#include "common/dos/console.h"
#include "common/dos/file.h"
#include "common/dos/format.h"
#include "common/dos/letter_case.h"
#include "common/usenet/import_mark.h"
#include "common/usenet/message_file_dir.h"
#include "common/usenet/transcript_format.h"
#include "common/usenet/usenet_log.h"
#include "use2vel/article.h"
#include "use2vel/unpack.h"
#include "use2vel/usenet.h"

namespace {

// Checks line 2 of msgs.tmp, the group status line, against the newsgroup of the log entry.
// False (message printed) when the file belongs elsewhere or the line cannot be read.
bool checkNewsgroup(UsenetRun& run, dos::File& articles) {
    std::string line;
    readArticleLine(articles, line);
    if (!readArticleLine(articles, line)) line.clear();
    std::vector<std::string_view> words = splitWords(line, group_status::words);
    if (words.size() < group_status::words ||
        !std::isdigit(static_cast<unsigned char>(words[group_status::lastWord][0]))) {
        // Without the group's last article and name the file cannot be matched to the group.
        dos::conWrite("\nERROR -- No group status line (code, count, first, last, name) in MSGS.TMP.\n");
        dos::conWrite("Room transfer aborted.\a\n");
        return false;
    }
    run.groupLastArticle = textfields::parseInt32(words[group_status::lastWord]);
    std::string stated(words[group_status::newsgroupWord]);
    if (stated != run.entry.newsgroupName) {
        dos::conWrite("\nERROR -- Newsgroup name conflict in MSGS.TMP:\n");
        // A CR or another control byte in either name would hide part of the line.
        dos::conPrintf("Got '%s' instead of '%s'\n", dos::visibleText(stated).c_str(),
                       dos::visibleText(run.entry.newsgroupName).c_str());
        dos::conWrite("Room transfer aborted.\a\n");
        return false;
    }
    return true;
}

std::string articlesPath(const UsenetRun& run) { return run.messageFileDir + articlesName; }

// One import of msgs.tmp: the room kept open, the articles written in batches, and before
// each batch the mark saying which articles it holds.
struct Import {
    Import(UsenetRun& r, dos::File& a) : run(r), articles(a), room(r.base.writer), markFile(r.messageFileDir) {}
    UsenetRun& run;
    dos::File& articles;
    RoomWriter& room;
    ImportMarkFile markFile;
    ImportMark mark;

    ImportPoint here() { return {articles.tell(), run.entry.lastRead, run.articlesAdded}; }

    // Writes the batch gathered, the mark naming it first: after a kill the mark tells whether
    // the batch reached the room, and the next mark counts it done. False when either could not
    // be written: then nothing of the batch is in the room, the run's numbers are back where the
    // room's are, and msgs.tmp and its mark stay for the next run.
    bool flushBatch() {
        if (room.pendingRecords() > 0) {
            mark.pending = here();
            mark.batch = room.pendingBatch();
            const bool marked = markFile.write(mark);
            const int error = errno;
            if (!marked) room.release();  // what is not recorded is never written
            if (!marked || !room.flush()) {
                dos::conPrintf("\n*ERR* -- Could not record the message in room %03d: %s.\a\n", run.currentRoom,
                               std::strerror(marked ? errno : error));
                run.entry.lastRead = mark.done.lastRead;
                run.articlesAdded = mark.done.added;
                run.notRecorded = true;
                return false;
            }
            mark.done = mark.pending;
            mark.batch = PendingBatch{};
        }
        return true;
    }
    // A mark with no batch under way: everything dealt with is in the room. False (the run
    // ends, msgs.tmp and the mark as it stands left for the next) when it cannot be written.
    bool settle() {
        mark.done = here();
        mark.batch = PendingBatch{};
        if (markFile.write(mark)) return true;
        dos::conPrintf("\n*ERR* -- Could not write %s%s: %s.\a\n", run.messageFileDir.c_str(), importMarkName,
                       std::strerror(errno));
        run.notRecorded = true;
        return false;
    }

    // Appends articles until the file ends, an article cannot be completed or a batch cannot
    // be recorded.
    void articleLoop() {
        bool going = true;
        while (going && !articles.eof()) {
            if (!findNextArticle(articles, run.entry.lastRead)) break;
            ArticleHeader header = readArticleHeader(articles);
            if (header.empty()) {
                // Its body would otherwise lengthen the message before it.
                copyArticleBody(articles, {});
                dos::conWrite("Skipped an article without From, Newsgroups, Subject or Date.\n");
                continue;
            }
            writeArticleHeader(room, header);
            dos::conPrintf("Translating %ld to %03d/%04ld...", static_cast<long>(run.entry.lastRead),
                           run.currentRoom, static_cast<long>(room.number()));
            if (copyArticleBody(articles, [this](std::string_view text) { room.putBody(text); })) {
                room.endRecord();
                ++run.articlesAdded;
                if (room.pendingRecords() >= batchRecords || room.pendingBytes() >= batchBytes)
                    going = flushBatch();
                // The scroll rewrites the room whole; the mark first says all before it is in.
                if (going && room.scrollDue()) going = flushBatch() && settle() && room.scroll();
            } else {
                dos::conWrite("\n*ERR* -- No text copied...");
                room.dropRecord();  // no header without its body, index entry and number
                going = false;
            }
            dos::conWrite("\r");
        }
        if (!run.notRecorded && flushBatch()) settle();
    }
};

// The import a kill cut short: msgs.tmp with a mark for this newsgroup and room. A mark that
// names no such import is removed, and a msgs.tmp whose import was finished goes with it.
std::optional<ImportMark> cutImport(UsenetRun& run) {
    ImportMark mark;
    const bool marked = readImportMark(run.messageFileDir, mark);
    const long size = dos::fileSize(articlesPath(run));
    if (!marked || size < 0) {
        removeImportMark(run.messageFileDir);
        return std::nullopt;
    }
    if (mark.newsgroup != run.entry.newsgroupName || mark.room != run.currentRoom) {
        // The log has moved on: the import was finished and the log rewritten before the kill.
        dos::removeFile(articlesPath(run));
        removeImportMark(run.messageFileDir);
        return std::nullopt;
    }
    if (mark.articlesSize != size || mark.done.offset > size || mark.pending.offset > size) {
        removeImportMark(run.messageFileDir);  // made for another msgs.tmp
        return std::nullopt;
    }
    return mark;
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

std::optional<ImportMark> importArticles(UsenetRun& run, const ImportMark* resume) {
    dos::File articles = dos::File::open(articlesPath(run), "rb");
    if (!articles) {
        run.importFailed = true;
        return std::nullopt;
    }
    if (!checkNewsgroup(run, articles)) {
        run.importFailed = true;
        return std::nullopt;
    }
    Import import(run, articles);
    import.mark.room = run.currentRoom;
    import.mark.newsgroup = run.entry.newsgroupName;
    import.mark.articlesSize = articles.size();
    if (resume) {
        const ImportPoint from = resumePoint(run.base, *resume);
        if (!articles.seek(from.offset)) return std::nullopt;
        run.entry.lastRead = from.lastRead;
        run.articlesAdded = from.added;
    }
    import.mark.done = import.here();
    // A room file that cannot take appends leaves the loop out; the room list is still rewritten.
    if (import.room.open(run.currentRoom)) {
        import.articleLoop();
        import.room.close();
    }
    return import.mark;
}

int runUse2vel(const std::vector<std::string>& args) {
    UsenetRun run;
    switch (parseCommandLine(args, run)) {
    case CommandLine::usage: return exitNormal;
    case CommandLine::refused: return exitBadArgument;
    case CommandLine::run: break;
    }
    if (!messageFileDirMapped(run.messageFileDir)) return dos::exit_status::unmappedDrive;
    dos::conWrite("\nTranslating Usenet messages to Velmora format.\n\n");
    if (!readConfig(run.config, ConfigReader::use2vel)) return exitConfigMissing;
    if (!dos::lockBoard(run.config.homePath)) return dos::exit_status::boardBusy;
    readRoomList(run.base, false);
    // What runs killed while rewriting the board's files left beside them.
    removeLeftRewrites(run.base);
    dos::removeLeftTemporaries(usenetLogPath(run.config));
    dos::removeLeftTemporaries(articlesPath(run));
    if (!readUsenetLog(run.config, run.entry)) {
        dos::conWrite(usenetLogMissingText);
        return exitUsenetLogMissing;
    }
    run.importFailed = false;
    run.base.pendingLength = 0;
    run.articlesAdded = 0;
    run.groupLastArticle = run.entry.lastRead;

    run.currentRoom = static_cast<int16_t>(findTargetRoom(run.base, run.entry.targetRoomName));
    std::optional<ImportMark> mark;
    if (run.currentRoom < 0) {
        dos::conPrintf("\aERROR -- %s not in ROOMLIST.\n", run.entry.targetRoomName.c_str());
        dos::removeFile(run.messageFileDir + archiveName);
        run.importFailed = true;
    } else {
        dos::conPrintf("\nNewsgroup: %s  to\n", run.entry.newsgroupName.c_str());
        dos::conPrintf("Room %03d:  %s\n", run.currentRoom,
                       run.base.roomList.rooms[run.currentRoom].name.c_str());
        dos::conPrintf("last read: %ld\n", static_cast<long>(run.entry.lastRead));

        std::optional<ImportMark> cut = cutImport(run);
        if (cut && cut->stage == ImportStage::summaryPosted) {
            // Only the log was left to rewrite, with the number as the import ended it.
            run.entry.lastRead = run.groupLastArticle = cut->done.lastRead;
            mark = cut;
        } else if (cut) {
            // A msgs.zip that came meanwhile waits for the next run.
            dos::conPrintf("Finishing the import of %s, cut short in an earlier run.\n",
                           run.entry.newsgroupName.c_str());
            mark = importArticles(run, &*cut);
        } else {
            UnpackResult unpacked = unpackArticles(run.messageFileDir, unzipLimit());
            dos::removeFile(run.messageFileDir + archiveName);
            if (unpacked == UnpackResult::unpacked || unpacked == UnpackResult::noArchive)
                mark = importArticles(run, nullptr);
            else
                run.importFailed = true;  // as if no msgs.tmp had come out of the archive
        }
        dos::conWrite("\n");
        run.base.pendingLength = 0;
        if (!run.importFailed) writeRoomList(run.base);
        // msgs.tmp, its mark and the log stay as they are: the next run records the rest.
        if (run.notRecorded) return exitNotRecorded;
    }
    if (!run.importFailed && run.entry.lastRead > run.groupLastArticle)
        run.entry.lastRead = run.groupLastArticle;

    postUsenetResults(run.base, run.entry.targetRoomName, run.articlesAdded);
    if (mark && mark->stage != ImportStage::summaryPosted) {
        // A kill from here on must not post the summary again.
        mark->stage = ImportStage::summaryPosted;
        mark->done.lastRead = run.entry.lastRead;
        ImportMarkFile(run.messageFileDir).write(*mark);
    }
    const bool logRewritten =
        updateUsenetLog(run.config, run.entry.newsgroupName, run.entry.targetRoomName, run.entry.lastRead);
    // Without the log's new number, a msgs.tmp fetched again would bring these articles again:
    // msgs.tmp and its mark stay, and the next run only rewrites the log.
    if (mark && !logRewritten) return exitNotRecorded;
    if (run.currentRoom >= 0) {
        // msgs.tmp before its mark: a mark alone names nothing to import again.
        dos::removeFile(articlesPath(run));
        removeImportMark(run.messageFileDir);
    }
    dos::conWrite("\nDone!\n");
    return exitNormal;
}
