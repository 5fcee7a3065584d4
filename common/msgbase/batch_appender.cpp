// Appending many records to one room in batches, its files kept open for the whole import.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "common/dos/ownership.h"
#include "common/dos/path.h"
#include "common/msgbase/internal.h"
#include "common/msgbase/msgbase.h"

using namespace msgbase_detail;

namespace {

int openForAppending(const std::string& dosPath) {
    std::optional<std::string> host = dos::tryHostPath(dosPath);
    if (!host) return -1;
    int fd = ::open(host->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    dos::giveToDirectoryOwner(fd, *host);
    return fd;
}

long sizeOf(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? long(st.st_size) : -1;
}

// One write for the whole batch, so a kill between system calls never leaves part of it.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

RoomBatch::~RoomBatch() {
    closeFd(data_);
    closeFd(index_);
}

bool RoomBatch::open(int room) {
    closeFd(data_);
    closeFd(index_);
    pending_.clear();
    pendingEntries_.clear();
    recordStart_ = std::string::npos;
    room_ = -1;
    if (!validRoom(room)) return false;
    // What a program killed while writing this room left (see RoomAppender::begin).
    if (base_.leftAs[room] != roomFileSizes(base_, room)) repairRoom(base_, room);
    openRoom(base_, room);
    closeRoom(base_);
    data_ = openForAppending(dataPath(base_, room));
    index_ = openForAppending(indexPath(base_, room));
    dataSize_ = data_ >= 0 ? sizeOf(data_) : -1;
    indexSize_ = index_ >= 0 ? sizeOf(index_) : -1;
    // A partial entry at the end would shift every entry after it (see RoomAppender::finish).
    if (indexSize_ > 0 && indexSize_ % 3 != 0 && ftruncate(index_, indexSize_ - indexSize_ % 3) == 0)
        indexSize_ -= indexSize_ % 3;
    if (dataSize_ < 0 || indexSize_ < 0 || indexSize_ % 3 != 0) {
        closeFd(data_);
        closeFd(index_);
        return false;
    }
    room_ = room;
    return true;
}

int32_t RoomBatch::number() const { return nextMessageNumber(base_, room_); }

void RoomBatch::writeHeader(uint8_t type, std::string_view author, std::string_view recipient,
                            std::string_view date, std::string_view roomName, std::string_view origin,
                            std::string_view subject) {
    if (!isOpen()) return;
    dropRecord();
    recordStart_ = pending_.size();
    if (dataSize_ + long(pending_.size()) > 0) pending_.push_back(char(separator));
    pending_ += recordHeaderText(type, number(), author, recipient, date, roomName, origin, subject);
    bodyPosition_ = 0;
}

void RoomBatch::putBody(std::string_view bytes) {
    if (recordStart_ == std::string::npos) return;
    for (char c : bytes) pending_.push_back(char(storedBodyByte(uint8_t(c), room_, bodyPosition_++)));
}

void RoomBatch::endRecord() {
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
    base_.appendOffset = int32_t(dataSize_ + long(pending_.size()) + 1);
}

void RoomBatch::dropRecord() {
    if (recordStart_ != std::string::npos) pending_.resize(recordStart_);
    recordStart_ = std::string::npos;
}

bool RoomBatch::flush() {
    dropRecord();
    if (!isOpen()) return false;
    if (pending_.empty()) return true;
    const bool written = writeAll(data_, pending_) && writeAll(index_, pendingEntries_);
    if (!written) {
        // Records the disk took only in part would swallow the next ones: all of them go, and
        // the room's numbers are those of its files again.
        const bool cutBack = ftruncate(data_, dataSize_) == 0 && ftruncate(index_, indexSize_) == 0;
        // Files not cut back are mended by the next open, as a kill's leftovers are.
        base_.leftAs[room_] = cutBack ? std::array<long, 2>{dataSize_, indexSize_} : std::array<long, 2>{-1, -1};
        RoomRecord& record = base_.roomList.rooms[room_];
        record.lastMessage -= int32_t(pendingRecords());
        record.messageCount = int16_t(indexSize_ / 3);
        pending_.clear();
        pendingEntries_.clear();
        return false;
    }
    dataSize_ += long(pending_.size());
    indexSize_ += long(pendingEntries_.size());
    pending_.clear();
    pendingEntries_.clear();
    base_.leftAs[room_] = {dataSize_, indexSize_};
    return true;
}

bool RoomBatch::scrollDue() const { return isOpen() && roomOverLimits(base_); }

bool RoomBatch::scroll() {
    const int room = room_;
    if (!flush()) return false;
    closeFd(data_);
    closeFd(index_);
    room_ = -1;
    scrollAndReindex(base_, room);  // rewrites roomlist with the numbers the scroll kept
    base_.leftAs[room] = roomFileSizes(base_, room);  // just rebuilt: nothing to mend
    return open(room);
}

bool RoomBatch::close() {
    const bool flushed = flush();
    closeFd(data_);
    closeFd(index_);
    room_ = -1;
    return flushed;
}
