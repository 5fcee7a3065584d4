// dos::File: text mode (CR LF <-> LF, Ctrl-Z) and binary mode over stdio.
#include "common/dos/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstring>

#include "common/dos/format.h"
#include "common/dos/found_names.h"
#include "common/dos/ownership.h"
#include "common/dos/path.h"

namespace dos {
namespace {
constexpr int ctrlZ = 0x1A;

std::atomic<bool> syncsToDisk{true};

bool writes(const char* mode) { return std::strpbrk(mode, "wa+") != nullptr; }
}  // namespace

File::~File() { close(); }

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fp_ = other.fp_;
        text_ = other.text_;
        ctrlZEnds_ = other.ctrlZEnds_;
        eof_ = other.eof_;
        failed_ = other.failed_;
        zSeen_ = other.zSeen_;
        written_ = other.written_;
        sizeAtOpen_ = other.sizeAtOpen_;
        position_ = other.position_;
        positionKnown_ = other.positionKnown_;
        buffer_ = std::move(other.buffer_);
        other.fp_ = nullptr;
    }
    return *this;
}

File File::open(std::string_view dosPath, const char* mode, CtrlZ ctrlZ) {
    HostName found = lookUpOrEnd(dosPath);
    File f = openFound(found.path, mode, ctrlZ, found.statusKnown ? found.status.st_mode : 0);
    if (f && writes(mode) && !found.statusKnown) {
        found::created(found.path);
        giveToDirectoryOwner(f.descriptor(), found.path);
    }
    if (f && found.statusKnown && S_ISREG(found.status.st_mode) && mode[0] == 'r')
        f.sizeAtOpen_ = static_cast<long>(found.status.st_size);
    return f;
}

File File::openHost(const std::string& hostPath, const char* mode, CtrlZ ctrlZ) {
    return openFound(hostPath, mode, ctrlZ, 0);
}

File File::openFound(const std::string& hostPath, const char* mode, CtrlZ ctrlZ, unsigned knownMode) {
    File f;
    std::FILE* fp = std::fopen(hostPath.c_str(), mode);
    if (!fp) return f;
    // DOS opens no directory as a file; Linux would, for reading only. A name the lookup has
    // just seen as a plain file needs no second look.
    struct stat st;
    if (!writes(mode) && !S_ISREG(knownMode) && (fstat(fileno(fp), &st) != 0 || S_ISDIR(st.st_mode))) {
        std::fclose(fp);
        return f;
    }
    // A buffer of our own: the library would look the file up once more to size its own.
    f.buffer_ = std::make_unique<char[]>(bufferSize);
    std::setvbuf(fp, f.buffer_.get(), _IOFBF, bufferSize);
    f.fp_ = fp;
    f.positionKnown_ = mode[0] != 'a';  // an appending stream stands at an end not yet known
    f.text_ = std::strchr(mode, 'b') == nullptr;
    f.ctrlZEnds_ = ctrlZ == CtrlZ::endsFile;
    return f;
}

bool File::close() {
    if (!fp_) return !failed_;
    if (std::fflush(fp_) != 0) failed_ = true;
    if (std::fclose(fp_) != 0) failed_ = true;
    fp_ = nullptr;
    return !failed_;
}

int File::getc() {
    if (!fp_ || zSeen_) {
        eof_ = true;
        return EOF;
    }
    int c = std::fgetc(fp_);
    if (c != EOF) ++position_;
    if (c == EOF) {
        eof_ = true;
        return EOF;
    }
    if (!text_) return c;
    if (c == ctrlZ && ctrlZEnds_) {
        // Ctrl-Z ends a text file: nothing after it is read.
        zSeen_ = true;
        eof_ = true;
        return EOF;
    }
    if (c == '\r') {
        int next = std::fgetc(fp_);
        if (next == '\n') {
            ++position_;
            return '\n';
        }
        if (next != EOF) std::ungetc(next, fp_);
        return '\r';  // a lone CR is data
    }
    return c;
}

bool File::gets(std::string& line, int size) {
    line.clear();
    if (size < 2) return fp_ != nullptr && !eof_;
    while (static_cast<int>(line.size()) < size - 1) {
        int c = getc();
        if (c == EOF) break;
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

bool File::putc(int byte) {
    if (!fp_) return false;
    if (text_ && byte == '\n') {
        if (std::fputc('\r', fp_) == EOF) failed_ = true;
        ++written_;
        ++position_;
    }
    if (std::fputc(byte & 0xFF, fp_) == EOF) failed_ = true;
    ++written_;
    ++position_;
    return !failed_;
}

bool File::write(std::string_view bytes) {
    if (!fp_) return false;
    if (!text_) {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), fp_) != bytes.size()) failed_ = true;
        written_ += long(bytes.size());
        position_ += long(bytes.size());
        return !failed_;
    }
    size_t start = 0;
    while (start < bytes.size()) {
        size_t lf = bytes.find('\n', start);
        size_t end = lf == std::string_view::npos ? bytes.size() : lf;
        if (end > start && std::fwrite(bytes.data() + start, 1, end - start, fp_) != end - start) failed_ = true;
        written_ += long(end - start);
        position_ += long(end - start);
        if (lf == std::string_view::npos) break;
        if (std::fwrite("\r\n", 1, 2, fp_) != 2) failed_ = true;
        written_ += 2;
        position_ += 2;
        start = lf + 1;
    }
    return !failed_;
}

bool File::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return write(text);
}

bool File::flush() {
    if (!fp_) return false;
    if (std::fflush(fp_) != 0) failed_ = true;
    return !failed_;
}

void File::skipSyncToDisk() { syncsToDisk = false; }

bool File::syncingToDisk() { return syncsToDisk; }

bool File::sync() {
    if (!flush()) return false;
    if (syncsToDisk && fsync(fileno(fp_)) != 0) failed_ = true;
    return !failed_;
}

bool File::writeAt(long offset, std::string_view bytes) {
    if (!flush()) return false;
    // One pwrite: the kernel takes it whole, and the stream's own position is left alone.
    if (pwrite(fileno(fp_), bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) failed_ = true;
    return !failed_;
}

long File::tell() {
    if (!fp_) return -1;
    // Counted as the bytes went by, so that a reader going record by record asks the system
    // nothing; a stream opened for appending, or one a write failed on, asks.
    if (positionKnown_ && !failed_) return position_;
    return std::ftell(fp_);
}

bool File::seek(long offset) {
    if (!fp_) return false;
    eof_ = false;
    zSeen_ = false;
    // A seek to where the file already stands would drop the read buffer and read it again:
    // readers that go record by record through an index seek to the next record after each.
    if (offset >= 0 && tell() == offset) return true;
    if (std::fseek(fp_, offset, SEEK_SET) != 0) {
        positionKnown_ = false;
        return false;
    }
    position_ = offset;
    positionKnown_ = true;
    return true;
}

long File::size() {
    if (!fp_) return -1;
    std::fflush(fp_);
    struct stat st;
    if (fstat(fileno(fp_), &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

long File::sizeWhenOpened() { return sizeAtOpen_ >= 0 ? sizeAtOpen_ : size(); }

int File::descriptor() const { return fp_ ? fileno(fp_) : -1; }

}  // namespace dos
