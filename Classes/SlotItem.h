#pragma once
// One target of a level: the piece type to collect, how many so far and how many are required.
#include "base/Ref.h"

class SlotItem : public engine::Ref {
public:
    static SlotItem* create(int type, int count, int goal);

    int type = 0;
    int count = 0;  // may pass the goal
    int goal = 0;

protected:
    SlotItem() = default;
};
