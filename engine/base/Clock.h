#pragma once
// The time seam. The game never calls time() or localtime() itself: it asks Clock, so a
// headless run can set the wall clock and advance game time in exact frames.
#include <cstdint>
#include <ctime>
#include <memory>

namespace engine {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall clock, whole seconds since 1970 (what the C library's time() gives).
    virtual int64_t now() const = 0;
    // Local-time breakdown of a wall time (localtime_r on the host's time zone by default).
    virtual std::tm localTime(int64_t t) const;
    // Seconds of game time since the clock was installed (advanced by the main loop).
    virtual double gameTime() const = 0;
    // Called once per frame by the platform loop (HeadlessPlatform::frame, the hosts), before
    // Director::mainLoop; the director itself does not advance it.
    virtual void advance(double seconds) = 0;

    static Clock& get();  // the installed clock (a system clock by default)
    static void install(std::unique_ptr<Clock> c);
};

// Real time: wall clock from the system, game time summed from frame deltas.
class SystemClock : public Clock {
public:
    int64_t now() const override;
    double gameTime() const override { return game_; }
    void advance(double s) override { game_ += s; }

private:
    double game_ = 0;
};

// Virtual time for tests, the driver and bots: the wall clock starts at a given epoch and
// moves with game time; it can also be moved or set without running frames.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(int64_t epoch = 1700000000) : epoch_(epoch) {}
    int64_t now() const override;
    double gameTime() const override { return game_; }
    void advance(double s) override { game_ += s; }
    void moveWall(int64_t seconds) { offset_ += seconds; }
    void setWall(int64_t epoch);
    // Local time is computed in UTC unless a fixed offset is given, so runs are reproducible.
    void setUtcOffset(int seconds) { utcOffset_ = seconds; }
    std::tm localTime(int64_t t) const override;

private:
    int64_t epoch_;
    int64_t offset_ = 0;
    double game_ = 0;
    int utcOffset_ = 0;
};

}  // namespace engine
