// msgs.zip read with libzip: one entry, checked for its name and size, written atomically.
#include "use2vel/unpack.h"

#include <zip.h>

#include <array>
#include <cctype>
#include <optional>
#include <string_view>

#include "common/dos/console.h"
#include "common/dos/disk.h"
#include "common/dos/file.h"
#include "common/dos/letter_case.h"
#include "common/dos/path.h"
#include "common/usenet/message_file_dir.h"

namespace {

// Compared with the last component of a name only, so the folder part never decides a match.
constexpr std::string_view entryName = articlesName;

// The last component of an entry name; archives made on DOS may use backslashes.
std::string_view lastComponent(std::string_view name) {
    // Either slash ends a folder, even when both occur: "in/new\msgs.tmp" gives "msgs.tmp". A
    // folder entry such as "in/" gives an empty view, which matches no file name. The result
    // points into the caller's characters and must not outlive them.
    std::size_t slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// An entry name as it may be shown: control bytes become '?'.
std::string printable(std::string_view name) {
    std::string out;
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would turn
    // into '?' as well.
    for (char c : name) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    return out;
}

// Owns the open archive on every return path. zip_discard closes it without writing anything back,
// and the null test covers a failed zip_open.
struct ZipArchive {
    zip_t* zip = nullptr;
    ~ZipArchive() {
        if (zip) zip_discard(zip);
    }
};

struct ZipEntry {
    zip_file_t* file = nullptr;
    ~ZipEntry() {
        if (file) zip_fclose(file);
    }
};

void reportDamaged(const std::string& zipName, const char* reason) {
    dos::conPrintf("\a\nERROR -- %s is damaged: %s.\n", zipName.c_str(), reason);
}

}  // namespace

// Judges the name as text, without touching the disk. A leading slash of either kind and a drive
// prefix fail at once, even the relative form "C:msgs.tmp"; the loop then looks at each component.
bool safeEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return false;
    std::string_view rest = name;
    while (!rest.empty()) {
        std::size_t cut = rest.find_first_of("/\\");
        std::string_view part = rest.substr(0, cut);
        // Only a whole component counts: "a\..\msgs.tmp" is refused, while "a..b/msgs.tmp" passes.
        // Empty components, as in "a//b", pass too.
        if (part == "..") return false;
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return true;
}

// Name, stated size and free space are all checked before the output is created, and msgs.tmp is
// replaced only by the commit at the end, so each earlier return leaves an existing one alone.
UnpackResult unpackArticles(const std::string& messageFileDir, int64_t limit) {
    const std::string zipName = messageFileDir + archiveName;
    const std::string tmpName = messageFileDir + articlesName;
    std::optional<std::string> zipHost = dos::tryHostPath(zipName);
    if (!zipHost || !dos::fileExists(zipName)) {
        dos::conPrintf("No %s to unpack.\n", zipName.c_str());
        return UnpackResult::noArchive;
    }

    ZipArchive archive;
    int error = 0;
    archive.zip = zip_open(zipHost->c_str(), ZIP_RDONLY, &error);
    if (!archive.zip) {
        // With no archive handle to ask, the message has to be built from the bare error code.
        zip_error_t detail;
        zip_error_init_with_code(&detail, error);
        reportDamaged(zipName, zip_error_strerror(&detail));
        zip_error_fini(&detail);
        return UnpackResult::damaged;
    }

    // The first msgs.tmp whose name stays inside the directory; like an unpacker run without
    // folder names, it lands in messageFileDir whatever folder the archive keeps it in.
    zip_int64_t chosen = -1;
    std::string refused;
    zip_int64_t entries = zip_get_num_entries(archive.zip, 0);
    for (zip_int64_t i = 0; i < entries && chosen < 0; ++i) {
        // The raw flag returns the name's bytes as stored, without character set conversion, so
        // the match and the safety check judge the same bytes.
        const char* name = zip_get_name(archive.zip, i, ZIP_FL_ENC_RAW);
        if (!name || !dos::equalIgnoringCase(lastComponent(name), entryName)) continue;
        // An unsafe match doesn't end the search: with "../msgs.tmp" before "in/msgs.tmp", the
        // second is chosen. The first refused name is kept just for the message, used when no safe
        // entry turns up.
        if (safeEntryName(name))
            chosen = i;
        else if (refused.empty())
            refused = name;
    }
    if (chosen < 0) {
        if (!refused.empty()) {
            dos::conPrintf("\a\nERROR -- Entry '%s' of %s refused: its name leads out of the directory.\n",
                           printable(refused).c_str(), zipName.c_str());
            return UnpackResult::refusedName;
        }
        dos::conPrintf("\a\nERROR -- No msgs.tmp in %s.\n", zipName.c_str());
        return UnpackResult::noEntry;
    }

    zip_stat_t stat;
    zip_stat_init(&stat);
    // libzip flags which fields it filled in; without the size bit, stat.size would mean nothing
    // to the checks below.
    if (zip_stat_index(archive.zip, chosen, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        reportDamaged(zipName, zip_strerror(archive.zip));
        return UnpackResult::damaged;
    }
    // An empty directory means the current one, which has to be named for the disk query.
    int64_t room = dos::freeDiskSpace(messageFileDir.empty() ? ".\\" : messageFileDir);
    if (stat.size > static_cast<zip_uint64_t>(limit) || stat.size > static_cast<zip_uint64_t>(room)) {
        dos::conPrintf("\a\nERROR -- msgs.tmp in %s is too large: %llu bytes (limit %lld, free %lld).\n",
                       zipName.c_str(), static_cast<unsigned long long>(stat.size),
                       static_cast<long long>(limit), static_cast<long long>(room));
        return UnpackResult::tooLarge;
    }

    // Declared after the archive, so it is destroyed first and the entry is closed while its
    // archive is still open.
    ZipEntry entry;
    entry.file = zip_fopen_index(archive.zip, chosen, 0);
    if (!entry.file) {
        reportDamaged(zipName, zip_strerror(archive.zip));
        return UnpackResult::damaged;
    }
    dos::ReplaceFile out = dos::ReplaceFile::create(tmpName, "wb");
    if (!out) {
        dos::conPrintf("\a\nERROR -- Could not write %s.\n", tmpName.c_str());
        return UnpackResult::writeFailed;
    }
    std::array<char, 16384> buffer;
    zip_uint64_t total = 0;
    for (;;) {
        zip_int64_t got = zip_fread(entry.file, buffer.data(), buffer.size());
        if (got < 0) {
            // The temporary file is dropped with `out`; an older msgs.tmp stays whole.
            reportDamaged(zipName, zip_file_strerror(entry.file));
            return UnpackResult::damaged;
        }
        // Reading on until 0, rather than stopping at the stated size, takes libzip to the end of
        // the data, where it checks the CRC.
        if (got == 0) break;
        // Counted before the write, so the excess block is never written: with 20000 bytes stated,
        // reads of 16384 and 3616 pass, and one more byte ends in damaged.
        total += static_cast<zip_uint64_t>(got);
        // The stated size was checked; data that runs past it is not trusted either.
        if (total > stat.size) {
            reportDamaged(zipName, "msgs.tmp is longer than the archive states");
            return UnpackResult::damaged;
        }
        // A failed write only leaves the loop; the result then comes from commit() below.
        if (!out.file().write(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) break;
    }
    if (!out.commit()) {
        dos::conPrintf("\a\nERROR -- Could not write %s.\n", tmpName.c_str());
        return UnpackResult::writeFailed;
    }
    return UnpackResult::unpacked;
}
