// Writing, reading and applying msgs.pos.
#include "common/usenet/import_mark.h"

#include "common/dos/file.h"

namespace {

// The name is simply appended, so dir must already end in its backslash, as messageFileDirArgument
// leaves it.
std::string markPath(const std::string& dir) { return dir + importMarkName; }

// stage, room, size of msgs.tmp, done (offset, last read, added), pending (the same), the batch.
constexpr std::size_t markNumbers = 9 + pendingBatchNumbers;

}  // namespace

// The order of the numbers is the file's format. readImportMark takes them by index: 0 to 2 stage,
// room and size, 3 to 5 done, 6 to 8 pending, the batch from 9 on. A change here needs the same
// change there and in markNumbers.
bool ImportMarkFile::write(const ImportMark& mark) {
    dos::Progress progress{{static_cast<long>(mark.stage), mark.room, mark.articlesSize, mark.done.offset, long(mark.done.lastRead),
                            long(mark.done.added), mark.pending.offset, long(mark.pending.lastRead),
                            long(mark.pending.added)},
                           mark.newsgroup};
    for (long n : batchNumbers(mark.batch)) progress.numbers.push_back(n);
    return file_.write(progress);
}

bool readImportMark(const std::string& messageFileDir, ImportMark& mark) {
    dos::Progress progress;
    if (!dos::readProgress(markPath(messageFileDir), markNumbers, progress)) return false;
    const std::vector<long>& n = progress.numbers;
    // The stage is checked before the cast and before mark is touched, so a refused file leaves
    // the caller's mark as it was.
    if (n[0] != static_cast<long>(ImportStage::importing) && n[0] != static_cast<long>(ImportStage::summaryPosted))
        return false;
    mark.stage = static_cast<ImportStage>(n[0]);
    mark.room = int(n[1]);
    mark.articlesSize = n[2];
    mark.done = {n[3], int32_t(n[4]), int32_t(n[5])};
    mark.pending = {n[6], int32_t(n[7]), int32_t(n[8])};
    mark.batch = batchFromNumbers(&n[9]);
    mark.newsgroup = progress.text;
    return true;
}

void removeImportMark(const std::string& messageFileDir) { dos::removeFile(markPath(messageFileDir)); }

ImportPoint resumePoint(MessageBase& base, const ImportMark& mark) {
    // Without a batch under way there is nothing to look up in the message base. With done at
    // offset 4000 and pending at 9000, a batch that arrived whole resumes at 9000, any other at
    // 4000.
    if (mark.batch.room < 0) return mark.done;
    return batchReachedRoom(base, mark.batch) ? mark.pending : mark.done;
}
