// A level at rest taken as plain data, and a new play scene started from it.
#include <cstdio>

#include "GameData.h"
#include "GameScene.h"
#include "GuideLayer.h"
#include "LevelSnapshot.h"
#include "action/ActionManager.h"
#include "scene/Scene.h"

using namespace engine;

namespace {
// Cell indices are column-major with nine cells to a column: idx 23 prints as "cell (2, 5)", since
// 23 / 9 is 2 and 23 % 9 is 5.
std::string cellText(const char* what, int idx) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "cell (%d, %d): %s", idx / 9, idx % 9, what);
    return buf;
}

// A piece counts as on the board when the grid holds that very piece at the piece's own
// coordinates. One that has left the grid gives -1 instead of the index it last had.
int cellOf(const GameScene& gs, Candy* piece) {
    return piece && gs.isCandyValid(piece) && gs.candyAt(piece->getX(), piece->getY()) == piece ? piece->getIdx() : -1;
}
}  // namespace

// Returns the first reason found, or an empty string when the level is at rest. takeSnapshot
// relies on that empty string, so a new kind of running state needs its own line here, or
// snapshots could be taken in the middle of it.
std::string GameScene::whyNotAtRest() const {
    if (!setupDone_) return setupError_.empty() ? "the level is not set up" : "the level was refused: " + setupError_;
    if (isFinished) return "the level is over";
    if (!isInputReady) return "the level's intro is still running";
    if (isBonusStarting || isBonusMode) return "the bonus phase is running";
    if (isSwapping) return "a swap is running";
    if (isPoping_) return "pieces are being cleared";
    if (isBoardBusy) return "the board is busy (the end of a turn or a shuffle)";
    if (activeProp != 0) return "a prop is waiting for its cell";
    // A guide layer that exists but is no longer active does not block a snapshot.
    if (auto* guide = dynamic_cast<GuideLayer*>(guideLayer.get()); guide && guide->isActive()) return "the tutorial is showing";
    if (!pendingRemoveCandies.empty()) return "pieces wait to be cleared";
    for (auto& w : movingCandies)
        if (w.get()) return "a piece is moving";
    for (int i = 0; i < kGridCells; ++i)
        if (Candy* c = candyGrid[i].get(); c && c->isMoving) return "a piece is moving";
    // The checks above look at flags and lists the scene keeps itself; this one asks the action
    // manager about finite actions anywhere under the scene, and so finds an animation that set
    // none of them.
    if (ActionManager::getInstance().runningFiniteActionsUnder(this) > 0) return "an animation is running";
    return "";
}

// Copies the fields without asking whether the board is at rest; takeSnapshot makes that check
// first.
void GameScene::captureState(LevelSnapshot& out) const {
    // Starting from a default snapshot matters because empty cells write no piece fields below and
    // the target and counter lists are appended to: a reused object would otherwise keep old
    // entries.
    out = LevelSnapshot{};
    out.level = stageInfo ? stageInfo->stageid : level;
    for (int i = 0; i < kGridCells; ++i) {
        LevelSnapshot::Cell& c = out.cells[static_cast<size_t>(i)];
        c.kind = cellKind[i];
        c.producer = producerMap[i];
        if (Candy* p = candyGrid[i].get()) {
            c.type = p->getType();
            c.state = p->getState();
            c.number = p->getNumber();
            c.countdown = p->countdown;
        }
    }
    for (auto& s : targetSlots)
        if (s) out.targets.push_back({s->type, s->count, s->goal});
    out.movesLeft = movesLeft;
    out.movesUsed = movesUsed;
    out.propsUsed = propsUsed;
    out.score = score;
    out.removedCount = removedCount;
    out.noSolutionCount = noSolutionCount;
    out.isLevelStarted = isLevelStarted;
    out.isPowerPopDone = isPowerPopDone;
    out.canUseBoostPlus5 = canUseBoostPlus5;
    out.canUseBoostShovel = canUseBoostShovel;
    out.canUseBoostShuffle = canUseBoostShuffle;
    out.canUseBoostWatering = canUseBoostWatering;
    // Pieces held by pointer are saved as cell indices, which startFrom can look up again among
    // the new scene's pieces.
    out.rabbitA = cellOf(*this, rabbitA.get());
    out.rabbitB = cellOf(*this, rabbitB.get());
    for (auto& w : numberedCandies) {
        int idx = cellOf(*this, w.get());
        // Pieces that are gone or off the grid are left out, so the list can be shorter than
        // numberedCandies.
        if (idx >= 0) out.numbered.push_back(idx);
    }
    out.random = Random::get().state();
}

