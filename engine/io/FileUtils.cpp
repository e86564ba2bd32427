/*
 * Turns content names into paths of regular files, and reads and writes whole files. The setters
 * change the roots, search paths or lookup dictionary under the mutex and empty the cache, because
 * cached paths were found with the old settings. Lookups go through fullPathForFilename(), which
 * takes the lock and calls resolve(); the reading itself happens after the lock is released. The
 * path helpers at the end work on text alone and never ask the disk.
 */
#include "io/FileUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/Log.h"
#include "io/Plist.h"

namespace engine {

namespace {

const char* kTag = "FileUtils";

// stat() follows symbolic links, so a link to a file counts; a directory or a missing path does
// not.
bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "./" and "" both mean "the root itself"; keep one trailing slash off so joins stay clean.
std::string cleanDir(const std::string& dir) {
    // normalizePath() answers "." for the root itself, while joinPath() needs "" to add nothing.
    std::string d = normalizePath(dir);
    return d == "." ? std::string() : d;
}

}  // namespace

FileUtils& FileUtils::getInstance() {
    static FileUtils instance;
    return instance;
}

void FileUtils::setContentRoots(const std::vector<std::string>& roots) {
    std::lock_guard<std::mutex> lock(mutex_);
    roots_ = roots;
    cache_.clear();
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> lock(mutex_);
    searchPaths_ = paths;
    cache_.clear();
}

// The new path is tried last. The list starts out holding "", the root itself, so that stays ahead
// unless setSearchPaths() has replaced it.
void FileUtils::addSearchPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    searchPaths_.push_back(path);
    cache_.clear();
}

void FileUtils::purgeCachedEntries() {
    std::lock_guard<std::mutex> lock(mutex_);
    cache_.clear();
}

// On failure the dictionary in use stays as it was. No lock is held here, because
// setFilenameLookupDictionary() takes the mutex, which is not recursive.
bool FileUtils::loadFilenameLookupDictionaryFromFile(const std::string& plist) {
    PlistResult r = readPlistFile(plist);
    if (!r.ok()) {
        ENGINE_LOGE(kTag, "%s", r.error.c_str());
        return false;
    }
    // A root that is no dictionary reads as an empty map and a missing key as Value::Null, so the
    // one type check covers both.
    const Value& names = valueAt(r.value.asValueMap(), "filenames");
    if (names.getType() != Value::Type::MAP) {
        ENGINE_LOGE(kTag, "%s: no \"filenames\" dictionary", plist.c_str());
        return false;
    }
    std::unordered_map<std::string, std::string> dict;
    for (const auto& [from, to] : names.asValueMap()) {
        // One bad entry costs only itself. Absolute targets are refused here as well.
        if (to.getType() != Value::Type::STRING || !isSafeRelativeName(to.asString())) {
            ENGINE_LOGW(kTag, "%s: entry '%s' is not a usable file name; skipped", plist.c_str(), from.c_str());
            continue;
        }
        dict[from] = to.asString();
    }
    setFilenameLookupDictionary(dict);
    return true;
}

void FileUtils::setFilenameLookupDictionary(const std::unordered_map<std::string, std::string>& dict) {
    std::lock_guard<std::mutex> lock(mutex_);
    lookup_ = dict;
    cache_.clear();
}

// Maps one step only: with a -> b and b -> c, the name a gives b.
std::string FileUtils::lookupName(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = lookup_.find(name);
    return it == lookup_.end() ? name : it->second;
}

