/*
 * Reads emitter settings from a plist dictionary, simulates the particles each frame and draws
 * them as quads. Both create functions go through initWithDictionary, which checks and stores the
 * settings before the emitter is handed out. Entering the stage schedules update, which emits
 * through addParticle, then ages and moves the particles that draw later reads from the same
 * vector. Once emission has stopped and that vector is empty, an emitter with auto-remove on takes
 * itself off its parent.
 */
#include "scene/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "io/FileUtils.h"
#include "io/Plist.h"
#include "scene/DrawUtil.h"

namespace engine {

namespace {

constexpr const char* kTimerKey = "particles";
constexpr float kPi = 3.14159265358979f;

// Keeps the trailing slash so a file name can be appended directly: "fx/fire.plist" gives "fx/",
// and "fire.plist" gives an empty string, which turns off the lookup beside the plist.
std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

ParticleSystem* ParticleSystem::create(const std::string& plistFile) {
    PlistResult pr = readPlistFile(plistFile);
    if (!pr.ok()) {
        ENGINE_LOGE("particle", "particle %s", pr.error.c_str());
        return nullptr;
    }
    if (pr.value.getType() != Value::Type::MAP) {
        ENGINE_LOGE("particle", "particle %s: the top level is not a dict", plistFile.c_str());
        return nullptr;
    }
    auto* p = new ParticleSystem();
    p->file_ = plistFile;
    if (!p->initWithDictionary(pr.value.asValueMap(), folderOf(plistFile))) {
        // Deleted directly because autorelease has not been called yet, so no pool holds a
        // reference to it.
        delete p;
        return nullptr;
    }
    p->autorelease();
    return p;
}

ParticleSystem* ParticleSystem::createWithDictionary(const ValueMap& dict, const std::string& baseDir) {
    auto* p = new ParticleSystem();
    p->file_ = "<dictionary>";
    std::string dir = baseDir;
    // initWithDictionary joins folder and name with no separator of its own, so "fx" must become
    // "fx/" here.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    if (!p->initWithDictionary(dict, dir)) {
        delete p;
        return nullptr;
    }
    p->autorelease();
    return p;
}

// Settings are written into the members as they are read, so after a false return the object is
// partly filled; both callers delete it.
bool ParticleSystem::initWithDictionary(const ValueMap& dict, const std::string& baseDir) {
    if (!Node::init()) return false;
    std::string fault;
    // A number in [lo, hi]; absent keys keep their default.
    auto num = [&](const char* key, float& out, float lo, float hi) {
        // The first fault is kept and later reads do nothing, so the log names the first bad key
        // in reading order.
        if (!fault.empty()) return;
        const Value& v = valueAt(dict, key);
        if (v.isNull()) return;
        Value::Type t = v.getType();
        if (t != Value::Type::INTEGER && t != Value::Type::REAL && t != Value::Type::BOOLEAN) {
            fault = std::string(key) + " is not a number";
            return;
        }
        double d = v.asDouble();
        // NaN compares false with both bounds, so the range tests alone would let it through.
        if (!std::isfinite(d) || d < lo || d > hi) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "%s = %g out of range %g..%g", key, d, double(lo), double(hi));
            fault = buf;
            return;
        }
        out = static_cast<float>(d);
    };
    float maxP = static_cast<float>(maxParticles_);
    num("maxParticles", maxP, 0, 10000);
    num("duration", duration_, -1, 86400);
    // The range check above admits fractions such as -0.5; only exactly -1 may stand for forever.
    if (fault.empty() && duration_ < 0 && duration_ != -1) fault = "duration must be -1 (forever) or at least 0";
    num("particleLifespan", life_, 0, 3600);
    num("particleLifespanVariance", lifeVar_, 0, 3600);
    // The range below starts at 0, so a rate still at -1 afterwards means the key was absent.
    float rate = -1;
    num("emissionRate", rate, 0, 100000);
    num("angle", angle_, -36000, 36000);
    num("angleVariance", angleVar_, 0, 36000);
    num("speed", speed_, -100000, 100000);
    num("speedVariance", speedVar_, 0, 100000);
    num("gravityx", gravity_.x, -1e6f, 1e6f);
    num("gravityy", gravity_.y, -1e6f, 1e6f);
    num("sourcePositionVariancex", posVar_.x, 0, 100000);
    num("sourcePositionVariancey", posVar_.y, 0, 100000);
    num("startParticleSize", startSize_, 0, 10000);
    num("startParticleSizeVariance", startSizeVar_, 0, 10000);
    // Any negative value, including the default -1, makes a particle keep its start size; see
    // addParticle.
    num("finishParticleSize", endSize_, -1, 10000);
    num("finishParticleSizeVariance", endSizeVar_, 0, 10000);
    num("rotationStart", rotStart_, -36000, 36000);
    num("rotationStartVariance", rotStartVar_, 0, 36000);
    num("rotationEnd", rotEnd_, -36000, 36000);
    num("rotationEndVariance", rotEndVar_, 0, 36000);
    num("startColorRed", startColor_.r, 0, 1);
    num("startColorGreen", startColor_.g, 0, 1);
    num("startColorBlue", startColor_.b, 0, 1);
    num("startColorAlpha", startColor_.a, 0, 1);
    num("startColorVarianceRed", startColorVar_.r, 0, 1);
    num("startColorVarianceGreen", startColorVar_.g, 0, 1);
    num("startColorVarianceBlue", startColorVar_.b, 0, 1);
    num("startColorVarianceAlpha", startColorVar_.a, 0, 1);
    num("finishColorRed", endColor_.r, 0, 1);
    num("finishColorGreen", endColor_.g, 0, 1);
    num("finishColorBlue", endColor_.b, 0, 1);
    num("finishColorAlpha", endColor_.a, 0, 1);
    num("finishColorVarianceRed", endColorVar_.r, 0, 1);
    num("finishColorVarianceGreen", endColorVar_.g, 0, 1);
    num("finishColorVarianceBlue", endColorVar_.b, 0, 1);
    num("finishColorVarianceAlpha", endColorVar_.a, 0, 1);
    float additive = additive_ ? 1 : 0;
    num("blendAdditive", additive, 0, 1);
    if (!fault.empty()) {
        ENGINE_LOGE("particle", "particle %s: %s", file_.c_str(), fault.c_str());
        return false;
    }
    maxParticles_ = static_cast<unsigned>(maxP);
    additive_ = additive != 0;
    // Needs maxParticles_ already updated above. With no rate given, 200 particles living 4
    // seconds give 50 per second, which keeps the emitter about full. A lifespan of 0 gives rate 0
    // instead of a division by zero.
    emissionRate_ = rate >= 0 ? rate : (life_ > 0 ? static_cast<float>(maxParticles_) / life_ : 0);

    const Value& texV = valueAt(dict, "textureFileName");
    std::string tex = texV.asString();
    if (tex.empty()) {
        drawWhite_ = true;
    } else if (tex[0] == '/' || !FileUtils::isSafeRelativeName(tex)) {
        ENGINE_LOGE("particle", "particle %s: textureFileName \"%s\" is not a name inside the content", file_.c_str(),
                    tex.c_str());
        return false;
    } else {
        // Names are content names; a bare name may also sit next to the plist.
        FileUtils& fu = FileUtils::getInstance();
        // The content name wins; the plist's folder is tried only when that file does not exist.
        if (!fu.isFileExist(tex) && !baseDir.empty() && fu.isFileExist(baseDir + tex)) tex = baseDir + tex;
        texture_ = TextureCache::getInstance().addImage(tex);
    }
    // Only the initial allocation is capped; the vector still grows up to maxParticles_ when
    // needed.
    particles_.reserve(std::min(maxParticles_, 1024u));
    static uint64_t instances = 0;
    // Mixes in a per-instance number so that emitters made from the same plist do not move in
    // step. A later setRandomSeed replaces this state.
    rng_ ^= (++instances) * 0xD1B54A32D192ED03ULL;
    if (!rng_) rng_ = 1;
    return true;
}

