// DOS paths on the Linux tree: drive variables, backslashes, case-blind component lookup.
#include "common/dos/path.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "common/dos/console.h"
#include "common/dos/end.h"
#include "common/dos/exit_status.h"
#include "common/dos/found_names.h"

namespace dos {
namespace {

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::vector<std::string> components(std::string_view rest) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= rest.size()) {
        size_t next = rest.find('/', pos);
        if (next == std::string_view::npos) next = rest.size();
        if (next > pos) parts.emplace_back(rest.substr(pos, next - pos));
        pos = next + 1;
    }
    return parts;
}

// Below a drive's root, as on DOS: "." stays, ".." goes up one and never above the root.
std::vector<std::string> withinDrive(const std::vector<std::string>& parts) {
    std::vector<std::string> kept;
    for (const auto& part : parts) {
        if (part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    return kept;
}

// The exact path, with one lookup: its lstat when it exists.
std::optional<HostName> exactly(std::string path) {
    HostName out;
    if (lstat(path.empty() ? "." : path.c_str(), &out.status) != 0) return std::nullopt;
    out.path = std::move(path);
    out.statusKnown = true;
    return out;
}

// The components below `base`, each found without regard to case, once the exact path has
// missed: the directories are walked, each read once a run.
HostName walk(const std::string& base, const std::vector<std::string>& parts, bool trailingSlash) {
    HostName out;
    std::string path = base;
    bool looking = true;
    for (const auto& part : parts) {
        std::string name = part;
        if (looking && part != "." && part != "..") {
            if (auto entry = found::entry(path, part)) {
                name = *entry;
            } else {
                looking = false;  // nothing below a missing component exists
            }
        }
        path = join(path, name);
    }
    if (trailingSlash && !path.empty() && path.back() != '/') path += '/';
    out.path = std::move(path);
    return out;
}

// The path as the walk would join it when it holds nothing to take apart (no empty, "." or
// ".." component): the common case, tried without splitting it.
std::optional<std::string> plainJoin(const std::string& base, std::string_view rest) {
    if (rest.empty() || rest.front() == '/') return std::nullopt;
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view part = rest.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        start = end + 1;
    }
    if (base.empty()) return std::string(rest);
    std::string path;
    path.reserve(base.size() + 1 + rest.size());
    path = base;
    if (path.back() != '/') path += '/';
    path += rest;
    return path;
}

// A path given whole, below `base`: its exact form first (without taking it apart when it
// holds nothing to take apart), the walk only when that misses.
HostName resolveRest(const std::string& base, std::string_view rest, bool withinADrive) {
    const bool trailingSlash = !rest.empty() && rest.back() == '/';
    std::optional<std::string> plain = plainJoin(base, trailingSlash ? rest.substr(0, rest.size() - 1) : rest);
    std::vector<std::string> parts;
    if (!plain) {
        parts = components(rest);
        if (withinADrive) parts = withinDrive(parts);
        plain = base;
        for (const auto& part : parts) plain = join(*plain, part);
    } else if (trailingSlash) {
        *plain += '/';
    }
    if (trailingSlash && !plain->empty() && plain->back() != '/') *plain += '/';
    if (auto found = exactly(*plain)) return std::move(*found);
    if (parts.empty()) {
        parts = components(rest);
        if (withinADrive) parts = withinDrive(parts);
    }
    return walk(base, parts, trailingSlash);
}

}  // namespace

std::string driveVariable(char letter) {
    return std::string("VELMORA_DRIVE_") + static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

std::optional<HostName> lookUp(std::string_view dosPath) {
    std::string path(dosPath);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        const char* root = std::getenv(driveVariable(path[0]).c_str());
        if (!root || !*root) return std::nullopt;
        std::string base = root;
        // The drive's directory is a host path and stands as given; "C:NAME" is read as
        // "C:\NAME", since there is no current directory per drive here.
        std::string_view rest = std::string_view(path).substr(2);
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        if (withinDrive(components(rest)).empty()) {
            HostName top;
            top.path = base.back() == '/' ? base : base + "/";
            return top;
        }
        return resolveRest(base, rest, true);
    }
    if (!path.empty() && path[0] == '/') return resolveRest("/", std::string_view(path).substr(1), false);
    return resolveRest("", path, false);
}

std::optional<std::string> tryHostPath(std::string_view dosPath) {
    if (auto found = lookUp(dosPath)) return std::move(found->path);
    return std::nullopt;
}

HostName lookUpOrEnd(std::string_view dosPath) {
    if (auto found = lookUp(dosPath)) return std::move(*found);
    std::string variable = driveVariable(dosPath[0]);
    conWrite("\nERROR:  drive ");
    conPutc(std::toupper(static_cast<unsigned char>(dosPath[0])));
    conWrite(": is not mapped to a directory; set " + variable + " to the directory that stands for it.\a\n");
    endProgram(exit_status::unmappedDrive);
}

std::string hostPath(std::string_view dosPath) { return lookUpOrEnd(dosPath).path; }

}  // namespace dos