// The caller must hold mutex_. Misses are not cached, so a file added later is found without a
// purge; a hit is not checked again, so a deleted file keeps its path until the cache is emptied.
std::string FileUtils::resolve(const std::string& name) const {
    if (name.empty() || name.find('\0') != std::string::npos) return "";
    auto hit = cache_.find(name);
    if (hit != cache_.end()) return hit->second;

    auto mapped = lookup_.find(name);
    const std::string& wanted = mapped == lookup_.end() ? name : mapped->second;
    std::string found;
    if (isAbsolutePath(wanted)) {
        if (isRegularFile(wanted)) found = wanted;
    } else if (isSafeRelativeName(wanted)) {
        // With no roots set, the one empty root leaves candidates relative to the working
        // directory.
        static const std::vector<std::string> kCurrentDir{""};
        const auto& roots = roots_.empty() ? kCurrentDir : roots_;
        // Search path is the outer loop: a localized folder beats a later one in every root,
        // while within one search path an earlier root lays its files over later ones.
        for (const auto& sp : searchPaths_) {
            // With roots /a and /b and search paths "fr" and "", x.png is tried as /a/fr/x.png,
            // /b/fr/x.png, /a/x.png, /b/x.png. An absolute search path leaves the roots out.
            std::string dir = cleanDir(sp);
            for (const auto& root : roots) {
                std::string candidate = isAbsolutePath(dir) ? joinPath(dir, wanted) : joinPath(joinPath(root, dir), wanted);
                if (isRegularFile(candidate)) {
                    found = candidate;
                    break;
                }
            }
            if (!found.empty()) break;
        }
    } else {
        ENGINE_LOGW(kTag, "refused unsafe file name '%s'", wanted.c_str());
        return "";
    }
    // Stored under the name asked for, not the mapped one, so the next call skips the dictionary
    // too.
    if (!found.empty()) cache_.emplace(name, found);
    return found;
}

std::string FileUtils::fullPathForFilename(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return resolve(name);
}

bool FileUtils::isFileExist(const std::string& name) const { return !fullPathForFilename(name).empty(); }

// An empty file gives an empty vector; nullopt means not found or not readable.
std::optional<std::vector<uint8_t>> FileUtils::getDataFromFile(const std::string& name) const {
    std::string path = fullPathForFilename(name);
    if (path.empty()) return std::nullopt;
    return readWholeFile(path);
}

std::optional<std::string> FileUtils::getStringFromFile(const std::string& name) const {
    auto data = getDataFromFile(name);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

void FileUtils::setWritablePath(const std::string& dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    writablePath_ = dir;
}

// Compares whole segments: "a..b" passes, but "a/../b" is refused even though it would stay
// inside. Backslashes are refused outright.
bool FileUtils::isSafeRelativeName(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    if (isAbsolutePath(name) || name.find('\\') != std::string::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path) {
    // A NUL would end the C string early and open a different path from the one given.
    if (path.find('\0') != std::string::npos || !isRegularFile(path)) return std::nullopt;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    // fread() returns 0 both at the end and on an error; only ferror() tells them apart, and a
    // partial read is thrown away.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return data;
}

bool writeWholeFile(const std::string& path, const void* data, size_t size) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    // Write beside the target and rename, so a crash leaves the old file or the new one, never half.
    std::string tmp = path + ".tmp-" + std::to_string(::getpid());
    // The temporary file sits in the target's own directory because rename() replaces a file in
    // one step only within one file system.
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        ENGINE_LOGE(kTag, "%s: cannot write: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    // With size 0 the data pointer is not touched, so it may be null.
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // Each call stands before "&& ok" so that it runs even after an earlier failure; fclose() in
    // particular must not be skipped. fsync() comes before the rename, so the contents are flushed
    // before the name points to them.
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(::fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        ENGINE_LOGE(kTag, "%s: write failed: %s", path.c_str(), std::strerror(errno));
        // A failed write leaves the old target in place and clears away its own temporary file.
        std::remove(tmp.c_str());
    }
    return ok;
}

// "c.png" gives "", "/c.png" gives "/", and "a/b/" gives "a/b".
std::string dirName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string joinPath(const std::string& a, const std::string& b) {
    if (a.empty() || isAbsolutePath(b)) return b;
    if (b.empty()) return a;
    if (a.back() == '/') return a + b;
    return a + "/" + b;
}

// Keeps a stack of segments. For "a/b/../../../c" the first two ".." pop b and a, the third finds
// the stack empty and is kept, and the result is "../c"; "/../c" gives "/c". Symbolic links are
// not considered.
std::string normalizePath(const std::string& path) {
    bool absolute = isAbsolutePath(path);
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part.empty() || part == ".") {
        } else if (part == "..") {
            // A kept ".." is never popped by the next one, so "../.." stays whole.
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!absolute) parts.push_back(part);  // "/.." is "/"
        } else {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    // "" and "a/.." both end here as ".", while "/" keeps its slash.
    if (out.empty()) return ".";
    return out;
}

}  // namespace engine
