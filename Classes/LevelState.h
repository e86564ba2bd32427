#pragma once
// A level's progress as the out-of-moves and quit dialogs read it. The play scene refreshes
// the one record it keeps each time it hands it out.
#include <vector>

#include "SlotItem.h"
#include "base/Ref.h"

class LevelState : public engine::Ref {
public:
    static LevelState* create();

    int score = 0;
    int passScore = 0;
    int removedCount = 0;
    const std::vector<engine::RefPtr<SlotItem>>* targets = nullptr;  // the scene's, not owned
    bool canUseBoostPlus5 = false;

protected:
    LevelState() = default;
};
