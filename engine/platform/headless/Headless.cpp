/*
 * Runs the engine on virtual time with nothing drawn or played. start() resets the Director, hands
 * a virtual clock, a recording audio engine and a null renderer to the engine, then sets up the
 * view, random seed, files and store. After that, advance() turns seconds into whole frames, and
 * each frame() steps the clock before running the Director's main loop once.
 */
#include "platform/headless/Headless.h"

#include <cmath>

#include "app/Director.h"
#include "app/View.h"
#include "base/Random.h"
#include "io/FileUtils.h"
#include "io/Store.h"
#include "render/Renderer.h"

namespace engine {

namespace {
// Borrowed pointers: ownership goes to Clock::install and AudioEngine::install, so clock() and
// audio() compare them with the installed object before using them.
VirtualClock* activeClock = nullptr;
RecordingAudioEngine* activeAudio = nullptr;
}  // namespace

HeadlessPlatform& HeadlessPlatform::getInstance() {
    static HeadlessPlatform p;
    return p;
}

void HeadlessPlatform::start(const HeadlessOptions& o) {
    Director::getInstance().reset();

    auto clock = std::make_unique<VirtualClock>(o.epoch);
    // Taken before the move below, which leaves the unique_ptr empty.
    activeClock = clock.get();
    Clock::install(std::move(clock));

    auto audio = std::make_unique<RecordingAudioEngine>();
    activeAudio = audio.get();
    AudioEngine::install(std::move(audio));

    Director& d = Director::getInstance();
    d.setRenderer(std::make_unique<NullRenderer>());
    d.setContentScaleFactor(2);
    d.setAnimationInterval(kFrame);

    View& v = View::getInstance();
    v.setVisibleHeightRange(0, 0);  // the game sets its own at launch
    v.setFrameSize(o.frameWidthPixels, o.frameHeightPixels);
    v.setDesignResolutionSize(320, 480, ResolutionPolicy::FIXED_WIDTH);

    Random::get().setFixedSeed(o.seed);

    FileUtils& fu = FileUtils::getInstance();
    fu.setContentRoots(o.contentRoots);
    if (o.dataDir.empty()) {
        Store::useInMemory();
    } else {
        fu.setWritablePath(o.dataDir);
        Store::open(o.dataDir);
    }
}

void HeadlessPlatform::shutdown() {
    Director::getInstance().reset();
    Store::useInMemory();
    Random::get().setFixedSeed(std::nullopt);
}

// For example, 0.05 s is 3 frames, while 0.06 s is 3.6 and runs 4.
unsigned HeadlessPlatform::advance(double seconds) {
    // The negated test also turns away NaN, which a plain seconds <= 0 would let through.
    if (!(seconds > 0)) return 0;
    // Whole frames: a part of a frame counts as a frame (tolerating float noise in the request).
    const unsigned frames = static_cast<unsigned>(std::ceil(seconds / kFrame - 1e-6));
    for (unsigned i = 0; i < frames; ++i) frame();
    return frames;
}

void HeadlessPlatform::frame() {
    // The clock moves first, so the loop pass already sees the new time.
    clock().advance(kFrame);
    Director::getInstance().mainLoop(static_cast<float>(kFrame));
}

VirtualClock& HeadlessPlatform::clock() {
    // Someone may have installed a clock of their own since start(): keep ours in step with it.
    if (!activeClock || &Clock::get() != activeClock) {
        if (auto* vc = dynamic_cast<VirtualClock*>(&Clock::get())) {
            activeClock = vc;
        } else {
            // A clock of another kind is replaced by a new virtual one, which does not get the
            // epoch passed to start().
            auto c = std::make_unique<VirtualClock>();
            activeClock = c.get();
            Clock::install(std::move(c));
        }
    }
    return *activeClock;
}

RecordingAudioEngine& HeadlessPlatform::audio() {
    if (!activeAudio || &AudioEngine::get() != activeAudio) {
        if (auto* ra = dynamic_cast<RecordingAudioEngine*>(&AudioEngine::get())) {
            activeAudio = ra;
        } else {
            auto a = std::make_unique<RecordingAudioEngine>();
            activeAudio = a.get();
            AudioEngine::install(std::move(a));
        }
    }
    return *activeAudio;
}

}  // namespace engine
