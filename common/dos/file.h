// Files as DOS programs see them: text mode (CR LF <-> LF, Ctrl-Z ends) and binary mode.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace dos {

// What a Ctrl-Z byte means when a text file is read.
enum class CtrlZ {
    endsFile,  // DOS's rule for text files
    isData,    // for files that carry message text (the spool files), where it is a byte like any other
};

// An open file. Opened with the modes of fopen ("r", "w", "a", "r+", with "b" for binary);
// without "b" the file is in text mode: reading turns CR LF into LF (a lone CR stays) and,
// with CtrlZ::endsFile, stops at Ctrl-Z; writing turns LF into CR LF.
// Move-only; closes itself.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens a DOS path (mapped by hostPath). The result is not open when the file cannot be opened.
    static File open(std::string_view dosPath, const char* mode, CtrlZ ctrlZ = CtrlZ::endsFile);
    // Opens a host path as it stands, with the same modes.
    static File openHost(const std::string& hostPath, const char* mode, CtrlZ ctrlZ = CtrlZ::endsFile);

    bool isOpen() const { return fp_ != nullptr; }
    explicit operator bool() const { return isOpen(); }
    // Closes the file; false when a write failed or the close itself failed.
    bool close();

    // The next byte (0..255), or EOF (-1) at the end of the file.
    int getc();
    // Reads like fgets into a buffer of `size` bytes: at most size-1 bytes, up to and including
    // a line feed. False when the file had ended before any byte was read.
    bool gets(std::string& line, int size);
    // True once a read has met the end of the file.
    bool eof() const { return eof_; }

    bool putc(int byte);
    bool write(std::string_view bytes);
    bool printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool flush();
    // Flushes and makes what was written durable on disk (fsync).
    bool sync();
    // For fuzzing, where a run must take microseconds: sync() and ReplaceFile's commit flush
    // but leave the disk alone.
    static void skipSyncToDisk();
    // False once skipSyncToDisk was called: writers that flush descriptors of their own ask.
    static bool syncingToDisk();
    // True once any write to this file has failed (a full disk, for one).
    bool failed() const { return failed_; }
    // The bytes written since the file was opened (a text file's CR of each line end included).
    long written() const { return written_; }
    // Writes bytes at an offset in place (the file's position stays), in one system call: for
    // a small record rewritten over and over, which a kill then finds whole, old or new.
    bool writeAt(long offset, std::string_view bytes);

    // Position and size, in bytes of the file on disk (meant for binary files).
    long tell();
    bool seek(long offset);
    long size();
    // The size the file had when it was opened: what the name's lookup saw just before, or
    // what the system says now when the lookup saw none.
    long sizeWhenOpened();
    // The host descriptor, for flushing to disk; -1 when not open.
    int descriptor() const;

private:
    // knownMode: the st_mode the lookup saw under this very name, 0 when it saw none.
    static File openFound(const std::string& hostPath, const char* mode, CtrlZ ctrlZ, unsigned knownMode);

    static constexpr size_t bufferSize = 4096;
    std::FILE* fp_ = nullptr;
    std::unique_ptr<char[]> buffer_;  // the stream's buffer; freed only after the stream is closed
    bool text_ = false;
    bool ctrlZEnds_ = true;
    bool eof_ = false;
    bool failed_ = false;
    bool zSeen_ = false;  // a Ctrl-Z ended the text; reads give EOF until a seek
    long written_ = 0;
    long sizeAtOpen_ = -1;
    long position_ = 0;           // in bytes of the file, while positionKnown_
    bool positionKnown_ = false;
};

// Size of a file by directory lookup; -1 when it does not exist.
long fileSize(std::string_view dosPath);
// True when a file (not a directory) of that name exists.
bool fileExists(std::string_view dosPath);
bool removeFile(std::string_view dosPath);
// As DOS: fails when the target already exists (remove it first).
bool renameFile(std::string_view fromDosPath, std::string_view toDosPath);
// Renames over the target in one step, so there is never a moment without either file; the
// new file takes the old one's permissions, owner and group as ReplaceFile's commit does.
bool renameOver(std::string_view fromDosPath, std::string_view toDosPath);

// A file that is rewritten whole: written beside the old one under a temporary name and
// renamed over it by commit(), so a crash or a full disk never leaves half a file.
// Without a successful commit the temporary file is removed and the old file stays whole.
class ReplaceFile {
public:
    // mode is "w" (text) or "wb" (binary).
    static ReplaceFile create(std::string_view dosPath, const char* mode = "w");
    ReplaceFile() = default;
    ~ReplaceFile();
    ReplaceFile(ReplaceFile&& other) noexcept;
    ReplaceFile& operator=(ReplaceFile&& other) noexcept;

    bool isOpen() const { return file_.isOpen(); }
    explicit operator bool() const { return isOpen(); }
    File& file() { return file_; }
    // Flushes to disk and renames over the old file. False (and the old file kept) when any
    // write failed or the rename did. The new file keeps the old one's permissions, and its
    // owner and group where the system allows that (it does for root).
    bool commit();

    // Test hook: when set, the next commit fails as a full disk would, before the rename.
    static void failNextCommitForTest();

private:
    File file_;
    std::string tempPath_;
    std::string finalPath_;
};

// How a writer names its temporary copies of a file NAME: ReplaceFile's hidden ".NAME.XXXXXX",
// or "NAME.XXXXXX" as a library writing the file through its own temporary does (libzip).
enum class TemporaryNames { hidden, visible };

// Removes the temporary copies of a file that runs killed while rewriting it left beside it.
// Only for a program that holds the board lock: another run's rewrite in progress would lose
// its copy.
void removeLeftTemporaries(std::string_view dosPath, TemporaryNames names = TemporaryNames::hidden);

}  // namespace dos
