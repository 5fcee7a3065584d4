// Writing msgs.zip with libzip.
#include "newsfetch/archive.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/dos/file.h"
#include "common/dos/ownership.h"
#include "common/dos/path.h"
#include "common/usenet/message_file_dir.h"

namespace {

// Appended to the final path, so the unfinished archive lies in the same directory and the closing
// rename stays within one filesystem.
constexpr const char* partSuffix = ".part";

// The entry's bytes served to libzip as it compresses them: the head, then the file, never
// held whole.
struct EntrySource {
    // Keeps a reference to the head and borrows the descriptor, copying and closing neither: both
    // must outlive zip_close, which does the reading.
    EntrySource(const std::string& h, int f, int64_t s) : head(h), fd(f), size(s) { zip_error_init(&error); }
    ~EntrySource() { zip_error_fini(&error); }
    const std::string& head;
    int fd;
    int64_t size;
    // Counts through head and file as one stream: with a head of 100 bytes, offset 130 is byte 30
    // of the file.
    int64_t offset = 0;
    zip_error_t error;
};

zip_int64_t serveEntry(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* entry = static_cast<EntrySource*>(state);
    switch (command) {
    // Each open starts again at the head, so a second pass would serve the same bytes.
    case ZIP_SOURCE_OPEN: entry->offset = 0; return 0;
    case ZIP_SOURCE_READ: {
        const int64_t total = static_cast<int64_t>(entry->head.size()) + entry->size;
        // Clipped to what is left of the entry. With 1100 bytes in all and offset 1050, a request
        // for 8192 gives 50; the next gives 0, which libzip takes as the end.
        const auto want =
            static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(length), total - entry->offset));
        auto* out = static_cast<char*>(data);
        std::size_t done = 0;
        while (done < want) {
            if (entry->offset < static_cast<int64_t>(entry->head.size())) {
                // A request may span the seam: at offset 0 with a head of 100 bytes, 8192 wanted
                // takes 100 here, and the loop goes on with 8092 from the start of the file.
                std::size_t n = std::min(want - done, entry->head.size() - static_cast<std::size_t>(entry->offset));
                std::memcpy(out + done, entry->head.data() + entry->offset, n);
                done += n;
                entry->offset += static_cast<int64_t>(n);
                continue;
            }
            // pread names its own position, so the descriptor's current offset neither matters nor
            // moves.
            ssize_t got = pread(entry->fd, out + done, want - done,
                                entry->offset - static_cast<int64_t>(entry->head.size()));
            // Zero here means the file ended before the promised size. That sets no errno, so EIO
            // stands in, and the entry fails instead of coming out short.
            if (got <= 0) {
                zip_error_set(&entry->error, ZIP_ER_READ, got < 0 ? errno : EIO);
                return -1;
            }
            done += static_cast<std::size_t>(got);
            entry->offset += got;
        }
        return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        // The size must equal what the reads deliver in total; only the fields flagged in valid
        // count for libzip.
        st->size = entry->head.size() + static_cast<zip_uint64_t>(entry->size);
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    // Hands over the error a failed read stored, which is how its cause reaches zip_strerror in
    // writeArchive.
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&entry->error, data, length);
    // Nothing to release: the state is a local of writeArchive.
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&entry->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

}  // namespace

// The archive is looked for first, so it is the answer when a cut import lies there too. A
// msgs.tmp without its mark counts as nothing waiting.
Waiting waitingForUse2vel(const std::string& messageFileDir) {
    if (dos::fileExists(messageFileDir + archiveName)) return Waiting::archive;
    if (dos::fileExists(messageFileDir + articlesName) && dos::fileExists(messageFileDir + importMarkName))
        return Waiting::cutImport;
    return Waiting::nothing;
}

void removeArchiveLeftovers(const std::string& messageFileDir) {
    const std::string part = messageFileDir + archiveName + partSuffix;
    dos::removeFile(part);
    // libzip writes msgs.zip.part through a temporary of its own beside it: msgs.zip.part.XXXXXX.
    dos::removeLeftTemporaries(part, dos::TemporaryNames::visible);
}

bool writeArchive(const std::string& messageFileDir, const std::string& head, int bodyFd, int64_t bodySize,
                  std::string& error) {
    const std::string finalName = messageFileDir + archiveName;
    const std::string partName = finalName + partSuffix;
    // libzip and the system calls need the host's path, the dos functions the DOS one; partHost
    // and partName are the same file.
    const std::string partHost = dos::hostPath(partName);
    int code = 0;
    // ZIP_TRUNCATE ignores whatever an earlier run left under the part name.
    zip_t* zip = zip_open(partHost.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // Without an archive handle there is nothing to ask for the message, so it is built from the
    // bare code.
    if (!zip) {
        zip_error_t detail;
        zip_error_init_with_code(&detail, code);
        error = partHost + ": " + zip_error_strerror(&detail);
        zip_error_fini(&detail);
        return false;
    }
    EntrySource entry(head, bodyFd, bodySize);
    zip_source_t* source = zip_source_function(zip, serveEntry, &entry);
    // A successful zip_file_add takes over the source, so it is freed by hand only when the add
    // failed.
    bool added = source && zip_file_add(zip, articlesName, source, ZIP_FL_ENC_UTF_8) >= 0;
    if (!added) {
        if (source) zip_source_free(source);
        // The text belongs to the archive and must be copied before zip_discard frees it.
        error = zip_strerror(zip);
        zip_discard(zip);
        return false;
    }
    // The compressing happens here, with libzip calling serveEntry, so entry, head and bodyFd must
    // still be valid. A failed close leaves the handle open: its error can still be read, and it
    // has to be discarded.
    bool closed = zip_close(zip) == 0;
    if (!closed) {
        error = partHost + ": " + zip_strerror(zip);
        zip_discard(zip);
    }
    if (!closed) {
        std::remove(partHost.c_str());
        return false;
    }
    // libzip has closed its own descriptor by now; this one serves to set the owner and flush the
    // data.
    int fd = ::open(partHost.c_str(), O_RDONLY | O_CLOEXEC);
    dos::giveToDirectoryOwner(fd, partHost);
    bool synced = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    // The flush comes before the rename, so the final name never stands for data not yet on disk.
    // When it failed, the rename is not tried.
    if (!synced || !dos::renameFile(partName, finalName)) {
        error = synced ? finalName + " appeared meanwhile or could not be put in place"
                       : partHost + ": could not be flushed to disk";
        std::remove(partHost.c_str());
        return false;
    }
    return true;
}
