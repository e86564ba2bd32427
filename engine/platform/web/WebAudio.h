#pragma once
// Web Audio: effects and music decoded by the browser from the content's sound files. Browsers
// start sound only after a touch; until then effects are dropped and music waits for it.
#include <memory>

#include "app/Audio.h"

namespace engine {

std::unique_ptr<AudioEngine> createWebAudioEngine();

}  // namespace engine
