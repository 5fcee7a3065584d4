// Fetching a newsgroup's articles: which numbers to ask for, then the ARTICLE commands
// pipelined, each article streamed into the spool within the import's limit.
#pragma once

#include <cstdint>
#include <string>

#include "newsfetch/newsfetch.h"
#include "newsfetch/session.h"
#include "newsfetch/spool.h"

struct FetchOutcome {
    int32_t kept = 0;          // articles spooled whole
    int32_t leftOnServer = 0;  // articles over the limit, each spooled as a stand-in
    int64_t lastCovered = 0;   // the last number spooled, stood in for or known not to exist
    bool failed = false;       // the server failed or refused mid-run (reason printed)
    bool spoolFailed = false;  // the spool could not be written (reason printed)
};

// Fetches the articles after lastRead into the spool, at most settings.maxArticles asked for
// (or stood in for), keeping headBytes (what goes before them in msgs.tmp) plus the spool
// within `limit`. An article that can never fit is left on the server; one that fits alone
// but not with those before it waits for the next run.
FetchOutcome fetchArticles(Session& session, const FetchSettings& settings, int64_t lastRead, ArticleSpool& spool,
                           int64_t limit, int64_t headBytes);
