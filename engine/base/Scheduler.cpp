/*
 * Groups timers by target and fires them from a per-frame update. A map finds a target's entry by
 * pointer, while a vector keeps entries in creation order and is what the update walks. Removal
 * takes two steps: timers and entries are marked dead at once, and a purge frees them later, held
 * back during an update because callbacks may cancel or add timers in mid-walk. Target pointers
 * serve only as keys and are neither retained nor dereferenced.
 */
#include "base/Scheduler.h"

#include <algorithm>

namespace engine {

namespace {
// Frame deltas are floats summed over many frames: a deadline reached within this margin fires,
// so 30 frames of 1/60 s fire a 0.5 s timer on the 30th frame.
constexpr double kTimeSlack = 1e-4;
}  // namespace

// One scheduled callback. elapsed counts towards delay while useDelay is set, and towards interval
// afterwards. fired includes the first call, so with repeat = 2 the timer dies when fired reaches
// 3.
struct Scheduler::Timer {
    std::string key;
    Callback cb;
    double interval = 0;
    double delay = 0;
    double elapsed = 0;
    unsigned repeat = 0;
    unsigned fired = 0;
    bool useDelay = false;
    bool forever = false;
    bool dead = false;
    bool fresh = false;  // added during this update: starts counting next frame
};

// Owns its timers. order_ in turn owns the entries, and targets_ only points at the live ones.
struct Scheduler::Entry {
    Ref* target = nullptr;
    bool paused = false;
    bool dead = false;
    std::vector<Timer*> timers;
    Timer* find(const std::string& key) const {
        // Dead timers are skipped because a replaced one can sit in the list beside its successor
        // with the same key until the purge.
        for (Timer* t : timers)
            if (!t->dead && t->key == key) return t;
        return nullptr;
    }
    ~Entry() {
        for (Timer* t : timers) delete t;
    }
};

Scheduler& Scheduler::getInstance() {
    static Scheduler s;
    return s;
}

void Scheduler::schedule(Callback cb, Ref* target, float interval, unsigned repeat, float delay, bool paused,
                         const std::string& key) {
    Entry* e;
    auto it = targets_.find(target);
    if (it == targets_.end()) {
        e = new Entry();
        e->target = target;
        // The paused argument counts only when the target gets a new entry; an existing entry
        // keeps its current state.
        e->paused = paused;
        targets_[target] = e;
        order_.push_back(e);
    } else {
        e = it->second;
    }
    // Replacing marks the old timer dead rather than reusing it: its callback may be the one
    // running right now.
    if (Timer* old = e->find(key)) old->dead = true;
    Timer* t = new Timer();
    t->key = key;
    t->cb = std::move(cb);
    t->interval = std::max(0.0f, interval);
    t->delay = std::max(0.0f, delay);
    t->useDelay = delay > 0;
    t->repeat = repeat;
    t->forever = repeat == kRepeatForever;
    // An entry later in the walk has its timer count read after this push, so the count alone
    // would let the new timer run this frame. The flag holds it back.
    t->fresh = updating_;
    e->timers.push_back(t);
    if (!updating_) purgeDead();
}

void Scheduler::unschedule(const std::string& key, Ref* target) {
    auto it = targets_.find(target);
    if (it == targets_.end()) return;
    if (Timer* t = it->second->find(key)) t->dead = true;
    if (!updating_) purgeDead();
}

void Scheduler::unscheduleAllForTarget(Ref* target) {
    auto it = targets_.find(target);
    if (it == targets_.end()) return;
    Entry* e = it->second;
    for (Timer* t : e->timers) t->dead = true;
    e->dead = true;
    // Out of the map at once: a new object at the same address must get an entry of its own.
    targets_.erase(it);
    if (!updating_) purgeDead();
}

void Scheduler::unscheduleAll() {
    for (Entry* e : order_) {
        for (Timer* t : e->timers) t->dead = true;
        e->dead = true;
    }
    targets_.clear();
    if (!updating_) purgeDead();
}

bool Scheduler::isScheduled(const std::string& key, Ref* target) const {
    auto it = targets_.find(target);
    return it != targets_.end() && it->second->find(key) != nullptr;
}

// Without an entry there is nowhere to keep the flag, so pausing a target that has no timers has
// no effect on timers scheduled later.
void Scheduler::pauseTarget(Ref* target) {
    auto it = targets_.find(target);
    if (it != targets_.end()) it->second->paused = true;
}

void Scheduler::resumeTarget(Ref* target) {
    auto it = targets_.find(target);
    if (it != targets_.end()) it->second->paused = false;
}

bool Scheduler::isTargetPaused(Ref* target) const {
    auto it = targets_.find(target);
    return it != targets_.end() && it->second->paused;
}

void Scheduler::update(float dtf) {
    const double dt = dtf;
    updating_ = true;
    // Entries and timers added by callbacks are appended; only those present now run this frame.
    const size_t entryCount = order_.size();
    for (size_t i = 0; i < entryCount; ++i) {
        // Indexed rather than iterated, since a callback that schedules for a new target can
        // reallocate order_.
        Entry* e = order_[i];
        if (e->dead || e->paused) continue;
        const size_t timerCount = e->timers.size();
        // Both flags are tested again before each timer because the previous callback may have
        // cancelled or paused this target.
        for (size_t j = 0; j < timerCount && !e->dead && !e->paused; ++j) {
            Timer* t = e->timers[j];
            if (t->dead || t->fresh) continue;
            if (t->interval <= 0 && !t->useDelay) {
                ++t->fired;
                // Marked dead before the last call, so inside that callback the key already reads
                // as unscheduled and can be scheduled afresh.
                if (!t->forever && t->fired > t->repeat) t->dead = true;
                t->cb(dtf);
                continue;
            }
            t->elapsed += dt;
            if (t->useDelay) {
                if (t->elapsed + kTimeSlack < t->delay) continue;
                // Time beyond the delay carries over to the interval. With delay 0.5, interval 0.2
                // and elapsed 0.75, the delay fires, 0.25 remains, the loop below fires once more
                // and 0.05 is kept. The clamp covers a deadline met early through the slack.
                t->elapsed = std::max(0.0, t->elapsed - t->delay);
                t->useDelay = false;
                ++t->fired;
                if (!t->forever && t->fired > t->repeat) t->dead = true;
                t->cb(static_cast<float>(t->delay));
                if (t->dead || e->dead) continue;
                // A zero interval must not reach the loop below, whose condition would stay true
                // without using up any time. From the next frame the every-frame branch takes
                // over.
                if (t->interval <= 0) {
                    t->elapsed = 0;
                    continue;
                }
            }
            // A frame longer than the interval fires it as many times as it covers.
            while (!t->dead && !e->dead && t->elapsed + kTimeSlack >= t->interval) {
                t->elapsed = std::max(0.0, t->elapsed - t->interval);
                ++t->fired;
                if (!t->forever && t->fired > t->repeat) t->dead = true;
                t->cb(static_cast<float>(t->interval));
            }
        }
    }
    updating_ = false;
    for (Entry* e : order_)
        for (Timer* t : e->timers) t->fresh = false;
    purgeDead();
}

// Frees dead timers first, then entries that are dead or have no timers left. A dropped entry
// takes its paused flag with it. Must not run while update is walking the lists.
void Scheduler::purgeDead() {
    for (Entry* e : order_) {
        auto& ts = e->timers;
        ts.erase(std::remove_if(ts.begin(), ts.end(),
                                [](Timer* t) {
                                    if (!t->dead) return false;
                                    delete t;
                                    return true;
                                }),
                 ts.end());
    }
    order_.erase(std::remove_if(order_.begin(), order_.end(),
                                [this](Entry* e) {
                                    if (!e->dead && !e->timers.empty()) return false;
                                    // A dead entry has already left the map, and its address may
                                    // by now key a newer entry, which erasing here would remove.
                                    if (!e->dead) targets_.erase(e->target);
                                    delete e;
                                    return true;
                                }),
                 order_.end());
}

size_t Scheduler::pendingFiniteTimers() const {
    size_t n = 0;
    for (const Entry* e : order_) {
        if (e->dead || e->paused) continue;
        for (const Timer* t : e->timers)
            if (!t->dead && !t->forever) ++n;
    }
    return n;
}

// Includes timers of paused targets, unlike pendingFiniteTimers.
size_t Scheduler::timerCount() const {
    size_t n = 0;
    for (const Entry* e : order_) {
        if (e->dead) continue;
        for (const Timer* t : e->timers)
            if (!t->dead) ++n;
    }
    return n;
}

}  // namespace engine
