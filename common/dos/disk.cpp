// Free disk space, and deleting files by a DOS wildcard pattern without a command interpreter.
#include "common/dos/disk.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "common/dos/found_names.h"
#include "common/dos/letter_case.h"
#include "common/dos/path.h"

namespace dos {
namespace {

// A name in the 11-character form DOS compares: 8 of name, 3 of extension, padded with
// spaces. False when the name is no 8.3 name (a longer part, a second dot, a leading dot).
bool toEleven(std::string_view name, char out[11], bool pattern) {
    for (int i = 0; i < 11; ++i) out[i] = ' ';
    if (name.empty()) return false;
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (ext.find('.') != std::string_view::npos) return false;
    if (base.empty() && !pattern) return false;
    auto fill = [&](std::string_view part, char* field, size_t width) {
        if (!pattern && part.size() > width) return false;
        for (size_t i = 0; i < part.size() && i < width; ++i) {
            if (pattern && part[i] == '*') {
                for (size_t k = i; k < width; ++k) field[k] = '?';  // the rest of the field
                return true;
            }
            field[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[i])));
        }
        return true;
    };
    return fill(base, out, 8) && fill(ext, out + 8, 3);
}

}  // namespace

int32_t freeDiskSpace(std::string_view dosDirectory) {
    std::string dir = dosDirectory.empty() ? std::string(".") : hostPath(dosDirectory);
    if (dir.empty()) dir = ".";
    struct statvfs st;
    if (statvfs(dir.c_str(), &st) != 0) return 0;
    unsigned long long bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

bool wildcardMatch(std::string_view pattern, std::string_view fileName) {
    char p[11], f[11];
    if (!toEleven(pattern, p, true) || !toEleven(fileName, f, false)) return false;
    for (int i = 0; i < 11; ++i) {
        // '?' also matches the padding, so it stands for "one character or nothing" at the end.
        if (p[i] != '?' && p[i] != f[i]) return false;
    }
    return true;
}

int deleteMatching(std::string_view dosPattern, std::initializer_list<std::string_view> kept) {
    size_t cut = dosPattern.find_last_of("\\/");
    std::string dosDir;
    std::string_view namePattern;
    if (cut != std::string_view::npos) {
        dosDir = std::string(dosPattern.substr(0, cut + 1));
        namePattern = dosPattern.substr(cut + 1);
    } else if (dosPattern.size() >= 2 && dosPattern[1] == ':') {
        dosDir = std::string(dosPattern.substr(0, 2));
        namePattern = dosPattern.substr(2);
    } else {
        dosDir = ".\\";
        namePattern = dosPattern;
    }
    std::string dir = hostPath(dosDir);
    if (dir.empty()) dir = ".";
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    int deleted = 0;
    while (dirent* e = readdir(d)) {
        if (!wildcardMatch(namePattern, e->d_name)) continue;
        if (std::any_of(kept.begin(), kept.end(), [e](std::string_view k) { return equalIgnoringCase(k, e->d_name); }))
            continue;
        std::string path = dir.back() == '/' ? dir + e->d_name : dir + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (unlink(path.c_str()) != 0) continue;
        found::removed(path);
        ++deleted;
    }
    closedir(d);
    return deleted;
}

}  // namespace dos