// On refusal out is left untouched and error says why; on success error is empty, because it holds
// the empty answer of whyNotAtRest.
bool GameScene::takeSnapshot(LevelSnapshot& out, std::string& error) const {
    error = whyNotAtRest();
    if (!error.empty()) {
        error = "not at rest: " + error;
        return false;
    }
    captureState(out);
    return true;
}

// Works in one window of a scene's life: after setup has succeeded and before input is opened. It
// first validates the whole snapshot, then replaces the pieces, then the counters and flags, then
// refreshes the display, and last of all opens input and restores the random state.
bool GameScene::startFrom(const LevelSnapshot& s, std::string& error) {
    if (!setupDone_) {
        error = setupError_.empty() ? "the level is not set up" : setupError_;
        return false;
    }
    if (isInputReady) {
        error = "the level has already begun";
        return false;
    }
    const int id = stageInfo ? stageInfo->stageid : level;
    if (s.level != id) {
        error = "the snapshot is of level " + std::to_string(s.level) + ", not " + std::to_string(id);
        return false;
    }
    // Everything is checked before anything changes: a bad snapshot leaves the fresh level as it is.
    for (int i = 0; i < kGridCells; ++i) {
        const LevelSnapshot::Cell& c = s.cells[static_cast<size_t>(i)];
        // Cell kinds and producers are compared but not copied later, so the fresh level's own map
        // stays in force and has to be the one the snapshot was taken on.
        if (c.kind != cellKind[i] || c.producer != producerMap[i]) {
            error = cellText("the snapshot's board does not match the level's map", i);
            return false;
        }
        // Type 0 is an empty cell; its state, number and countdown are ignored.
        if (c.type == 0) continue;
        if (c.kind <= 0 || !isValidXY(i / 9, i % 9)) {
            error = cellText("a piece on a hole", i);
            return false;
        }
        if (c.type < 1 || c.type > 35 || c.number < 0) {
            error = cellText("not a piece the board knows", i);
            return false;
        }
    }
    // Targets are paired by position, so the sizes must agree before the loop below may index both
    // lists with the same i.
    if (s.targets.size() != targetSlots.size()) {
        error =
            "the snapshot has " + std::to_string(s.targets.size()) + " targets, the level " + std::to_string(targetSlots.size());
        return false;
    }
    for (size_t i = 0; i < s.targets.size(); ++i)
        if (!targetSlots[i] || s.targets[i].type != targetSlots[i]->type || s.targets[i].count < 0 || s.targets[i].goal < 0) {
            error = "target " + std::to_string(i + 1) + " does not match the level's";
            return false;
        }
    if (s.movesLeft < 0 || s.movesUsed < 0) {
        error = "a negative move count";
        return false;
    }
    // Type 0 accepts whatever piece is in the cell, another value demands that type. The range
    // test comes before the array access. For a rabbit, -1 means there was none on the board; 15
    // and 16 are the types the two rabbits must have.
    auto pieceCell = [&](int idx, int type) {
        return idx == -1 || (idx >= 0 && idx < kGridCells && (type == 0 || s.cells[static_cast<size_t>(idx)].type == type) &&
                             s.cells[static_cast<size_t>(idx)].type != 0);
    };
    if (!pieceCell(s.rabbitA, 15) || !pieceCell(s.rabbitB, 16)) {
        error = "a rabbit's cell holds no rabbit";
        return false;
    }
    for (int idx : s.numbered)
        if (!pieceCell(idx, 0)) {
            error = "a counter on a cell without a piece";
            return false;
        }
    const Random::State& r = s.random;
    // The OR is zero only if all four words are zero, so a single set bit is enough to pass.
    if ((r.system[0] | r.system[1] | r.system[2] | r.system[3]) == 0) {
        error = "the random state is empty";
        return false;
    }

    // The map's pieces make way for the snapshot's.
    for (int i = 0; i < kGridCells; ++i) {
        // Clearing the grid entry alone would not take the old piece off the screen, so it is
        // detached from its parent first.
        if (Candy* c = candyGrid[i].get()) c->removeFromParent();
        candyGrid[i] = nullptr;
    }
    // These lists and the two rabbit pointers refer to the pieces just removed, so they are
    // emptied before new pieces go in.
    numberedCandies.clear();
    movingCandies.clear();
    pendingRemoveCandies.clear();
    rabbitA = rabbitB = nullptr;
    for (int i = 0; i < kGridCells; ++i) {
        const LevelSnapshot::Cell& c = s.cells[static_cast<size_t>(i)];
        if (c.type == 0) continue;
        addCandy(i / 9, i % 9, c.type, c.state);
        // addCandy is given just type and state; number and countdown are set on the piece it left
        // in the grid.
        if (Candy* p = candyGrid[i].get()) {
            p->setNumber(c.number);
            p->countdown = c.countdown;
        }
    }
    // The rabbits are looked up by cell, so this has to follow the loop that fills the grid.
    if (s.rabbitA >= 0) rabbitA = candyGrid[s.rabbitA].get();
    if (s.rabbitB >= 0) rabbitB = candyGrid[s.rabbitB].get();
    for (int idx : s.numbered)
        if (Candy* p = candyGrid[idx].get()) numberedCandies.emplace_back(p);

    for (size_t i = 0; i < s.targets.size(); ++i) {
        // The slot's type is not written, as the check above found it equal.
        targetSlots[i]->count = s.targets[i].count;
        targetSlots[i]->goal = s.targets[i].goal;
    }
    movesLeft = s.movesLeft;
    movesUsed = s.movesUsed;
    propsUsed = s.propsUsed;
    removedCount = s.removedCount;
    noSolutionCount = s.noSolutionCount;
    isLevelStarted = s.isLevelStarted;
    isPowerPopDone = s.isPowerPopDone;
    canUseBoostPlus5 = s.canUseBoostPlus5;
    canUseBoostShovel = s.canUseBoostShovel;
    canUseBoostShuffle = s.canUseBoostShuffle;
    canUseBoostWatering = s.canUseBoostWatering;
    if (movesLabel) movesLabel->setString(std::to_string(movesLeft));
    if (movesLeft < 6) showStepHint();
    updatePropButtonsCoins();
    initTargetShow();
    updateTargetShow();
    // This must come after updateTargetShow, which ends in updateScore and recomputes score from
    // the targets; set any earlier, the saved value would be overwritten.
    score = s.score;

    // The level is under way: no intro, no tutorial; the hint shows as it did.
    isInputReady = true;
    findSolution();
    // Restored last, so that random draws made while the board was being built do not shift the
    // sequence the saved level goes on with.
    Random::get().setState(s.random);
    return true;
}

// Returns the new scene, or null with error filled in. The caller still has to show the scene;
// nothing here replaces the running one.
Scene* GameScene::sceneFrom(const LevelSnapshot& s, std::string& error) {
    GameData* data = GameData::getInstance();
    if (!data->getStageInfo(s.level)) {
        error = "level " + std::to_string(s.level) + " is not in the catalogue";
        return nullptr;
    }
    // Setting a level up draws its pieces at random: a refused snapshot leaves the generators,
    // and the current level, as they were.
    const Random::State before = Random::get().state();
    const int current = data->getCurrentLevel();
    if (current != s.level) data->setCurrentLevel(s.level);  // a store write: not on every copy
    Scene* scene = GameScene::scene();
    // The play layer is expected to be the scene's first child; with another node added in front
    // of it the cast fails and the snapshot is refused.
    auto* gs = scene->getChildren().empty() ? nullptr : dynamic_cast<GameScene*>(scene->getChildren().front());
    if (!gs) error = "the play scene could not be made";
    // startFrom writes its own reason into error, so the text above is set just for a failed cast.
    if (gs && gs->startFrom(s, error)) return scene;
    Random::get().setState(before);
    if (current != s.level) data->setCurrentLevel(current);
    return nullptr;
}
