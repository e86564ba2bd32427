#pragma once
// The rules a level record must keep. The game's catalogue reader and the content linter both
// judge records by these, so content the linter passes is content the game plays, and an
// overlay the game would refuse is one the linter refuses too.
#include <string>
#include <vector>

#include "StageInfo.h"

struct StageFault {
    std::string field;  // the record's field at fault: "move", "target", ...
    std::string what;   // the whole message, starting with the field ("field \"move\" is 0; ...")
    // False for a record the game can play but a designer should not ship (the linter reports
    // it; the reader accepts it).
    bool refused = true;
};

constexpr int kMaxStageMoves = 999;
constexpr int kMaxStarThreshold = 1000000;  // far above any score, far below overflow
constexpr int kMaxGoalCount = 9999;
constexpr int kMaxShownGoals = 4;

// Piece types a goal can count (collected or cleared pieces, fruit); other numbers never move
// a goal, so the level could never be won.
bool isGoalPieceType(int type);

// Every fault of the record at `position` (0 is the placeholder: only its number and its star
// order are checked), in field order.
std::vector<StageFault> checkStageRecord(const StageInfo& record, int position);
