// Touch input on the board and the swap of two neighbouring pieces.
#include <cstdio>

#include "Analytics.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "GameScene.h"

using namespace engine;

namespace {
// The comparisons with it are strict: a drag of exactly 40 does not swap yet.
constexpr float kDragThreshold = 40;
constexpr float kSwapTime = 0.25f;

FiniteTimeAction* squash() { return Sequence::create(ScaleTo::create(0.2f, 1.1f, 0.9f), ScaleTo::create(0.2f, 1.0f)); }
}  // namespace

// Drops the earlier selection before looking at the new cell, so a touch on a hole or outside the
// board cannot leave an old piece to be dragged. With a prop armed the touch uses the prop;
// otherwise it selects the piece for onTouchMoved.
bool GameScene::onTouchBegan(Touch* touch, Event*) {
    if (!canHandleUserGameEvent()) return false;
    int x = 0, y = 0;
    bool onBoard = touchToCell(touch->getLocation(), x, y);
    selectedCandy = nullptr;
    Candy* piece = onBoard ? candyAt(x, y) : nullptr;
    if (!onBoard || !isCandyValid(piece)) return true;
    selectedCandy = piece;

    // Prop 1 clears the single touched piece and uses no move, as removeStep is not called.
    // activeProp is left set on purpose of the turn's end: onMatchTurnFinish reads it to skip the
    // rabbits, the pig and the grass, then clears it. A piece that cannot be matched costs nothing
    // and leaves the prop armed.
    if (activeProp == 1) {
        if (piece->isCanMatchType()) {
            if (effectLayer) effectLayer->removeAllChildren();
            cancelPromptCandys();
            removeCandy(x, y, true);
            checkBoardFillProcess(0);
            selectedCandy = nullptr;
            updatePropButtonEnable(1, true);
            TDCCItem::onUse("hammer", 1);
            playEffect("sounds/prop_shovel.wav");
        } else {
            playEffect("sounds/wrong.wav");
        }
        return true;
    }
    if (activeProp == 2) {
        if (piece->isBasicType()) {
            if (effectLayer) effectLayer->removeAllChildren();
            cancelPromptCandys();
            // The colour is copied before the loop because the touched piece is itself among those
            // removed.
            int colour = piece->getType();
            for (int cx = 0; cx < kCols; ++cx)
                for (int cy = 0; cy < kRows; ++cy) {
                    Candy* c = candyAt(cx, cy);
                    if (isCandyValid(c) && c->getType() == colour) removeCandy(cx, cy, true);
                }
            checkBoardFillProcess(0);
            selectedCandy = nullptr;
            updatePropButtonEnable(3, true);
            TDCCItem::onUse("fruit", 1);
            playEffect("sounds/prop_water.wav");
        } else {
            playEffect("sounds/wrong.wav");
        }
        return true;
    }
    if (piece->isCanMatchType()) piece->runAction(squash());
    return true;
}

// The distance is measured from where the touch began, so a slow drag adds up over many events
// until it passes the threshold.
void GameScene::onTouchMoved(Touch* touch, Event*) {
    Candy* selected = selectedCandy.get();
    if (!canHandleUserGameEvent() || !isCandyValid(selected) || selected->isMoving || !selected->canMove()) return;
    Vec2 d = touch->getLocation() - touch->getStartLocation();
    int dx = 0, dy = 0;
    // Horizontal is tested first: a drag of (50, -60) swaps to the right although it went further
    // down.
    if (d.x > kDragThreshold) dx = 1;
    else if (d.x < -kDragThreshold) dx = -1;
    else if (d.y > kDragThreshold) dy = 1;
    else if (d.y < -kDragThreshold) dy = -1;
    else return;
    int tx = selected->getX() + dx, ty = selected->getY() + dy;
    Candy* target = candyAt(tx, ty);
    if (!isValidXY(tx, ty) || !target) return;
    swapCandy(selected, target, false);
    // Dropping the selection limits a touch to one swap attempt, even while the finger keeps
    // moving.
    selectedCandy = nullptr;
}

void GameScene::onTouchEnded(Touch*, Event*) { selectedCandy = nullptr; }
void GameScene::onTouchCancelled(Touch*, Event*) { selectedCandy = nullptr; }

// The grid and the coordinates change at once and the sprites follow over kSwapTime, so onSwapEnd
// can look for matches in the new layout. isRecover marks the swap back after a failed match and
// selects which handler runs at the end.
void GameScene::swapCandy(Candy* a, Candy* b, bool isRecover) {
    if (!isCandyValid(a) || !isCandyValid(b) || !a->canMove() || !b->canMove()) return;
    isSwapping = true;
    cancelPromptCandys();

    a->isMoving = 1;
    b->isMoving = 1;
    // a's cell is saved before it is overwritten: with a at (2, 3) and b at (3, 3), a takes (3, 3)
    // and b then gets the saved (2, 3).
    int ax = a->getX(), ay = a->getY();
    a->setPosXY(b->getX(), b->getY());
    b->setPosXY(ax, ay);
    setCandyAt(a->getX(), a->getY(), a);
    setCandyAt(b->getX(), b->getY(), b);

    Vec2 aPos = a->getPosition(), bPos = b->getPosition();
    b->runAction(MoveTo::create(kSwapTime, aPos));
    // The callback holds weak pointers, so a piece that goes away during the move reaches the
    // handler as null instead of dangling. One callback on a serves both, since the two moves last
    // equally long.
    WeakPtr<Candy> wa(a), wb(b);
    a->runAction(Sequence::create(MoveTo::create(kSwapTime, bPos), CallFunc::create([this, wa, wb, isRecover] {
                                      if (isRecover) onSwapRecoverEnd(wa.get(), wb.get());
                                      else onSwapEnd(wa.get(), wb.get());
                                  })));
    if (isRecover) playEffect("sounds/swap_error.wav");

    // The first swap starts the level, even if it matches nothing and is undone. A life is taken
    // just when this is the highest level reached; replaying an earlier one is free. A level
    // restored with isLevelStarted set skips this and is not charged again.
    if (!isLevelStarted) {
        GameData* data = GameData::getInstance();
        int stageId = stageInfo ? stageInfo->stageid : level;
        if (stageId == data->getMaxLevel()) data->addLifeCount(-1);
        isLevelStarted = true;
        char name[32];
        std::snprintf(name, sizeof name, "level%d", stageId);
        TDCCMission::onBegin(name);
        std::snprintf(name, sizeof name, "mission%d", stageId);
        TDCCMission::onBegin(name);
    }
}

// The coordinates were already put back by swapCandy, so each live piece is snapped to the exact
// place of its cell.
void GameScene::onSwapRecoverEnd(Candy* a, Candy* b) {
    for (Candy* c : {a, b}) {
        if (!Candy::isLive(c)) continue;
        c->isMoving = 0;
        c->stopAllActions();
        c->setPosition(xyToBoxPos(c->getX(), c->getY()));
    }
    isSwapping = false;
    findSolutionRetry();
}
