#pragma once
// The persistent key/value store: booleans, 32-bit integers and texts, each set a committed
// transaction. Backed by SQLite (one table of key, kind, value; WAL; synchronous FULL).
// A file that cannot be opened or is corrupt is moved aside (kept), reported, and the store
// starts empty. Reads of a key stored with another kind return the absent value given.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Store {
public:
    struct Entry {
        std::string key;
        enum class Kind { Bool, Int, String } kind;
        std::string value;  // decimal for ints, "true"/"false" for booleans
    };

    virtual ~Store() = default;
    virtual bool getBool(const std::string& key, bool absent = false) = 0;
    virtual int getInt(const std::string& key, int absent = 0) = 0;
    virtual std::string getString(const std::string& key, const std::string& absent = "") = 0;
    virtual bool setBool(const std::string& key, bool v) = 0;  // false when the write failed (logged)
    virtual bool setInt(const std::string& key, int v) = 0;
    virtual bool setString(const std::string& key, const std::string& v) = 0;
    virtual bool has(const std::string& key) = 0;
    virtual std::vector<Entry> entries() = 0;  // every key, sorted by key
    // False when values last only for this run (a memory store, or a file that could not be
    // opened even after moving it aside).
    virtual bool isPersistent() const { return true; }

    // The process-wide store. open() picks the file "<dir>/sproutle.db"; before any open the
    // store is an in-memory one (tests).
    static Store& get();
    static bool open(const std::string& directory);  // false when the store could not persist
    static void useInMemory();
    static void install(std::unique_ptr<Store> s);
};

// Never null. busyTimeoutMs: how long a write waits for another connection's lock before failing.
std::unique_ptr<Store> createSqliteStore(const std::string& filePath, int busyTimeoutMs = 3000);
std::unique_ptr<Store> createMemoryStore();

}  // namespace engine
