#pragma once
// Particle effects of the play scene. Each file is read once and kept.
#include <string>

#include "scene/ParticleSystem.h"

// A new emitter from the file, or null when the file cannot be read (reported once).
engine::ParticleSystem* loadParticle(const std::string& file);
// Plays the effect once on parent at pos; it removes itself when finished.
void playParticleAt(engine::Node* parent, const std::string& file, const engine::Vec2& pos, int z = 0);
