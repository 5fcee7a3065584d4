// The room writer: records gathered and written in batches, rolled back when the disk is full.
#include "common/msgbase/room_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/dos/ownership.h"
#include "common/dos/path.h"
#include "common/msgbase/internal.h"
#include "common/msgbase/msgbase.h"

using namespace msgbase_detail;

namespace {

int openForAppending(const std::string& dosPath) {
    std::optional<std::string> host = dos::tryHostPath(dosPath);
    if (!host) return -1;
    const int fd = ::open(host->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    dos::giveToDirectoryOwner(fd, *host);
    return fd;
}

long sizeOf(int fd) {
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 ? long(st.st_size) : -1;
}

// One write for the whole batch, so a kill between system calls never leaves part of it; then
// on the disk, so that a mark written after it never claims what a power cut would lose.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return !dos::File::syncingToDisk() || ::fdatasync(fd) == 0;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

void msgbase_detail::dropAppendFiles(MessageBase& base) { base.writer.release(); }

bool RoomWriter::open(int room) {
    // Files just as this program left them hold nothing to mend and need no opening: the
    // board lock keeps the other programs out, and a writer that takes no lock would show in
    // the files' sizes.
    if (isOpen() && room_ == room && base_.leftAs[room] == std::array<long, 2>{sizeOf(data_), sizeOf(index_)}) {
        base_.roomList.rooms[room].messageCount = entriesIn(indexSize_);
        base_.appendOffset = offsetAfter(dataSize_ + long(pending_.size()));
        return true;
    }
    release();
    if (!validRoom(room)) return false;
    if (base_.leftAs[room] != roomFileSizes(base_, room)) repairRoom(base_, room);
    data_ = openForAppending(dataPath(base_, room));
    index_ = openForAppending(indexPath(base_, room));
    dataSize_ = sizeOf(data_);
    indexSize_ = sizeOf(index_);
    // A partial entry at the end (a write cut short) would shift every entry after it.
    if (indexSize_ % 3 != 0 && ftruncate(index_, indexSize_ - indexSize_ % 3) == 0) indexSize_ -= indexSize_ % 3;
    if (dataSize_ < 0 || indexSize_ < 0 || indexSize_ % 3 != 0) {
        closeFd(data_);
        closeFd(index_);
        return false;
    }
    room_ = room;
    base_.leftAs[room] = {dataSize_, indexSize_};
    base_.roomList.rooms[room].messageCount = entriesIn(indexSize_);
    base_.appendOffset = offsetAfter(dataSize_);
    return true;
}

int32_t RoomWriter::number() const { return nextMessageNumber(base_, room_); }

void RoomWriter::startRecord() {
    if (!isOpen()) return;
    dropRecord();
    if (pending_.empty()) {
        firstBefore_ = base_.roomList.rooms[room_].firstMessage;
        lastBefore_ = base_.roomList.rooms[room_].lastMessage;
    }
    recordStart_ = pending_.size();
    if (dataSize_ + long(pending_.size()) > 0) pending_.push_back(char(separator));
    bodyPosition_ = 0;
}

void RoomWriter::putHeader(uint8_t type, std::string_view author, std::string_view recipient,
                           std::string_view date, std::string_view roomName, std::string_view origin,
                           std::string_view subject) {
    if (recordStart_ == std::string::npos) return;
    pending_ += recordHeaderText(type, number(), author, recipient, date, roomName, origin, subject);
}

void RoomWriter::writeHeader(uint8_t type, std::string_view author, std::string_view recipient,
                             std::string_view date, std::string_view roomName, std::string_view origin,
                             std::string_view subject) {
    startRecord();
    putHeader(type, author, recipient, date, roomName, origin, subject);
}

void RoomWriter::putBody(std::string_view bytes) {
    if (recordStart_ == std::string::npos) return;
    for (char c : bytes) pending_.push_back(char(storedBodyByte(uint8_t(c), room_, bodyPosition_++)));
}

void RoomWriter::putBody(uint8_t byte) {
    if (recordStart_ == std::string::npos) return;
    pending_.push_back(char(storedBodyByte(byte, room_, bodyPosition_++)));
}

void RoomWriter::endRecord() {
    if (recordStart_ == std::string::npos) return;
    const bool separated = dataSize_ + long(recordStart_) > 0;
    lastOffset_ = int32_t(dataSize_ + long(recordStart_) + (separated ? 1 : 0));
    const auto entry = offsetBytes(lastOffset_);
    pendingEntries_.append(entry.begin(), entry.end());
    recordStart_ = std::string::npos;

    RoomRecord& record = base_.roomList.rooms[room_];
    if (record.firstMessage == 0) record.firstMessage = 1;
    if (record.lastMessage < INT32_MAX) ++record.lastMessage;
    if (record.messageCount < INT16_MAX) ++record.messageCount;
    base_.appendOffset = offsetAfter(dataSize_ + long(pending_.size()));
}

void RoomWriter::dropRecord() {
    if (recordStart_ != std::string::npos) pending_.resize(recordStart_);
    recordStart_ = std::string::npos;
}

PendingBatch RoomWriter::pendingBatch() const {
    if (!isOpen() || pendingRecords() == 0) return {};
    return {room_,
            dataSize_,
            dataSize_ + long(recordStart_ == std::string::npos ? pending_.size() : recordStart_),
            indexSize_,
            indexSize_ + long(pendingEntries_.size()),
            lastOffset_,
            firstBefore_,
            lastBefore_};
}

void RoomWriter::forgetPending() {
    pending_.clear();
    pendingEntries_.clear();
    recordStart_ = std::string::npos;
}

bool RoomWriter::flush() {
    dropRecord();
    if (!isOpen()) return false;
    if (pending_.empty()) return true;
    // The records reach the disk before their entries do.
    const bool written = writeAll(data_, pending_) && writeAll(index_, pendingEntries_);
    if (!written) {
        const int error = errno;  // the caller names it
        // Records the disk took only in part would swallow the next ones: all of them go, and
        // the room's numbers are those of its files again.
        const bool cutBack = ftruncate(data_, dataSize_) == 0 && ftruncate(index_, indexSize_) == 0;
        // Files not cut back are mended by the next open, as a kill's leftovers are.
        base_.leftAs[room_] = cutBack ? std::array<long, 2>{dataSize_, indexSize_} : std::array<long, 2>{-1, -1};
        RoomRecord& record = base_.roomList.rooms[room_];
        record.firstMessage = firstBefore_;
        record.lastMessage = lastBefore_;
        record.messageCount = entriesIn(indexSize_);
        base_.appendOffset = offsetAfter(dataSize_);
        forgetPending();
        errno = error;
        return false;
    }
    dataSize_ += long(pending_.size());
    indexSize_ += long(pendingEntries_.size());
    forgetPending();
    base_.leftAs[room_] = {dataSize_, indexSize_};
    return true;
}

bool RoomWriter::scrollDue() const { return isOpen() && roomOverLimits(base_); }

bool RoomWriter::scroll() {
    const int room = room_;
    if (!flush()) return false;
    release();
    scrollAndReindex(base_, room);  // rewrites roomlist with the numbers the scroll kept
    base_.leftAs[room] = roomFileSizes(base_, room);  // just rebuilt: nothing to mend
    return open(room);
}

bool RoomWriter::close() {
    const bool flushed = !isOpen() || flush();
    release();
    return flushed;
}

void RoomWriter::release() {
    forgetPending();
    closeFd(data_);
    closeFd(index_);
    room_ = -1;
}

// --- one message -------------------------------------------------------------------------------

bool RoomAppender::begin(int room) {
    abandon();
    RoomWriter& writer = base_.writer;
    if (writer.room() != room && writer.isOpen()) writer.close();
    if (!writer.open(room)) return false;
    writer.startRecord();
    started_ = true;
    return true;
}

int32_t RoomAppender::number() const { return base_.writer.number(); }

void RoomAppender::writeHeader(uint8_t type, std::string_view author, std::string_view recipient,
                               std::string_view date, std::string_view roomName, std::string_view origin,
                               std::string_view subject) {
    if (started_) base_.writer.putHeader(type, author, recipient, date, roomName, origin, subject);
}

void RoomAppender::putBody(uint8_t byte) {
    if (started_) base_.writer.putBody(byte);
}

void RoomAppender::putBody(std::string_view bytes) {
    if (started_) base_.writer.putBody(bytes);
}

int RoomAppender::finish() {
    if (!started_) return 0;
    started_ = false;
    RoomWriter& writer = base_.writer;
    writer.endRecord();
    if (!writer.flush()) return 0;
    // A scroll that could not be made (a full disk has no room for ROOM.TMP) leaves the new
    // message counted as without a scroll, or the next message would get its number.
    if (writer.scrollDue()) writer.scroll();
    writeRoomList(base_);
    return 1;
}

void RoomAppender::abandon() {
    if (started_) base_.writer.dropRecord();
    started_ = false;
}

// --- a batch after a kill ---------------------------------------------------------------------

std::array<long, pendingBatchNumbers> batchNumbers(const PendingBatch& b) {
    return {b.room, b.dataStart, b.dataEnd, b.indexStart, b.indexEnd, b.lastRecord, b.firstMessage, b.lastMessage};
}

PendingBatch batchFromNumbers(const long* n) {
    return {int(n[0]), n[1], n[2], n[3], n[4], int32_t(n[5]), int32_t(n[6]), int32_t(n[7])};
}

bool batchReachedRoom(MessageBase& base, const PendingBatch& batch) {
    if (!validRoom(batch.room) || batch.indexEnd < 3) return false;
    base.writer.release();
    const std::array<long, 2> sizes = roomFileSizes(base, batch.room);
    // Its last entry in place over its whole data (an index rebuilt over a batch cut short
    // may name a record that is not whole).
    if (sizes[0] >= batch.dataEnd && sizes[1] >= batch.indexEnd) {
        dos::File index = dos::File::open(indexPath(base, batch.room), "rb");
        if (index && index.seek(batch.indexEnd - 3) && readOffset(index) == batch.lastRecord) return true;
    }
    // Take back only what a kill inside this batch leaves; files changed beyond that since
    // (another writer) are left to the repair.
    const bool insideBatch = sizes[0] >= batch.dataStart && sizes[0] <= batch.dataEnd &&
                             sizes[1] >= batch.indexStart && sizes[1] <= batch.indexEnd;
    if (insideBatch) {
        if (sizes[0] > batch.dataStart) truncateFile(dataPath(base, batch.room), batch.dataStart);
        if (sizes[1] > batch.indexStart) truncateFile(indexPath(base, batch.room), batch.indexStart);
        RoomRecord& record = base.roomList.rooms[batch.room];
        record.firstMessage = batch.firstMessage;
        record.lastMessage = batch.lastMessage;
        record.messageCount = int16_t(batch.indexStart / 3);
        base.leftAs[batch.room] = roomFileSizes(base, batch.room);
    }
    return false;
}
