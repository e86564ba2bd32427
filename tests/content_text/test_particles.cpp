// The particle effects the game plays: they parse, carry every key the emitter reads, and
// describe something that can actually be seen and ends when it should.
#include <gtest/gtest.h>

#include <filesystem>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "plist_util.h"

namespace {

struct Effect {
    const char* file;
    bool forever;  // stays for the rest of the level; the others remove themselves when done
};
const Effect kEffects[] = {
    {"share/particle/bzbase.plist", false},       // every cleared cell
    {"share/particle/addone.plist", false},       // +1 on grass
    {"share/particle/shanliang.plist", false},    // a star appearing in the win dialog
    {"share/particle/shengyukuang.plist", true},  // around the moves counter
    {"share/particle/twinkle2.plist", true},      // along the board's edge in the bonus phase
};

const char* kNumberKeys[] = {
    "maxParticles",
    "duration",
    "emissionRate",
    "particleLifespan",
    "particleLifespanVariance",
    "angle",
    "angleVariance",
    "speed",
    "speedVariance",
    "gravityx",
    "gravityy",
    "sourcePositionVariancex",
    "sourcePositionVariancey",
    "startParticleSize",
    "startParticleSizeVariance",
    "finishParticleSize",
    "startColorRed",
    "startColorGreen",
    "startColorBlue",
    "startColorAlpha",
    "startColorVarianceRed",
    "startColorVarianceGreen",
    "startColorVarianceBlue",
    "startColorVarianceAlpha",
    "finishColorRed",
    "finishColorGreen",
    "finishColorBlue",
    "finishColorAlpha",
    "rotationStart",
    "rotationEnd",
    "blendAdditive",
};

}  // namespace

TEST(Particles, EveryEffectIsComplete) {
    for (const Effect& e : kEffects) {
        SCOPED_TRACE(e.file);
        PNode p;
        std::string err;
        ASSERT_TRUE(loadPlist(std::string(SPROUTLE_SOURCE_CONTENT) + "/" + e.file, p, err)) << err;
        ASSERT_EQ(p.kind, PNode::Dict);
        for (const char* k : kNumberKeys) {
            ASSERT_TRUE(p.dict.count(k)) << "missing " << k;
            EXPECT_TRUE(p.dict[k].isNumber()) << k << " is not a number";
        }
        ASSERT_TRUE(p.dict.count("textureFileName"));
        EXPECT_EQ(p.dict["textureFileName"].kind, PNode::String);
    }
}

TEST(Particles, RangesMakeAVisibleEffectThatEndsWhenItShould) {
    for (const Effect& e : kEffects) {
        SCOPED_TRACE(e.file);
        PNode p;
        std::string err;
        ASSERT_TRUE(loadPlist(std::string(SPROUTLE_SOURCE_CONTENT) + "/" + e.file, p, err)) << err;
        auto v = [&](const char* k) { return p.dict.count(k) ? p.dict[k].number : -12345.0; };
        EXPECT_GE(v("maxParticles"), 1);
        EXPECT_LE(v("maxParticles"), 200);  // twinkle2 runs dozens of emitters at once
        EXPECT_GT(v("emissionRate"), 0);
        if (e.forever) {
            EXPECT_EQ(v("duration"), -1);
        } else {
            EXPECT_GT(v("duration"), 0);
            EXPECT_LE(v("duration"), 2);
            EXPECT_GE(v("emissionRate") * v("duration"), 1) << "a burst that emits nothing";
            // The dialog or cell is gone soon after; so must the last particle be.
            EXPECT_LE(v("duration") + v("particleLifespan") + v("particleLifespanVariance"), 2.5);
        }
        EXPECT_GT(v("particleLifespan") - v("particleLifespanVariance"), 0) << "particles with no life";
        EXPECT_GT(v("startParticleSize") - v("startParticleSizeVariance"), 0);
        EXPECT_GE(v("finishParticleSize"), 0);
        EXPECT_LE(v("startParticleSize") + v("startParticleSizeVariance"), 64);
        for (const char* k : kNumberKeys) {
            std::string key = k;
            if (key.find("Color") != std::string::npos) {
                EXPECT_GE(v(k), 0) << k;
                EXPECT_LE(v(k), 1) << k;
            }
        }
        EXPECT_GT(v("startColorAlpha"), 0.3) << "starts invisible";
        EXPECT_TRUE(v("blendAdditive") == 0 || v("blendAdditive") == 1);
        EXPECT_GE(v("speed") - v("speedVariance"), 0);
        EXPECT_LE(std::abs(v("gravityx")) + std::abs(v("gravityy")), 500);
    }
}

TEST(Particles, TexturesAreMadeByTheBuild) {
    for (const Effect& e : kEffects) {
        PNode p;
        std::string err;
        ASSERT_TRUE(loadPlist(std::string(SPROUTLE_SOURCE_CONTENT) + "/" + e.file, p, err)) << err;
        std::string tex = p.dict["textureFileName"].text;
        std::string path = std::string(SPROUTLE_BUILT_CONTENT) + "/" + tex;
        int w = 0, h = 0, n = 0;
        unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
        ASSERT_NE(px, nullptr) << e.file << ": " << tex << " is missing or unreadable";
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 32);
        // White (the emitter tints it), opaque in the middle, clear at the corners.
        const unsigned char* mid = px + (16 * w + 16) * 4;
        EXPECT_EQ(mid[0], 255);
        EXPECT_GT(mid[3], 200) << tex;
        EXPECT_EQ(px[3], 0) << tex;
        EXPECT_EQ(px[(w * h - 1) * 4 + 3], 0) << tex;
        stbi_image_free(px);
    }
}
