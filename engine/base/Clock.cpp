/*
 * Owns the installed clock and supplies wall and local time, either from the system or from game
 * time counted on a given epoch.
 */
#include "base/Clock.h"

#include <cmath>

namespace engine {

namespace {
std::unique_ptr<Clock>& installed() {
    static std::unique_ptr<Clock> clock = std::make_unique<SystemClock>();
    return clock;
}

// Frame times are summed in floating point; a second that is reached within this margin counts.
constexpr double kWholeSecondSlack = 1e-6;
}  // namespace

std::tm Clock::localTime(int64_t t) const {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm out{};
    localtime_r(&tt, &out);
    return out;
}

Clock& Clock::get() { return *installed(); }

void Clock::install(std::unique_ptr<Clock> c) { installed() = c ? std::move(c) : std::make_unique<SystemClock>(); }

int64_t SystemClock::now() const { return static_cast<int64_t>(std::time(nullptr)); }

// Sixty steps of 1/60 may sum to 0.9999999; the slack lets that count as 1.
int64_t VirtualClock::now() const { return epoch_ + offset_ + static_cast<int64_t>(std::floor(game_ + kWholeSecondSlack)); }

// Solves now() == epoch for the offset: with epoch_ 1000 and game_ 5.5, setWall(2000) stores 995,
// and now() gives 1000 + 995 + 5.
void VirtualClock::setWall(int64_t epoch) {
    offset_ = epoch - epoch_ - static_cast<int64_t>(std::floor(game_ + kWholeSecondSlack));
}

std::tm VirtualClock::localTime(int64_t t) const {
    std::time_t tt = static_cast<std::time_t>(t + utcOffset_);
    std::tm out{};
    gmtime_r(&tt, &out);
    return out;
}

}  // namespace engine