// A xorshift step followed by a multiplication. The state must never be 0, since the shifts would
// keep it 0 for good. The top 24 bits fit a float exactly and scale to 0 up to just under 1, then
// to -1 up to just under 1.
float ParticleSystem::random11() {
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    uint64_t r = rng_ * 2685821657736338717ULL;
    return static_cast<float>(r >> 40) / static_cast<float>(1 << 24) * 2.f - 1.f;
}

void ParticleSystem::addParticle() {
    Particle p{};
    p.life = std::max(0.f, life_ + lifeVar_ * random11());
    // Everything below divides by life. The caller still counts this particle as emitted, so its
    // loop ends even if no particle is ever added.
    if (p.life <= 0) return;
    p.pos = Vec2(posVar_.x * random11(), posVar_.y * random11());
    float a = (angle_ + angleVar_ * random11()) * kPi / 180.f;
    float speed = speed_ + speedVar_ * random11();
    p.dir = Vec2(std::cos(a) * speed, std::sin(a) * speed);
    float start = std::max(0.f, startSize_ + startSizeVar_ * random11());
    float end = endSize_ < 0 ? start : std::max(0.f, endSize_ + endSizeVar_ * random11());
    p.size = start;
    // Changes are stored per second: from size 8 to 2 over a life of 2 seconds is -3. Rotation and
    // colour work the same way.
    p.deltaSize = (end - start) / p.life;
    float r0 = rotStart_ + rotStartVar_ * random11();
    float r1 = rotEnd_ + rotEndVar_ * random11();
    p.rotation = r0;
    p.deltaRotation = (r1 - r0) / p.life;
    Color4F s(clamp01(startColor_.r + startColorVar_.r * random11()), clamp01(startColor_.g + startColorVar_.g * random11()),
              clamp01(startColor_.b + startColorVar_.b * random11()), clamp01(startColor_.a + startColorVar_.a * random11()));
    Color4F e(clamp01(endColor_.r + endColorVar_.r * random11()), clamp01(endColor_.g + endColorVar_.g * random11()),
              clamp01(endColor_.b + endColorVar_.b * random11()), clamp01(endColor_.a + endColorVar_.a * random11()));
    p.color = s;
    p.deltaColor = Color4F((e.r - s.r) / p.life, (e.g - s.g) / p.life, (e.b - s.b) / p.life, (e.a - s.a) / p.life);
    particles_.push_back(p);
}

