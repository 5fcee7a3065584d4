// A run's progress mark: one small record in a file of its own, rewritten in place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dos {

// What a mark holds: numbers, and a closing text (a name).
struct Progress {
    std::vector<long> numbers;
    std::string text;
};

// A mark file kept open while a run moves it on. Every write is one system call at offset 0
// of a record of one length (each number in a fixed width), so a kill finds the old record
// or the new one whole, never a part of each, and no rename is ever needed.
class ProgressFile {
public:
    explicit ProgressFile(std::string dosPath) : path_(std::move(dosPath)) {}
    ~ProgressFile() { close(); }
    ProgressFile(const ProgressFile&) = delete;
    ProgressFile& operator=(const ProgressFile&) = delete;

    // False when it could not be written (the old record, if any, then stands).
    bool write(const Progress& progress);
    void close();

private:
    std::string path_;
    int fd_ = -1;
    long length_ = -1;  // of the record the file holds, once this run wrote one
};

// Writes a mark afresh, whole (beside the old file and renamed over it), so that a kill never
// leaves an empty one where none was; a ProgressFile then moves it on in place.
bool writeProgressWhole(std::string_view dosPath, const Progress& progress);

// Reads a mark written by ProgressFile or writeProgressWhole: true when the file holds one whole record (its line
// end, LF or CR LF, included) with `count` numbers.
bool readProgress(std::string_view dosPath, std::size_t count, Progress& progress);

}  // namespace dos
