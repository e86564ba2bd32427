#pragma once
// Content lookup. A name is first mapped through the file-name lookup dictionary, then tried
// under each search path in order, and under each search path in every content root in order
// (earlier roots win, so a test can lay one file over the shipped content). Absolute names
// are used as they are.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class FileUtils {
public:
    static FileUtils& getInstance();

    void setContentRoots(const std::vector<std::string>& roots);
    const std::vector<std::string>& getContentRoots() const { return roots_; }
    void setSearchPaths(const std::vector<std::string>& paths);  // replaces the list
    void addSearchPath(const std::string& path);
    const std::vector<std::string>& getSearchPaths() const { return searchPaths_; }

    // Reads a plist whose "filenames" dict maps names the code uses to files that exist.
    bool loadFilenameLookupDictionaryFromFile(const std::string& plist);
    void setFilenameLookupDictionary(const std::unordered_map<std::string, std::string>& dict);
    std::string lookupName(const std::string& name) const;  // the mapped name, or name itself

    std::string fullPathForFilename(const std::string& name) const;  // "" when not found
    bool isFileExist(const std::string& name) const;
    std::optional<std::vector<uint8_t>> getDataFromFile(const std::string& name) const;
    std::optional<std::string> getStringFromFile(const std::string& name) const;

    // Where the game may write (the player store lives there).
    void setWritablePath(const std::string& dir);
    const std::string& getWritablePath() const { return writablePath_; }

    // Rejects names that could climb out of a content root ("..", NUL).
    static bool isSafeRelativeName(const std::string& name);

    void purgeCachedEntries();  // forget resolved paths (after files were added or removed)

private:
    std::string resolve(const std::string& name) const;

    std::vector<std::string> roots_;
    std::vector<std::string> searchPaths_{""};
    std::unordered_map<std::string, std::string> lookup_;
    std::string writablePath_;
    mutable std::unordered_map<std::string, std::string> cache_;  // hits only
    mutable std::mutex mutex_;
};

// Plain file helpers for tools and hosts (absolute or working-directory paths).
std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path);
bool writeWholeFile(const std::string& path, const void* data, size_t size);
std::string dirName(const std::string& path);                      // "a/b/c.png" -> "a/b"
std::string joinPath(const std::string& a, const std::string& b);  // b as it is when absolute
// Folds "." and "name/.." lexically; a relative path that climbs above its start keeps its
// leading "..", so isSafeRelativeName still refuses it.
std::string normalizePath(const std::string& path);
bool isAbsolutePath(const std::string& path);

}  // namespace engine
