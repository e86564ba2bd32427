#pragma once
// The headless platform: a virtual clock stepped in exact 1/60 s frames, the null renderer and
// the recording audio engine. Tests, the driver and bots run the game on it.
#include <cstdint>
#include <string>
#include <vector>

#include "app/Audio.h"
#include "base/Clock.h"

namespace engine {

struct HeadlessOptions {
    int64_t epoch = 1700000000;             // wall clock at start
    std::vector<std::string> contentRoots;  // earlier roots win
    std::string dataDir;                    // "" = in-memory store
    uint64_t seed = 1;
    float frameWidthPixels = 640, frameHeightPixels = 960;
};

class HeadlessPlatform {
public:
    static HeadlessPlatform& getInstance();
    // Resets the engine singletons and installs the headless back ends.
    void start(const HeadlessOptions& options);
    void shutdown();
    // Advances game time in frames of exactly 1/60 s (the last one may not be shorter: it
    // rounds to whole frames); returns the frames run.
    unsigned advance(double seconds);
    void frame();  // exactly one 1/60 s frame
    VirtualClock& clock();
    RecordingAudioEngine& audio();
    static constexpr double kFrame = 1.0 / 60.0;
};

}  // namespace engine
