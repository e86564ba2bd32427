// Temporary: the title screen refers to the level map and settings dialog, which are still being
// written. Weak, so the real ones win as soon as they are in the game library.
#include "LevelLayer.h"
#include "PauseLayer.h"

__attribute__((weak)) LevelLayer* LevelLayer::getLayer() { return nullptr; }
__attribute__((weak)) PauseLayer* PauseLayer::getLayer() { return nullptr; }
