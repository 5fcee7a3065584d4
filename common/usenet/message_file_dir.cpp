// Reading and checking the "-p" directory of newsfetch and use2vel.
#include "common/usenet/message_file_dir.h"

#include "common/dos/console.h"
#include "common/dos/path.h"

std::optional<std::string> messageFileDirArgument(const std::string* argument) {
    if (!argument || argument->empty()) {
        // The backslash alone would be the root of the file system, not a message directory.
        dos::conWrite("\a\nERROR -- -p needs a directory.\n");
        return std::nullopt;
    }
    std::string dir = *argument;
    if (dir.back() != '\\') dir += '\\';
    if (dir.size() > messageFileDirLength) {
        // Cutting the name would point the run at another directory; refuse it instead.
        dos::conPrintf("\a\nERROR -- Directory name too long (at most %zu characters with its backslash):\n%s\n",
                       messageFileDirLength, argument->c_str());
        return std::nullopt;
    }
    return dir;
}

bool messageFileDirMapped(const std::string& dir) {
    if (dir.empty() || dos::tryHostPath(dir)) return true;
    // An unmapped drive: found out before any file is touched.
    std::string drive = dos::driveVariable(dir[0]);
    dos::conPrintf("\a\nERROR -- Drive %c: of the -p directory is not mapped; set %s.\n", dir[0], drive.c_str());
    return false;
}
