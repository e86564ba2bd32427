#pragma once
// The random seam: the system random source (arc4random in the original platform) and the
// C library's 48-bit generator (srand48/lrand48), both seedable so a run is reproducible.
#include <cstdint>
#include <optional>

namespace engine {

class Random {
public:
    static Random& get();

    // System source: uniform 32-bit values. Seeded from the OS unless seedSystem() was called.
    uint32_t systemRandom();
    uint32_t systemUniform(uint32_t upperBound);  // in [0, upperBound), without modulo bias; 0 when bound is 0
    void seedSystem(uint64_t seed);

    // The 48-bit linear congruential generator, bit for bit as srand48/lrand48/drand48.
    void srand48(long seed);  // ignored while a fixed seed is set
    long lrand48();           // [0, 2^31)
    double drand48();         // [0, 1)

    // Pins every seed: srand48 calls then seed with this value, and the system source is seeded
    // with it too. Used by the driver's --seed and by tests.
    void setFixedSeed(std::optional<uint64_t> seed);
    std::optional<uint64_t> fixedSeed() const { return fixed_; }

    // Both generators' positions: a saved state set back replays the same draws.
    struct State {
        uint64_t system[4] = {};
        uint64_t lcg = 0;
        bool operator==(const State&) const = default;
    };
    State state() const;
    void setState(const State& s);

private:
    Random();
    uint64_t state48_ = 0x1234ABCD330EULL;
    uint64_t sys_[4];
    std::optional<uint64_t> fixed_;
};

}  // namespace engine
