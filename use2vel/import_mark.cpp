// Writing, reading and applying msgs.pos.
#include "use2vel/import_mark.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/dos/file.h"
#include "common/dos/ownership.h"
#include "common/dos/path.h"

namespace {

std::string markPath(const std::string& dir) { return dir + importMarkName; }

// "<stage> <room> <size> <done: offset lastRead added> <pending: offset lastRead added>
// <entries> <last record> <newsgroup>", numbers of fixed width so every rewrite has one length.
constexpr const char* markFormat = "%c %3d %11ld %11ld %11ld %11ld %11ld %11ld %11ld %11ld %11ld ";
constexpr int markNumbers = 10;

}  // namespace

ImportMarkFile::~ImportMarkFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool ImportMarkFile::write(const ImportMark& mark) {
    if (fd_ < 0) {
        std::optional<std::string> host = dos::tryHostPath(markPath(dir_));
        if (!host) return false;
        // Not truncated on opening: a kill right after would leave an empty mark for a
        // msgs.tmp that may already be partly stored.
        fd_ = ::open(host->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return false;
        dos::giveToDirectoryOwner(fd_, *host);
    }
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, markFormat, static_cast<char>(mark.stage), mark.room, mark.articlesSize,
                  mark.done.offset, long(mark.done.lastRead), long(mark.done.added), mark.pending.offset,
                  long(mark.pending.lastRead), long(mark.pending.added), mark.pendingEntries,
                  long(mark.pendingLastRecord));
    const std::string text = numbers + mark.newsgroup + "\n";
    if (pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return false;
    // Every mark of one import has the same length; a longer file left by another is cut once.
    if (!sized_) sized_ = ftruncate(fd_, static_cast<off_t>(text.size())) == 0;
    return true;
}

bool readImportMark(const std::string& messageFileDir, ImportMark& mark) {
    dos::File in = dos::File::open(markPath(messageFileDir), "rb");
    std::string line;
    if (!in || !in.gets(line, 512) || !line.ends_with('\n')) return false;
    line.pop_back();
    char stage = 0;
    long values[markNumbers] = {};
    int room = -1, consumed = 0;
    if (std::sscanf(line.c_str(), "%c %d %ld %ld %ld %ld %ld %ld %ld %ld %ld %n", &stage, &room, &values[0],
                    &values[1], &values[2], &values[3], &values[4], &values[5], &values[6], &values[7],
                    &values[8], &consumed) != 11 ||
        consumed <= 0)
        return false;
    if (stage != static_cast<char>(ImportStage::importing) && stage != static_cast<char>(ImportStage::summaryPosted))
        return false;
    mark.stage = static_cast<ImportStage>(stage);
    mark.room = room;
    mark.articlesSize = values[0];
    mark.done = {values[1], int32_t(values[2]), int32_t(values[3])};
    mark.pending = {values[4], int32_t(values[5]), int32_t(values[6])};
    mark.pendingEntries = values[7];
    mark.pendingLastRecord = int32_t(values[8]);
    mark.newsgroup = line.substr(static_cast<std::size_t>(consumed));
    return true;
}

void removeImportMark(const std::string& messageFileDir) { dos::removeFile(markPath(messageFileDir)); }

ImportPoint resumePoint(MessageBase& base, const ImportMark& mark) {
    if (mark.pendingEntries <= 0 || mark.pendingEntries > INT16_MAX) return mark.done;
    openRoom(base, mark.room);
    const int32_t last = seekMessage(base, int16_t(mark.pendingEntries - 1));
    closeRoom(base);
    return last == mark.pendingLastRecord ? mark.pending : mark.done;
}
