// Unpacking msgs.zip into msgs.tmp in-process, with the checks an outside unpacker lacks.
#pragma once

#include <cstdint>
#include <string>

enum class UnpackResult {
    unpacked,     // msgs.tmp written (an older one overwritten)
    noArchive,    // no msgs.zip: msgs.tmp, if one lies there, is left as it is
    damaged,      // not a readable zip archive, or its data is corrupt
    noEntry,      // the archive holds no msgs.tmp
    refusedName,  // the only msgs.tmp entries are absolute or climb out of the directory
    tooLarge,     // msgs.tmp would exceed the limit or the free space
    writeFailed,  // msgs.tmp could not be written
};

// True when an entry name may be unpacked: relative, without a drive and without a ".." component.
bool safeEntryName(const std::string& name);

// Unpacks the entry msgs.tmp (found without regard to letter case, in any harmless folder of
// the archive) of messageFileDir's msgs.zip into messageFileDir as msgs.tmp. Every result other
// than unpacked and noArchive prints its own clear message; an older msgs.tmp is left in place then.
UnpackResult unpackArticles(const std::string& messageFileDir, int64_t limit);
