#pragma once
// Particle effects and banners of the play scene. Each effect file is read once and kept.
#include <functional>
#include <string>

#include "action/Action.h"
#include "scene/ParticleSystem.h"
#include "scene/Sprite.h"

// A new emitter from the file, or null when the file cannot be read (reported once).
engine::ParticleSystem* loadParticle(const std::string& file);
// Plays the effect once on parent at pos; it removes itself when finished.
void playParticleAt(engine::Node* parent, const std::string& file, const engine::Vec2& pos, int z = 0);

// A banner: the picture frame (an empty sprite without it) with `words` (the player's language)
// written across its plate, so one picture serves every language.
engine::Sprite* makeBanner(const char* frame, const std::string& words);

// A flight between two points of the screen worked out from its size on every frame, so a
// banner flying while the window changes shape keeps to the new screen's middle and edges.
class ScreenFlight : public engine::ActionInterval {
public:
    using Point = std::function<engine::Vec2(const engine::Size& screen)>;
    static ScreenFlight* create(float duration, Point from, Point to);
    ScreenFlight* clone() const override;
    void update(float t) override;

private:
    Point from_, to_;
};
// The banner points: the screen's middle, and just above its top edge (`clear` points higher).
ScreenFlight::Point screenMiddle();
ScreenFlight::Point aboveTheScreen(float clear);
