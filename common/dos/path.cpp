// DOS paths on the Linux tree: drive variables, backslashes, case-blind component lookup.
#include "common/dos/path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "common/dos/console.h"
#include "common/dos/end.h"
#include "common/dos/letter_case.h"

namespace dos {
namespace {

bool existsHost(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to case; the exact name wins,
// then the first in byte order, so the choice never depends on directory order.
std::optional<std::string> findIgnoringCase(const std::string& dir, const std::string& name) {
    std::string exact = dir.empty() ? name : (dir.back() == '/' ? dir + name : dir + "/" + name);
    if (existsHost(exact)) return name;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> best;
    while (dirent* e = readdir(d)) {
        std::string entry = e->d_name;
        if (equalIgnoringCase(entry, name) && (!best || entry < *best)) best = entry;
    }
    closedir(d);
    return best;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Resolves the components of `rest` (slashes already) below `base`.
std::string resolve(std::string base, std::string_view rest) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= rest.size()) {
        size_t next = rest.find('/', pos);
        if (next == std::string_view::npos) next = rest.size();
        if (next > pos) parts.emplace_back(rest.substr(pos, next - pos));
        pos = next + 1;
    }
    bool trailingSlash = !rest.empty() && rest.back() == '/';
    std::string path = std::move(base);
    bool looking = true;
    for (const auto& part : parts) {
        std::string name = part;
        if (looking && part != "." && part != "..") {
            if (auto found = findIgnoringCase(path, part)) {
                name = *found;
            } else {
                looking = false;  // nothing below a missing component exists
            }
        }
        path = join(path, name);
    }
    if (trailingSlash && !path.empty() && path.back() != '/') path += '/';
    return path;
}

}  // namespace

std::string driveVariable(char letter) {
    return std::string("VELMORA_DRIVE_") + static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

std::optional<std::string> tryHostPath(std::string_view dosPath) {
    std::string path(dosPath);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        const char* root = std::getenv(driveVariable(path[0]).c_str());
        if (!root || !*root) return std::nullopt;
        std::string base = root;
        // The drive's directory is a host path and stands as given; "C:NAME" is read as
        // "C:\NAME", since there is no current directory per drive here.
        std::string_view rest = std::string_view(path).substr(2);
        if (rest.empty()) return base.back() == '/' ? base : base + "/";
        return resolve(base, rest);
    }
    if (!path.empty() && path[0] == '/') return resolve("/", std::string_view(path).substr(1));
    return resolve("", path);
}

std::string hostPath(std::string_view dosPath) {
    if (auto mapped = tryHostPath(dosPath)) return *mapped;
    std::string variable = driveVariable(dosPath[0]);
    conWrite("\nERROR:  drive ");
    conPutc(std::toupper(static_cast<unsigned char>(dosPath[0])));
    conWrite(": is not mapped to a directory; set " + variable + " to the directory that stands for it.\a\n");
    endProgram(0);
}

}  // namespace dos
