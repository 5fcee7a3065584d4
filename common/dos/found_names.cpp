// The directory listings of the case-blind lookup: each directory read once per run, kept
// up to date by the program's own creates, renames and deletes.
#include "common/dos/found_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "common/dos/letter_case.h"
#include "common/dos/path.h"

namespace dos {
namespace {

// The entries of one directory, by their names folded to lower case; a std::set keeps the
// names of one fold in byte order.
using Listing = std::map<std::string, std::set<std::string>>;

struct Memory {
    std::mutex lock;  // the serial line's threads open files too
    std::unordered_map<std::string, Listing> listings;
};

Memory& memory() {
    static Memory* m = new Memory;  // never destroyed: files are still closed at exit
    return *m;
}

bool readListing(const std::string& dir, Listing& listing) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    listing.clear();
    while (dirent* e = readdir(d)) listing[lowerCase(e->d_name)].insert(e->d_name);
    closedir(d);
    return true;
}

std::optional<std::string> pick(const Listing& listing, const std::string& name) {
    auto it = listing.find(lowerCase(name));
    if (it == listing.end() || it->second.empty()) return std::nullopt;
    if (it->second.count(name)) return name;
    return *it->second.begin();
}

// "dir/name" split as the lookup joins it.
std::pair<std::string, std::string> split(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos) return {"", hostPath};
    if (slash == 0) return {"/", hostPath.substr(1)};
    return {hostPath.substr(0, slash), hostPath.substr(slash + 1)};
}

}  // namespace

namespace found {

std::optional<std::string> entry(const std::string& dir, const std::string& name) {
    Memory& m = memory();
    std::lock_guard guard(m.lock);
    auto it = m.listings.find(dir);
    if (it != m.listings.end()) {
        // The lookup comes here only when the exact name missed; a name read before may have
        // been renamed or removed since by another program, and is read afresh rather than
        // reported missing.
        auto hit = pick(it->second, name);
        struct stat st;
        if (hit && lstat((dir.empty() ? *hit : dir + "/" + *hit).c_str(), &st) == 0) return hit;
    } else {
        it = m.listings.emplace(dir, Listing{}).first;
    }
    if (!readListing(dir, it->second)) {
        m.listings.erase(it);
        return std::nullopt;
    }
    return pick(it->second, name);
}

void created(const std::string& hostPath) {
    auto [dir, name] = split(hostPath);
    Memory& m = memory();
    std::lock_guard guard(m.lock);
    auto it = m.listings.find(dir);
    if (it != m.listings.end()) it->second[lowerCase(name)].insert(name);
}

void removed(const std::string& hostPath) {
    auto [dir, name] = split(hostPath);
    Memory& m = memory();
    std::lock_guard guard(m.lock);
    auto it = m.listings.find(dir);
    if (it == m.listings.end()) return;
    auto names = it->second.find(lowerCase(name));
    if (names != it->second.end()) names->second.erase(name);
}

}  // namespace found

void forgetFoundNames(std::string_view below) {
    Memory& m = memory();
    std::lock_guard guard(m.lock);
    if (below.empty()) {
        m.listings.clear();
        return;
    }
    std::erase_if(m.listings, [below](const auto& listing) {
        const std::string& dir = listing.first;
        return dir.starts_with(below) && (dir.size() == below.size() || dir[below.size()] == '/');
    });
}

}  // namespace dos
