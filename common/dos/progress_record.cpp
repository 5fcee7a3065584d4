// Writing and reading a progress mark in place.
#include "common/dos/progress_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/dos/file.h"
#include "common/dos/ownership.h"
#include "common/dos/path.h"

namespace dos {

namespace {

// "<number> ... <text>\n": numbers of one width, so that the record keeps its length as the
// run moves it on.
std::string recordText(const Progress& progress) {
    std::string text;
    char number[32];
    for (long n : progress.numbers) {
        std::snprintf(number, sizeof number, "%11ld ", n);
        text += number;
    }
    return text + progress.text + "\n";
}

}  // namespace

bool ProgressFile::write(const Progress& progress) {
    if (fd_ < 0) {
        std::optional<std::string> host = tryHostPath(path_);
        if (!host) return false;
        // Not truncated on opening: a kill right after would leave an empty mark for work that
        // may already be partly done.
        fd_ = ::open(host->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return false;
        giveToDirectoryOwner(fd_, *host);
    }
    const std::string text = recordText(progress);
    ssize_t n;
    do n = ::pwrite(fd_, text.data(), text.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(text.size())) return false;
    // A longer record left by an earlier run (or another text) is cut once to this length.
    if (length_ != long(text.size())) {
        if (::ftruncate(fd_, static_cast<off_t>(text.size())) != 0) return false;
        length_ = long(text.size());
    }
    return true;
}

void ProgressFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    length_ = -1;
}

bool writeProgressWhole(std::string_view dosPath, const Progress& progress) {
    ReplaceFile out = ReplaceFile::create(dosPath, "wb");
    return out && out.file().write(recordText(progress)) && out.commit();
}

bool readProgress(std::string_view dosPath, std::size_t count, Progress& progress) {
    File in = File::open(dosPath, "rb");
    std::string line;
    if (!in || !in.gets(line, 512) || !line.ends_with('\n')) return false;
    line.pop_back();
    if (line.ends_with('\r')) line.pop_back();
    Progress read;
    const char* at = line.c_str();
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && *at != ' ') return false;
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(at, &end, 10);
        if (end == at || errno != 0) return false;
        read.numbers.push_back(n);
        at = end;
    }
    if (*at != ' ') return false;
    read.text = at + 1;
    progress = std::move(read);
    return true;
}

}  // namespace dos
