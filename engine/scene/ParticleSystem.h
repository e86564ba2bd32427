#pragma once
// A particle emitter described by a plist (keys: maxParticles, duration (-1 forever),
// emissionRate, particleLifespan(+Variance), angle(+Variance), speed(+Variance), gravityx/y,
// sourcePositionVariancex/y, startParticleSize(+Variance), finishParticleSize,
// startColor*/finishColor* (+Variance), rotationStart/End, textureFileName, blendAdditive).
// Its random draws use a generator of its own so they never disturb the game's sequences.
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

private:
    struct Particle {
        Vec2 pos, dir;
        float life, size, deltaSize, rotation, deltaRotation;
        Color4F color, deltaColor;
    };
    bool initWithDictionary(const ValueMap& dict, const std::string& baseDir);
    std::vector<Particle> particles_;
    RefPtr<Texture2D> texture_;
    bool additive_ = false;
    bool autoRemove_ = false;
    bool active_ = true;
    float elapsed_ = 0, emitCounter_ = 0;
    float duration_ = -1, emissionRate_ = 10, life_ = 1, lifeVar_ = 0, angle_ = 90, angleVar_ = 0;
    float speed_ = 0, speedVar_ = 0, startSize_ = 8, startSizeVar_ = 0, endSize_ = -1;
    float rotStart_ = 0, rotEnd_ = 0;
    Vec2 gravity_, posVar_;
    Color4F startColor_, startColorVar_{0, 0, 0, 0}, endColor_, endColorVar_{0, 0, 0, 0};
    unsigned maxParticles_ = 100;
    uint64_t rng_ = 0x9E3779B97F4A7C15ULL;
};

}  // namespace engine
