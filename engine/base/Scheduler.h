#pragma once
// Timers keyed by (target, key). The director updates the scheduler once per frame.
// A target's timers are paused while the target is paused (a node off the stage).
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Ref.h"

namespace engine {

constexpr unsigned kRepeatForever = 0xFFFFFFFEu;

class Scheduler {
public:
    using Callback = std::function<void(float dt)>;

    // interval 0 fires every frame; repeat = extra firings after the first (0: once);
    // delay before the first firing. Scheduling an existing key replaces its timing.
    void schedule(Callback cb, Ref* target, float interval, unsigned repeat, float delay, bool paused, const std::string& key);
    void unschedule(const std::string& key, Ref* target);
    void unscheduleAllForTarget(Ref* target);
    void unscheduleAll();  // every timer of every target (tests, director reset)
    bool isScheduled(const std::string& key, Ref* target) const;
    void pauseTarget(Ref* target);
    void resumeTarget(Ref* target);
    bool isTargetPaused(Ref* target) const;

    void update(float dt);

    // Timers of unpaused targets that will fire a finite number of times (for the driver's settle).
    size_t pendingFiniteTimers() const;
    size_t timerCount() const;

    static Scheduler& getInstance();

private:
    struct Timer;
    struct Entry;
    std::unordered_map<Ref*, Entry*> targets_;
    std::vector<Entry*> order_;
    bool updating_ = false;
    void purgeDead();
};

}  // namespace engine
