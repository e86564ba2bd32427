#pragma once
// A particle emitter described by a plist (keys: maxParticles, duration (-1 forever),
// emissionRate, particleLifespan(+Variance), angle(+Variance), speed(+Variance), gravityx/y,
// sourcePositionVariancex/y, startParticleSize(+Variance), finishParticleSize,
// startColor*/finishColor* (+Variance), rotationStart/End, textureFileName, blendAdditive).
// Its random draws use a generator of its own so they never disturb the game's sequences.
//
// Particles live in the emitter's own coordinates (moving the emitter moves them). Sizes are
// in points, angles in degrees counter-clockwise from +x, rotation clockwise. Without an
// emissionRate it emits maxParticles per lifespan. It updates every frame while on the stage;
// emission stops once duration has passed, and with auto-remove on the emitter leaves its
// parent when no particle is alive any more. Without a textureFileName particles are white
// squares; a named picture that is missing is reported and the particles draw as nothing.
// Values out of range (negative counts, colours outside 0..1, NaN) make create fail with one
// line naming the file and the key.
#include <string>
#include <vector>

#include "base/Value.h"
#include "scene/Node.h"
#include "scene/Sprite.h"

namespace engine {

class ParticleSystem : public Node {
public:
    static ParticleSystem* create(const std::string& plistFile);  // null (logged) when unreadable
    static ParticleSystem* createWithDictionary(const ValueMap& dict, const std::string& baseDir);
    const char* getClassName() const override { return "ParticleSystem"; }
    void setAutoRemoveOnFinish(bool on) { autoRemove_ = on; }
    bool isAutoRemoveOnFinish() const { return autoRemove_; }
    void resetSystem();
    void stopSystem();  // stops emitting; live particles finish
    bool isActive() const { return active_; }
    size_t getParticleCount() const { return particles_.size(); }
    float getDuration() const { return duration_; }
    void setDuration(float d) { duration_ = d; }
    void onEnter() override;
    void onExit() override;
    void update(float dt);
    void draw(Renderer& renderer, const AffineTransform& transform) override;

    // The same particles on every run: the generator is seeded from this.
    void setRandomSeed(uint64_t seed) { rng_ = seed ? seed : 1; }

private:
    struct Particle {
        Vec2 pos, dir;
        float life, size, deltaSize, rotation, deltaRotation;
        Color4F color, deltaColor;
    };
    bool initWithDictionary(const ValueMap& dict, const std::string& baseDir);
    void addParticle();
    float random11();   // uniform in [-1, 1]
    std::string file_;  // for messages
    std::vector<Particle> particles_;
    RefPtr<Texture2D> texture_;
    bool additive_ = false;
    bool autoRemove_ = false;
    bool active_ = true;
    float elapsed_ = 0, emitCounter_ = 0;
    float duration_ = -1, emissionRate_ = 10, life_ = 1, lifeVar_ = 0, angle_ = 90, angleVar_ = 0;
    float speed_ = 0, speedVar_ = 0, startSize_ = 8, startSizeVar_ = 0, endSize_ = -1;
    float rotStart_ = 0, rotEnd_ = 0, rotStartVar_ = 0, rotEndVar_ = 0, endSizeVar_ = 0;
    bool drawWhite_ = false;  // no texture named: white squares
    Vec2 gravity_, posVar_;
    Color4F startColor_, startColorVar_{0, 0, 0, 0}, endColor_, endColorVar_{0, 0, 0, 0};
    unsigned maxParticles_ = 100;
    uint64_t rng_ = 0x9E3779B97F4A7C15ULL;
};

}  // namespace engine
