#pragma once
// Sound through SDL2_mixer. Without an audio device the game runs silent (said once in the log).
#include <memory>

#include "app/Audio.h"

namespace engine {

std::unique_ptr<AudioEngine> createSdlAudioEngine();

}  // namespace engine
