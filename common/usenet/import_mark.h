// msgs.pos beside msgs.tmp: how far an import has come, so that the next run finishes an
// import cut short by a kill without storing an article a second time.
#pragma once

#include <cstdint>
#include <string>

#include "common/dos/progress_record.h"
#include "common/msgbase/msgbase.h"
#include "common/usenet/message_file_dir.h"

// A point of the import: the offset in msgs.tmp just after the last article dealt with, and
// the last-read number and count of added articles there.
struct ImportPoint {
    long offset = 0;
    int32_t lastRead = 0;
    int32_t added = 0;
};

enum class ImportStage { importing = 0, summaryPosted = 1 };

struct ImportMark {
    ImportStage stage = ImportStage::importing;
    int room = -1;
    long articlesSize = 0;     // of msgs.tmp, so the mark is never applied to another file
    ImportPoint done;          // every article up to here is in the room
    ImportPoint pending;       // so is every article up to here once the batch below is in
    PendingBatch batch{};      // the batch under way (room -1: none)
    std::string newsgroup;
};

// The mark file of a message file directory, kept open for the whole import and rewritten in
// place.
class ImportMarkFile {
public:
    explicit ImportMarkFile(const std::string& messageFileDir) : file_(messageFileDir + importMarkName) {}
    // False when it could not be written.
    bool write(const ImportMark& mark);

private:
    dos::ProgressFile file_;
};

// Reads the mark of messageFileDir: true when there is one in the form write() gives.
bool readImportMark(const std::string& messageFileDir, ImportMark& mark);
void removeImportMark(const std::string& messageFileDir);

// Where a cut import goes on: at the pending point when its batch reached the room whole, else
// at the point done (what of the batch reached the room taken back).
ImportPoint resumePoint(MessageBase& base, const ImportMark& mark);
