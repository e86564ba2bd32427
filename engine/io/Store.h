#pragma once
// The persistent key/value store: booleans, integers and texts, each set a committed
// transaction. Backed by SQLite (one table of key, kind, value; WAL; synchronous FULL).
// A file that cannot be opened, cannot be written or is corrupt is moved aside (kept),
// reported, and the store starts empty. Reads of a key stored with another kind return the
// absent value given. Every operation is safe to call from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
    // A stored integer outside 32 bits reads as the absent value (and is logged once).
    virtual int getInt(const std::string& key, int absent = 0) = 0;
    // Integers are kept as decimal text, so 32-bit values written earlier read back unchanged.
    virtual int64_t getInt64(const std::string& key, int64_t absent = 0) = 0;
    virtual std::string getString(const std::string& key, const std::string& absent = "") = 0;
    virtual bool setBool(const std::string& key, bool v) = 0;  // false when the write failed (logged)
    virtual bool setInt(const std::string& key, int v) = 0;
    virtual bool setInt64(const std::string& key, int64_t v) = 0;
    virtual bool setString(const std::string& key, const std::string& v) = 0;
    virtual bool has(const std::string& key) = 0;
    virtual std::vector<Entry> entries() = 0;  // every key, sorted by key

    // Reads the integer under key (absent when missing or of another kind), adds delta clamped
    // to lo..hi and stores it, all in one transaction: two callers (threads or processes) never
    // lose each other's change. The new value, or nothing when the write failed.
    virtual std::optional<int64_t> addInt(const std::string& key, int64_t delta, int64_t absent, int64_t lo = INT32_MIN,
                                          int64_t hi = INT32_MAX) = 0;
    // Runs body inside one write transaction holding the store: its reads and writes are seen
    // together or not at all. Commits when body returns true and every write in it succeeded;
    // false otherwise (and nothing of it is kept).
    virtual bool transact(const std::function<bool(Store&)>& body) = 0;
    // Folds the write-ahead log into the main file, so the file alone holds every value.
    virtual void checkpoint() {}

    // False when values last only for this run (a memory store, or a file that could not be
    // opened even after moving it aside).
    virtual bool isPersistent() const { return true; }

    // How the last open() went.
    enum class OpenState {
        Ok,         // the file was opened (or made) and is written
        Recovered,  // a damaged or unwritable file was moved aside; a fresh one is written
        NotSaving,  // the folder cannot be written: values last only for this run
        InUse,      // another running game holds the folder; nothing was opened
    };
    struct OpenReport {
        OpenState state = OpenState::NotSaving;
        std::string message;  // for a person: what happened and where ("" when Ok)
    };

    // The process-wide store. open() takes the folder's lock and opens "<dir>/sproutle.db";
    // before any open the store is an in-memory one (tests).
    static Store& get();
    static bool open(const std::string& directory);  // false unless the store persists
    static const OpenReport& lastOpen();
    static void useInMemory();
    static void install(std::unique_ptr<Store> s);

    // Told of every write that did not reach the file (any thread, the key that failed). One
    // listener; pass an empty function to remove it.
    static void setWriteFailureListener(std::function<void(const std::string& key)> listener);
    // What a back end calls when a write of key did not reach its file.
    static void notifyWriteFailure(const std::string& key);
};

// Never null. busyTimeoutMs: how long a write waits for another connection's lock before failing.
std::unique_ptr<Store> createSqliteStore(const std::string& filePath, int busyTimeoutMs = 3000);
std::unique_ptr<Store> createMemoryStore();

// One running game per data folder: an advisory lock on "<dir>/sproutle.lock" held for the
// life of the object. Where the platform runs one game per process and page (the browser)
// the lock always succeeds.
class FolderLock {
public:
    enum class Result { Held, InUse, Unavailable };  // Unavailable: no lock file can be made
    static std::unique_ptr<FolderLock> acquire(const std::string& directory, Result& result, std::string& error);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace engine
