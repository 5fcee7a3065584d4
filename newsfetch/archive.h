// msgs.zip, holding msgs.tmp, put where use2vel looks for it.
#pragma once

#include <string>

// True when messageFileDir already holds a msgs.zip (one use2vel has not yet imported).
bool archiveWaiting(const std::string& messageFileDir);

// Writes msgs.zip with the one entry msgs.tmp holding `transcript`: written beside its final
// name, flushed to disk and renamed into place, so use2vel never opens half of it; an archive
// that appeared meanwhile is never replaced. False with `error` set.
bool writeArchive(const std::string& messageFileDir, const std::string& transcript, std::string& error);
