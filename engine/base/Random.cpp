#include "base/Random.h"

#include <cmath>
#include <random>

namespace engine {

namespace {
constexpr uint64_t kMask48 = (1ULL << 48) - 1;
constexpr uint64_t kLcgA = 0x5DEECE66DULL;
constexpr uint64_t kLcgC = 0xB;

uint64_t splitmix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// srand48 keeps only the low 32 bits of its seed (glibc does the same on 64-bit longs).
uint64_t seed48From(long seed) {
    uint64_t s = static_cast<uint64_t>(seed) & 0xFFFFFFFFULL;
    return (s << 16) | 0x330E;
}
}  // namespace

Random& Random::get() {
    static Random r;
    return r;
}

Random::Random() {
    std::random_device rd;
    uint64_t seed = (static_cast<uint64_t>(rd()) << 32) ^ rd();
    seedSystem(seed);
}

void Random::seedSystem(uint64_t seed) {
    uint64_t x = seed;
    for (auto& s : sys_) s = splitmix64(x);
}

// xoshiro256**: fast, well distributed, and reproducible from a 64-bit seed.
uint32_t Random::systemRandom() {
    uint64_t result = rotl(sys_[1] * 5, 7) * 9;
    uint64_t t = sys_[1] << 17;
    sys_[2] ^= sys_[0];
    sys_[3] ^= sys_[1];
    sys_[1] ^= sys_[2];
    sys_[0] ^= sys_[3];
    sys_[2] ^= t;
    sys_[3] = rotl(sys_[3], 45);
    return static_cast<uint32_t>(result >> 32);
}

uint32_t Random::systemUniform(uint32_t upperBound) {
    if (upperBound < 2) return 0;
    // Values below 2^32 mod bound would make the low results more likely: draw again.
    uint32_t threshold = static_cast<uint32_t>(-upperBound) % upperBound;
    for (;;) {
        uint32_t r = systemRandom();
        if (r >= threshold) return r % upperBound;
    }
}

void Random::srand48(long seed) { state48_ = fixed_ ? seed48From(static_cast<long>(*fixed_)) : seed48From(seed); }

long Random::lrand48() {
    state48_ = (kLcgA * state48_ + kLcgC) & kMask48;
    return static_cast<long>(state48_ >> 17);
}

double Random::drand48() {
    state48_ = (kLcgA * state48_ + kLcgC) & kMask48;
    // Exact: 48 bits fit the double's mantissa, as in the C library's construction.
    return std::ldexp(static_cast<double>(state48_), -48);
}

void Random::setFixedSeed(std::optional<uint64_t> seed) {
    fixed_ = seed;
    if (seed) {
        seedSystem(*seed);
        state48_ = seed48From(static_cast<long>(*seed));
    }
}

Random::State Random::state() const {
    State s;
    for (int i = 0; i < 4; ++i) s.system[i] = sys_[i];
    s.lcg = state48_;
    return s;
}

void Random::setState(const State& s) {
    for (int i = 0; i < 4; ++i) sys_[i] = s.system[i];
    state48_ = s.lcg & kMask48;
}

}  // namespace engine
