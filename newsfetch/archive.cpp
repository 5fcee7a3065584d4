// Writing msgs.zip with libzip.
#include "newsfetch/archive.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>

#include "common/dos/file.h"
#include "common/dos/ownership.h"
#include "common/dos/path.h"
#include "use2vel/import_mark.h"

Waiting waitingForUse2vel(const std::string& messageFileDir) {
    if (dos::fileExists(messageFileDir + "msgs.zip")) return Waiting::archive;
    if (dos::fileExists(messageFileDir + "msgs.tmp") && dos::fileExists(messageFileDir + importMarkName))
        return Waiting::cutImport;
    return Waiting::nothing;
}

bool writeArchive(const std::string& messageFileDir, const std::string& transcript, std::string& error) {
    const std::string finalName = messageFileDir + "msgs.zip";
    const std::string partName = messageFileDir + "msgs.zip.part";
    const std::string partHost = dos::hostPath(partName);
    int code = 0;
    zip_t* zip = zip_open(partHost.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) {
        zip_error_t detail;
        zip_error_init_with_code(&detail, code);
        error = partHost + ": " + zip_error_strerror(&detail);
        zip_error_fini(&detail);
        return false;
    }
    zip_source_t* source = zip_source_buffer(zip, transcript.data(), transcript.size(), 0);
    if (!source || zip_file_add(zip, "msgs.tmp", source, ZIP_FL_ENC_UTF_8) < 0) {
        if (source) zip_source_free(source);
        error = zip_strerror(zip);
        zip_discard(zip);
        return false;
    }
    if (zip_close(zip) != 0) {
        error = partHost + ": " + zip_strerror(zip);
        zip_discard(zip);
        std::remove(partHost.c_str());
        return false;
    }
    int fd = ::open(partHost.c_str(), O_RDONLY | O_CLOEXEC);
    dos::giveToDirectoryOwner(fd, partHost);
    bool synced = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    if (!synced || !dos::renameFile(partName, finalName)) {
        error = synced ? finalName + " appeared meanwhile or could not be put in place"
                       : partHost + ": could not be flushed to disk";
        std::remove(partHost.c_str());
        return false;
    }
    return true;
}
