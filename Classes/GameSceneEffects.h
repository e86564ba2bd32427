#pragma once
// Particle effects and banners of the play scene. Each effect file is read once and kept.
#include <string>

#include "scene/ParticleSystem.h"
#include "scene/Sprite.h"

// A new emitter from the file, or null when the file cannot be read (reported once).
engine::ParticleSystem* loadParticle(const std::string& file);
// Plays the effect once on parent at pos; it removes itself when finished.
void playParticleAt(engine::Node* parent, const std::string& file, const engine::Vec2& pos, int z = 0);

// A banner: the picture frame (an empty sprite without it) with `words` (the player's language)
// written across its plate, so one picture serves every language.
engine::Sprite* makeBanner(const char* frame, const std::string& words);
