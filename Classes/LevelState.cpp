/*
 * The new record is autoreleased, so a caller keeping it must retain it.
 */
#include "LevelState.h"

LevelState* LevelState::create() {
    auto* s = new LevelState();
    s->autorelease();
    return s;
}