// Starts emission afresh and drops live particles at once, but leaves the random state alone, so
// the next run differs from the last.
void ParticleSystem::resetSystem() {
    active_ = true;
    elapsed_ = 0;
    emitCounter_ = 0;
    particles_.clear();
}

void ParticleSystem::stopSystem() {
    active_ = false;
    emitCounter_ = 0;
}

void ParticleSystem::onEnter() {
    Node::onEnter();
    // Interval 0 means every frame. Entering again reuses the key, which replaces the old timer
    // instead of adding a second one.
    schedule([this](float dt) { update(dt); }, 0, kTimerKey);
}

void ParticleSystem::onExit() { Node::onExit(); }

void ParticleSystem::update(float dt) {
    // Written as a negation so that NaN is rejected along with zero and negative steps.
    if (!(dt > 0) || !std::isfinite(dt)) return;
    if (active_ && emissionRate_ > 0) {
        // The counter is in particles; while full it waits, as a fountain does.
        if (particles_.size() < maxParticles_) emitCounter_ += dt * emissionRate_;
        // At 100 per second, a step of 0.025 adds 2.5: two particles leave and 0.5 carries over.
        // The small tolerance stops rounding in the sums from delaying a particle by a frame.
        while (particles_.size() < maxParticles_ && emitCounter_ >= 1 - 1e-4f) {
            addParticle();
            emitCounter_ -= 1;
        }
    }
    if (active_) {
        elapsed_ += dt;
        // Checked after emission, so even a duration of 0 emits for one step. A negative duration
        // never ends by itself.
        if (duration_ >= 0 && elapsed_ >= duration_ - 1e-5f) stopSystem();
    }
    for (size_t i = 0; i < particles_.size();) {
        Particle& p = particles_[i];
        p.life -= dt;
        if (p.life > 0) {
            // Velocity changes before position, so the new speed already counts in this step: from
            // rest with gravity -100 and dt 0.1, the speed becomes -10 and the move is -1.
            p.dir += gravity_ * dt;
            p.pos += p.dir * dt;
            p.size = std::max(0.f, p.size + p.deltaSize * dt);
            p.rotation += p.deltaRotation * dt;
            p.color.r += p.deltaColor.r * dt;
            p.color.g += p.deltaColor.g * dt;
            p.color.b += p.deltaColor.b * dt;
            p.color.a += p.deltaColor.a * dt;
            ++i;
        } else {
            // The last particle fills the gap, avoiding a shift of the rest. The index stays put
            // so the moved one is also aged this frame; the order of particles, and so of drawing,
            // is not kept.
            particles_[i] = particles_.back();
            particles_.pop_back();
        }
    }
    if (!active_ && particles_.empty() && autoRemove_ && getParent()) {
        unschedule(kTimerKey);
        // Kept alive to the end of the frame: this runs inside its own timer.
        retain();
        autorelease();
        removeFromParent();
    }
}

void ParticleSystem::draw(Renderer& renderer, const AffineTransform& transform) {
    // A named picture that failed to load leaves texture_ null with drawWhite_ false, so nothing
    // is drawn although the simulation goes on.
    if (particles_.empty() || (!texture_ && !drawWhite_)) return;
    // Shared by the emitters drawn on a thread to reuse its memory, hence the clear before each
    // use.
    static thread_local std::vector<Quad> quads;
    quads.clear();
    for (const Particle& p : particles_) {
        const float h = p.size / 2;
        // The corner formula turns counter-clockwise, so the sign is flipped. At 90 degrees c is 0
        // and s is -1, which sends the top right corner (h, h) to (h, -h).
        const float rad = -p.rotation * kPi / 180.f;  // clockwise
        const float c = std::cos(rad), s = std::sin(rad);
        auto corner = [&](Vertex& v, float x, float y, float u, float w) {
            detail::setVertex(v, transform, p.pos.x + x * c - y * s, p.pos.y + x * s + y * c, u, w);
        };
        Quad q{};
        // The second texture coordinate runs downwards, so the bottom corners take 1 and the top
        // ones 0.
        corner(q.bl, -h, -h, 0, 1);
        corner(q.br, h, -h, 1, 1);
        corner(q.tl, -h, h, 0, 0);
        corner(q.tr, h, h, 1, 0);
        detail::setColor(q, detail::premultiplied(p.color, displayedOpacity_));
        quads.push_back(q);
    }
    renderer.drawQuads(texture_.get(), additive_ ? BlendMode::Additive : BlendMode::Normal, quads.data(), quads.size());
}

}  // namespace engine
