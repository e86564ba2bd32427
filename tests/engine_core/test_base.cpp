/*
 * Checks the engine's base layer: reference counting with the autorelease pool, weak handles, 2D
 * transforms and rectangles, clocks and random sources. The pool, the installed clock and the
 * random generator are shared by the whole process, so tests empty the pool before they count in
 * it, put the system clock back after replacing it and lift a fixed seed when they are done.
 * Lifetime tests count live objects through an integer outside the object, which can still be read
 * after the object is destroyed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <set>

#include "base/Clock.h"
#include "base/Geometry.h"
#include "base/Random.h"
#include "base/Ref.h"

using namespace engine;

namespace {
// The counter belongs to the test and must outlive the object, because the destructor writes
// through the pointer.
struct Tracked : Ref {
    explicit Tracked(int* alive) : alive_(alive) { ++*alive_; }
    ~Tracked() override { --*alive_; }
    int* alive_;
};

// Autoreleases another object from its destructor.
struct Chained : Ref {
    // Keeps a plain pointer and takes no reference of its own, so the caller must leave one for
    // the destructor to hand to the pool.
    explicit Chained(Ref* other) : other_(other) {}
    ~Chained() override { other_->autorelease(); }
    Ref* other_;
};
}  // namespace

TEST(Ref, AutoreleasedObjectLivesUntilThePoolDrains) {
    auto& pool = AutoreleasePool::getInstance();
    pool.clear();
    int alive = 0;
    auto* kept = new Tracked(&alive);
    auto* dropped = new Tracked(&alive);
    kept->autorelease();
    dropped->autorelease();
    // A new object starts with count 1 and autorelease only postpones one release. This retain
    // makes the count 2, so the drain brings kept down to 1 and dropped to 0.
    kept->retain();
    EXPECT_TRUE(pool.contains(kept));
    EXPECT_EQ(pool.size(), 2u);
    pool.clear();
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    kept->release();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(pool.size(), 0u);
}

TEST(Ref, ObjectAutoreleasedWhileDrainingWaitsForTheNextDrain) {
    auto& pool = AutoreleasePool::getInstance();
    pool.clear();
    int alive = 0;
    auto* later = new Tracked(&alive);
    later->retain();  // count 2: the chained destructor gives one back through the pool
    (new Chained(later))->autorelease();
    // Destroying the Chained object puts later into the pool while the pool is being emptied. That
    // entry waits, so the count is still 2 after this call; the release below makes it 1 and the
    // second clear makes it 0.
    pool.clear();
    EXPECT_EQ(alive, 1);
    EXPECT_TRUE(pool.contains(later));
    later->release();
    EXPECT_EQ(alive, 1);
    pool.clear();
    EXPECT_EQ(alive, 0);
}

TEST(Ref, RefPtrRetainsAndReleases) {
    int alive = 0;
    auto* t = new Tracked(&alive);
    {
        RefPtr<Tracked> a(t);
        EXPECT_EQ(t->getReferenceCount(), 2u);
        RefPtr<Tracked> b = a;
        // Copying a into b raised the count to 3. The move hands b's reference to c, so the count
        // stays at 3 and b is left empty.
        RefPtr<Tracked> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(t->getReferenceCount(), 3u);
        c = nullptr;
        EXPECT_EQ(t->getReferenceCount(), 2u);
        // Gives up the creator's own reference: 2 becomes 1, and a alone keeps the object until
        // the scope closes.
        t->release();
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
}

TEST(WeakPtr, DestroyedObjectReadsAsGoneInEveryCopy) {
    int alive = 0;
    auto* t = new Tracked(&alive);
    WeakPtr<Tracked> w(t);
    WeakPtr<Tracked> copy = w;
    WeakPtr<Tracked> assigned;
    assigned = copy;
    EXPECT_EQ(w.get(), t);
    t->release();
    EXPECT_EQ(alive, 0);
    // Only the control block is read here; ASan checks nothing freed is touched.
    EXPECT_TRUE(w.expired());
    EXPECT_EQ(copy.get(), nullptr);
    EXPECT_FALSE(assigned);
    // address() keeps the old pointer value after the object is gone; it serves to compare
    // identity, not to reach the object.
    EXPECT_EQ(w.address(), static_cast<const void*>(t));
}

TEST(WeakPtr, ControlOutlivesObjectAndHandlesMayDieInAnyOrder) {
    int alive = 0;
    auto* t = new Tracked(&alive);
    auto* w1 = new WeakPtr<Tracked>(t);
    {
        WeakPtr<Tracked> w2(t);
        delete w1;  // handles gone before the object
    }
    // Both earlier handles are gone while the object lives on, so a new handle must still find it
    // alive.
    EXPECT_FALSE(WeakPtr<Tracked>(t).expired());
    auto* w3 = new WeakPtr<Tracked>(t);
    t->release();  // object gone before the last handle
    EXPECT_TRUE(w3->expired());
    delete w3;  // frees the control block (LeakSanitizer checks it is freed once)
    EXPECT_EQ(alive, 0);
}

TEST(Geometry, ConcatAppliesTheRightOperandFirst) {
    AffineTransform scale{2, 0, 0, 2, 0, 0};
    AffineTransform move = AffineTransform::translation(10, 5);
    Vec2 p(1, 1);
    // Scaling first takes (1, 1) to (2, 2) and the move then gives (12, 7). In the next line the
    // move comes first: (11, 6), doubled to (22, 12).
    EXPECT_EQ(move.concat(scale).apply(p), Vec2(12, 7));
    EXPECT_EQ(scale.concat(move).apply(p), Vec2(22, 12));
}

TEST(Geometry, InverseUndoesTransforms) {
    const AffineTransform cases[] = {
        {1, 0, 0, 1, 0, 0},
        {2, 0, 0, 3, -4, 7},
        {0, -1, 1, 0, 5, 5},             // a quarter turn
        {0.5f, 0.25f, -0.3f, 2, 1, -1},  // skewed
    };
    for (const auto& t : cases) {
        for (Vec2 p : {Vec2(0, 0), Vec2(3, -2), Vec2(100, 40)}) {
            // A round trip through floats is not exact, hence the tolerance in the checks below.
            Vec2 back = t.inverse().apply(t.apply(p));
            EXPECT_NEAR(back.x, p.x, 1e-4);
            EXPECT_NEAR(back.y, p.y, 1e-4);
        }
    }
    // No inverse: identity rather than infinities.
    AffineTransform flat{0, 0, 0, 0, 3, 3};
    EXPECT_EQ(flat.inverse().apply(Vec2(1, 2)), Vec2(1, 2));
}

TEST(Geometry, ApplyRectGivesTheBoundingBox) {
    AffineTransform quarter{0, -1, 1, 0, 0, 0};  // (x, y) -> (y, -x)
    // The corners land on (0, 0), (0, -10), (20, 0) and (20, -10), so the box starts at (0, -10)
    // and its width and height have changed places.
    Rect r = quarter.applyRect(Rect(0, 0, 10, 20));
    EXPECT_EQ(r.origin, Vec2(0, -10));
    EXPECT_EQ(r.size, Size(20, 10));
    // A point on the far edge counts as inside.
    EXPECT_TRUE(Rect(0, 0, 10, 10).containsPoint(Vec2(10, 10)));
    EXPECT_FALSE(Rect(0, 0, 10, 10).intersectsRect(Rect(11, 0, 5, 5)));
}

TEST(Clock, VirtualClockMovesWithGameTimeInWholeSeconds) {
    VirtualClock c(1000);
    EXPECT_EQ(c.now(), 1000);
    // 59 frames make about 0.983 seconds, and now() reports whole seconds, so it has not moved
    // yet.
    for (int i = 0; i < 59; ++i) c.advance(1.0 / 60);
    EXPECT_EQ(c.now(), 1000);
    c.advance(1.0 / 60);
    EXPECT_EQ(c.now(), 1001);  // 60 frames are one second even in floating point
    EXPECT_NEAR(c.gameTime(), 1.0, 1e-9);
    // moveWall shifts the time by an amount, 1001 + 3600 = 4601, while setWall replaces it. Later
    // advances count on from the new value.
    c.moveWall(3600);
    EXPECT_EQ(c.now(), 4601);
    c.setWall(5000);
    EXPECT_EQ(c.now(), 5000);
    c.advance(2);
    EXPECT_EQ(c.now(), 5002);
}

TEST(Clock, VirtualLocalTimeIsUtcPlusTheGivenOffset) {
    VirtualClock c;
    std::tm t = c.localTime(1700000000);  // 2023-11-14 22:13:20 UTC
    // std::tm counts years from 1900 and months from 0, so 123 is 2023 and 10 is November.
    EXPECT_EQ(t.tm_year, 123);
    EXPECT_EQ(t.tm_mon, 10);
    EXPECT_EQ(t.tm_mday, 14);
    EXPECT_EQ(t.tm_hour, 22);
    c.setUtcOffset(8 * 3600);
    t = c.localTime(1700000000);
    EXPECT_EQ(t.tm_mday, 15);
    EXPECT_EQ(t.tm_hour, 6);
    EXPECT_EQ(t.tm_min, 13);
}

TEST(Clock, InstallReplacesTheClockAndNullRestoresTheSystemOne) {
    auto vc = std::make_unique<VirtualClock>(42);
    VirtualClock* raw = vc.get();
    // Ownership passes to Clock here; raw is kept only to compare addresses.
    Clock::install(std::move(vc));
    EXPECT_EQ(&Clock::get(), raw);
    EXPECT_EQ(Clock::get().now(), 42);
    Clock::install(nullptr);
    EXPECT_NE(dynamic_cast<SystemClock*>(&Clock::get()), nullptr);
    // The two clocks are read at slightly different moments and may fall on either side of a
    // second, hence the margin.
    EXPECT_NEAR(static_cast<double>(Clock::get().now()), static_cast<double>(time(nullptr)), 2);
}

TEST(Random, Lcg48MatchesTheCLibraryBitForBit) {
    Random& r = Random::get();
    // A fixed seed would override the srand48 calls below, so it is lifted first.
    r.setFixedSeed(std::nullopt);
    // Negative seeds and seeds beyond 32 bits: srand48 keeps only the low 32 bits.
    const long seeds[] = {0, 1, 42, 1700000000, -1, 0x7FFFFFFF, 0x123456789AL, -987654321};
    for (long seed : seeds) {
        ::srand48(seed);
        r.srand48(seed);
        for (int i = 0; i < 2000; ++i) {
            // Every third draw is a double. Mixing the two kinds shows that they advance one
            // common state, as they do in the C library.
            if (i % 3 == 2) {
                ASSERT_EQ(r.drand48(), ::drand48()) << "seed " << seed << " draw " << i;
            } else {
                ASSERT_EQ(r.lrand48(), ::lrand48()) << "seed " << seed << " draw " << i;
            }
        }
    }
}

TEST(Random, FixedSeedPinsBothSources) {
    Random& r = Random::get();
    r.setFixedSeed(7);
    std::vector<uint32_t> sys;
    for (int i = 0; i < 16; ++i) sys.push_back(r.systemRandom());
    r.srand48(123456);  // ignored: the fixed seed wins
    long a = r.lrand48();
    r.setFixedSeed(7);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r.systemRandom(), sys[i]);
    // Seeding with another number changes nothing while 7 is pinned: the first draw is a again,
    // the value the C library gives for seed 7.
    r.srand48(999);
    EXPECT_EQ(r.lrand48(), a);
    ::srand48(7);
    EXPECT_EQ(a, ::lrand48());
    r.setFixedSeed(std::nullopt);
    r.srand48(999);
    ::srand48(999);
    EXPECT_EQ(r.lrand48(), ::lrand48());
}

TEST(Random, SystemUniformStaysInRangeWithoutBias) {
    Random& r = Random::get();
    r.seedSystem(2024);
    // A bound of 0 has no valid result and gives 0.
    EXPECT_EQ(r.systemUniform(0), 0u);
    EXPECT_EQ(r.systemUniform(1), 0u);
    for (uint32_t bound : {2u, 3u, 7u, 100u, 0x80000001u, 0xFFFFFFFFu})
        for (int i = 0; i < 2000; ++i) ASSERT_LT(r.systemUniform(bound), bound);
    // Bound 3 * 2^30: plain modulo would give the lowest third twice the weight of the top.
    const uint32_t bound = 3u << 30;
    int low = 0, high = 0;
    const int n = 60000;
    for (int i = 0; i < n; ++i) {
        uint32_t v = r.systemUniform(bound);
        if (v < (1u << 30)) ++low;
        if (v >= (2u << 30)) ++high;
    }
    // Each third should get about 20000 of the 60000 draws, give or take 1200. Plain modulo would
    // put about 30000 in the lowest third and 15000 in the top one, far outside the margin.
    EXPECT_NEAR(low, n / 3, n / 50);
    EXPECT_NEAR(high, n / 3, n / 50);
}

TEST(Random, SystemSourceIsReproducibleFromASeedAndSpreadsValues) {
    Random& r = Random::get();
    r.seedSystem(99);
    std::vector<uint32_t> first;
    for (int i = 0; i < 64; ++i) first.push_back(r.systemRandom());
    r.seedSystem(99);
    for (uint32_t v : first) EXPECT_EQ(r.systemRandom(), v);
    EXPECT_EQ(std::set<uint32_t>(first.begin(), first.end()).size(), first.size());
    r.seedSystem(100);
    EXPECT_NE(r.systemRandom(), first[0]);
}
