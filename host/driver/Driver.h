#pragma once
// The automation driver: runs the real game on the headless platform and answers one line
// command with one JSON object (see the README's "Driving it headless").
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct json_t;
struct LevelSnapshot;

struct DriverOptions {
    std::vector<std::string> contentRoots;  // earlier roots win
    std::string dataDir;                    // "" = a fresh temporary directory, removed at exit
    std::optional<int64_t> clock;           // wall clock at start; default the real time
    uint64_t seed = 1;
    std::string lang = "en";
    std::string settingsFile;  // "" = "settings.plist" of the content, if any
    bool gl = false;
    // The browser page runs the game (its GL renderer, its frame loop, its data folder): the
    // driver sets up the headless state as usual but leaves drawing on, makes no temporary
    // folder, does not block waiting for the network (replies come from the page's event loop)
    // and stops no platform at the end.
    bool hosted = false;
    int height = 480;  // screen height in points (320 wide)
};

class Driver {
public:
    explicit Driver(const DriverOptions& options);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // One command line in, one JSON line out (no newline).
    std::string handle(const std::string& line);
    // The play scene's board as the dump's "board" object (a new reference), without the rest of
    // the dump; null when the play scene is not running. For bots that read it every turn.
    json_t* board();
    // The play scene at rest as plain data; false with the reason when it is not at rest.
    bool snapshot(LevelSnapshot& out, std::string& error);
    // Replaces the running scene with a new play scene started from a snapshot.
    bool restore(const LevelSnapshot& snapshot, std::string& error);
    bool startFailed() const { return !startError_.empty(); }
    const std::string& startError() const { return startError_; }

private:
    struct Impl;
    Impl* impl_;
    std::string startError_;
};

// Parses the command line of the program; false with a message on a bad option.
bool parseDriverOptions(int argc, char** argv, DriverOptions& out, std::string& error);
