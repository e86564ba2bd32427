// Particle emitters on the virtual clock: emission over time, the cap, the end and auto-remove,
// what they draw, and refused values.
#include "SceneFixture.h"
#include "scene/ParticleSystem.h"

using namespace engine;

namespace {

class Particles : public scenetest::SceneTest {
protected:
    // Gives a valid base that the tests override key by key. A duration of -1 means emitting
    // forever, and an angle variance of 180 spreads the particles in all directions. No texture or
    // colour is set.
    static ValueMap dict(float maxParticles, float duration, float rate, float life) {
        ValueMap d;
        d["maxParticles"] = Value(static_cast<int>(maxParticles));
        d["duration"] = Value(static_cast<double>(duration));
        d["emissionRate"] = Value(static_cast<double>(rate));
        d["particleLifespan"] = Value(static_cast<double>(life));
        d["speed"] = Value(30.0);
        d["speedVariance"] = Value(10.0);
        d["angleVariance"] = Value(180.0);
        d["startParticleSize"] = Value(8.0);
        d["finishParticleSize"] = Value(2.0);
        return d;
    }
};

TEST_F(Particles, EmitsAtItsRateForItsDurationOnFixedFrames) {
    ParticleSystem* p = ParticleSystem::createWithDictionary(dict(100, 0.5f, 20, 10), "");
    ASSERT_NE(p, nullptr);
    scene->addChild(p);
    // Pairs of total frames and expected particles. At 60 frames a second a rate of 20 gives one
    // particle every 3 frames, so frame 15 has 5. The 0.5 s duration ends at frame 30 with 10, and
    // frame 60 adds none. Lifetimes of 10 s keep deaths out of the count.
    const std::pair<unsigned, size_t> checkpoints[] = {{3, 1}, {15, 5}, {30, 10}, {60, 10}};
    unsigned done = 0;
    for (auto [frame, count] : checkpoints) {
        // Checkpoints count from the start, so only the difference is run: 3, 12, 15, then 30
        // frames.
        frames(frame - done);
        done = frame;
        EXPECT_EQ(p->getParticleCount(), count) << "after frame " << frame;
    }
    EXPECT_FALSE(p->isActive());
    // A reset drops the living particles and restarts the duration, so the next 30 frames must
    // again give exactly 10.
    p->resetSystem();
    EXPECT_TRUE(p->isActive());
    EXPECT_EQ(p->getParticleCount(), 0u);
    frames(30);
    EXPECT_EQ(p->getParticleCount(), 10u);
}

TEST_F(Particles, TheCapHoldsAndEmissionWaitsWhileFull) {
    // A rate of 600 asks for 10 particles a frame, more than the cap of 7, so the system is full
    // almost at once.
    ParticleSystem* p = ParticleSystem::createWithDictionary(dict(7, -1, 600, 0.5f), "");
    scene->addChild(p);
    frames(10);
    EXPECT_EQ(p->getParticleCount(), 7u);
    // One second is twice the 0.5 s lifespan, so the first particles have died and been replaced
    // by the time of the check.
    frames(60);  // forever: refilled as they die
    EXPECT_EQ(p->getParticleCount(), 7u);
    EXPECT_TRUE(p->isActive());
    p->stopSystem();
    // Stopping ends emission but lets living particles finish. The youngest has 30 frames to live;
    // one more frame allows for rounding.
    frames(31);
    EXPECT_EQ(p->getParticleCount(), 0u);
    EXPECT_EQ(p->getParent(), scene);  // auto-remove is off
}

TEST_F(Particles, AutoRemoveLeavesTheParentWhenTheLastParticleDies) {
    ParticleSystem* p = ParticleSystem::createWithDictionary(dict(50, 0.25f, 40, 0.5f), "");
    p->setAutoRemoveOnFinish(true);
    // Watches the emitter without keeping it alive, so its release can be checked at the end.
    WeakPtr<ParticleSystem> weak(p);
    scene->addChild(p);
    frames(15);  // emission over; particles still alive
    EXPECT_FALSE(p->isActive());
    EXPECT_GT(p->getParticleCount(), 0u);
    EXPECT_EQ(p->getParent(), scene);
    // After 15 + 31 = 46 frames, about 0.77 s have passed, just beyond the last death at 0.75 s.
    frames(31);  // the last one, born at 0.25 s, dies by 0.75 s
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    // The emitter may outlive its removal from the scene until the next frame, so expiry is
    // checked only after one more. From here on p must not be used.
    frames(1);
    EXPECT_TRUE(weak.expired());
}

TEST_F(Particles, DrawsOneBatchOfQuadsWithItsBlendMode) {
    writePng("share/particle/star.png", 8, 8);
    ValueMap d = dict(20, -1, 60, 5);
    d["textureFileName"] = Value("star.png");  // a bare name next to the plist
    d["blendAdditive"] = Value(1);
    d["startColorRed"] = Value(1.0);
    d["startColorGreen"] = Value(0.5);
    d["startColorBlue"] = Value(0.0);
    d["startColorAlpha"] = Value(1.0);
    d["finishColorRed"] = Value(1.0);
    d["finishColorGreen"] = Value(0.5);
    d["finishColorBlue"] = Value(0.0);
    d["finishColorAlpha"] = Value(1.0);
    // With no speed and equal start and finish sizes, every particle stays at the emitter with a
    // side of 8 points, so the quad can be checked exactly whatever its age.
    d["speed"] = Value(0.0);
    d["speedVariance"] = Value(0.0);
    d["finishParticleSize"] = Value(8.0);
    ParticleSystem* p = ParticleSystem::createWithDictionary(d, "share/particle");
    ASSERT_NE(p, nullptr);
    p->setPosition(100, 200);
    scene->addChild(p);
    // At 60 particles a second this gives one per frame, 10 in all, below the cap of 20.
    frames(10);
    ASSERT_EQ(p->getParticleCount(), 10u);
    auto& r = draw();
    ASSERT_EQ(r.batches.size(), 1u);
    EXPECT_EQ(r.batches[0].blend, BlendMode::Additive);
    ASSERT_NE(r.batches[0].texture, nullptr);
    EXPECT_EQ(r.batches[0].texture->getName(), "share/particle/star.png");
    ASSERT_EQ(r.batches[0].quads.size(), 10u);
    const Quad& q = r.batches[0].quads[0];
    EXPECT_NEAR(q.tr.x - q.bl.x, 8, 1e-3);  // size 8 points, unrotated, at the emitter
    EXPECT_NEAR((q.tr.x + q.bl.x) / 2, 100, 1e-3);
    EXPECT_NEAR((q.tr.y + q.bl.y) / 2, 200, 1e-3);
    EXPECT_EQ(q.bl.r, 255);
    // Half intensity is 127.5 of 255 and must round up to 128. Start and finish colours are equal,
    // so age doesn't change it.
    EXPECT_EQ(q.bl.g, 128);
    EXPECT_EQ(q.bl.b, 0);
}

TEST_F(Particles, TheSameSeedGivesTheSameParticles) {
    ParticleSystem* a = ParticleSystem::createWithDictionary(dict(30, -1, 30, 5), "");
    ParticleSystem* b = ParticleSystem::createWithDictionary(dict(30, -1, 30, 5), "");
    // Both seeds are set before the first frame, so no particle has yet been born from another
    // random sequence.
    a->setRandomSeed(42);
    b->setRandomSeed(42);
    scene->addChild(a);
    scene->addChild(b);
    frames(20);
    auto& r = draw();
    ASSERT_EQ(r.batches.size(), 1u);  // both white: one batch
    const auto& q = r.batches[0].quads;
    ASSERT_EQ(q.size(), 20u);
    // Each emitter made 10 particles in 20 frames at 30 a second. The batch holds those of a
    // first, then those of b, so quad i is compared with quad i + 10.
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_FLOAT_EQ(q[i].bl.x, q[i + 10].bl.x);
        EXPECT_FLOAT_EQ(q[i].tr.y, q[i + 10].tr.y);
    }
    // Guards against a false pass: if all particles were alike, the comparison above would hold
    // without saying anything about the seed.
    EXPECT_NE(q[0].bl.x, q[1].bl.x);
}

