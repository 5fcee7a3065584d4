// msgs.zip, holding msgs.tmp, put where use2vel looks for it.
#pragma once

#include <cstdint>
#include <string>

// What use2vel has yet to import in messageFileDir: a msgs.zip, or an import cut short
// (msgs.tmp with its mark), which goes on from the last-read number the log does not yet hold.
enum class Waiting { nothing, archive, cutImport };
Waiting waitingForUse2vel(const std::string& messageFileDir);

// Removes what a killed run left of an archive being written (its own and libzip's
// temporaries); called with the board locked, as every archive is written.
void removeArchiveLeftovers(const std::string& messageFileDir);

// Writes msgs.zip with the one entry msgs.tmp: `head` followed by the first `bodySize` bytes
// of the file open at `bodyFd`. Written beside its final name, flushed to disk and renamed
// into place, so use2vel never opens half of it; an archive that appeared meanwhile is never
// replaced. False with `error` set.
bool writeArchive(const std::string& messageFileDir, const std::string& head, int bodyFd, int64_t bodySize,
                  std::string& error);
