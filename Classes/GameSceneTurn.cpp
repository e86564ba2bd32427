// The turn: from the end of a swap to the moment the board is handed back to the player.
// Every step is the end of an action or a call made at once; nothing polls.
#include <algorithm>

#include "GameScene.h"
#include "GuideLayer.h"

using namespace engine;

// Decides whether a swap stands. A match at either piece spends a move and starts the clearing
// after a short wait; no match sends both pieces back and costs nothing.
void GameScene::onSwapEnd(Candy* a, Candy* b) {
    // The references keep both pieces alive to the end of this function, whatever the calls below
    // remove.
    RefPtr<Candy> keepA(Candy::isLive(a) ? a : nullptr), keepB(Candy::isLive(b) ? b : nullptr);
    if (keepA) a->isMoving = 0;
    if (keepB) b->isMoving = 0;
    CandyList ringA, ringB;
    int matchA = keepA ? getMatchResult(a, 1, ringA) : 0;
    int matchB = keepB ? getMatchResult(b, 1, ringB) : 0;
    if (!matchA && !matchB) {
        selectedCandy = nullptr;
        swapCandy(a, b, true);
        // swapCandy returns silently if a piece may not move. isMoving was cleared above, so
        // finding it set again shows that the swap back has really begun.
        if (!isSwapping || !keepA || !keepB || !a->isMoving) {
            // The pair can no longer be swapped back (a piece went away): settle at once.
            isSwapping = false;
            findSolutionRetry();
        }
        return;
    }
    for (auto& w : ringB)
        if (!listContains(ringA, w.get())) ringA.push_back(w);
    // Numbers on pieces outside the match fall back to 0, except on cells of kind 2. The
    // coordinates are checked before they index cellKind.
    for (auto& w : numberedCandies) {
        Candy* c = w.get();
        if (!c || listContains(ringA, c)) continue;
        if (isValidXY(c->getX(), c->getY()) && cellKind[c->getIdx()] == 2) continue;
        c->setNumber(0);
    }
    removeStep();
    // isSwapping stays true through the wait, which keeps touches out until delayClearResult.
    runAfter(0.4f, [this] { delayClearResult(); });
}

void GameScene::delayClearResult() {
    isSwapping = false;
    checkBoardFillProcess(1);
}

// One round of the chain: fill the board, and if nothing was started, go straight on to
// onClearEndFinish.
void GameScene::checkBoardFillProcess(int combo) {
    setIsPoping(true);
    if (!fillInBoard(combo)) onClearEndFinish(combo);
}

// Returns while a piece is still moving, so the round goes on once the last has landed. Waiting
// removals start another round; with none left the turn ends.
void GameScene::onClearEndFinish(int combo) {
    purgeDeadMoving();
    if (!movingCandies.empty()) return;
    if (pendingRemoveCandies.empty()) {
        onMatchTurnFinish(nullptr);
        return;
    }
    CandyList pending;
    // The list is emptied into a local one first, since removing pieces may queue new ones while
    // this loop runs.
    pending.swap(pendingRemoveCandies);
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        Candy* c = it->get();
        if (isCandyValid(c) && candyAt(c->getX(), c->getY()) == c) removeCandy(c->getX(), c->getY());
    }
    checkBoardFillProcess(combo);
}

// The order matters: the tutorial step, then the finish and bonus checks, and after those the
// animals, which move just if play goes on.
void GameScene::onMatchTurnFinish(Node* node) {
    if (node) node->removeFromParent();
    selectedCandy = nullptr;
    setIsPoping(false);
    if (auto* guide = dynamic_cast<GuideLayer*>(guideLayer.get())) {
        if (guide->isActive()) guide->next();
        if (!guide->isActive()) {
            guide->removeFromParent();
            guideLayer = nullptr;
            updateFreePropTags();
        }
    }
    if (isFinished) return;
    if (checkChangeToBonusTime()) return;
    if (judgeFinish()) return;
    float delay = 0;
    if (activeProp == 0) {
        // Waits for the slower rabbit: delays of 0.3 and 0.5 give 0.5. Turns made with a prop skip
        // this block.
        delay = std::max({0.0f, checkMoveAnimal(rabbitA.get(), 2), checkMoveAnimal(rabbitB.get(), 4)});
        checkPig();
        checkGrass();
    }
    isBoardBusy = true;
    // Cleared after the test above, which needs to know whether a prop made this turn.
    activeProp = 0;
    if (delay > 0) runAfter(delay, [this] { findSolutionRetry(); });
    else findSolutionRetry();
}

// activeProp is absent on purpose of its use: an armed prop needs the next touch, although
// whyNotAtRest refuses a snapshot then.
bool GameScene::canHandleUserGameEvent() const {
    return isInputReady && !isBonusStarting && !isBonusMode && !isPoping_ && !isSwapping && !isBoardBusy && !isFinished;
}