TEST_F(Particles, BadValuesAreRefusedNamingFileAndKey) {
    struct Case {
        const char* key;
        // Each value replaces one key of an otherwise valid dictionary, so the single error must
        // come from that key. A duration of -2 is refused although -1 means forever, and the last
        // entry is a path that climbs out of its folder.
        Value value;
    } cases[] = {
        {"maxParticles", Value(-1)},
        {"maxParticles", Value(1000000)},
        {"emissionRate", Value(-5.0)},
        {"duration", Value(-2.0)},
        {"startColorRed", Value(1.5)},
        {"particleLifespan", Value("long")},
        {"textureFileName", Value("../../etc/passwd")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ValueMap d = dict(10, 1, 10, 1);
        d[c.key] = c.value;
        clearLog();
        EXPECT_EQ(ParticleSystem::createWithDictionary(d, ""), nullptr);
        EXPECT_EQ(errorsContaining(c.key), 1u);
        EXPECT_EQ(errors.size(), 1u);
    }
    // Through a file: the file is named, and unreadable plists are refused too.
    writeFile("share/particle/bad.plist", "<plist version=\"1.0\"><dict><key>emissionRate</key><real>-1</real></dict></plist>");
    // Cut off after a key, so this one fails as XML before any value is checked, whereas bad.plist
    // parses and fails on its negative rate.
    writeFile("share/particle/broken.plist", "<plist version=\"1.0\"><dict><key>emissionRate</key>");
    clearLog();
    EXPECT_EQ(ParticleSystem::create("share/particle/bad.plist"), nullptr);
    EXPECT_EQ(ParticleSystem::create("share/particle/broken.plist"), nullptr);
    // This file is never written; like the other two it must give a null pointer and one error
    // with its name.
    EXPECT_EQ(ParticleSystem::create("share/particle/none.plist"), nullptr);
    EXPECT_EQ(errorsContaining("bad.plist: emissionRate"), 1u);
    EXPECT_EQ(errorsContaining("broken.plist"), 1u);
    EXPECT_EQ(errorsContaining("none.plist"), 1u);
}

}  // namespace
