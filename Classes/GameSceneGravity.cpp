// Gravity and refill: pieces fall into holes, producers feed new pieces from above the board
// and a piece slides in diagonally where nothing can come from above.
#include <cmath>

#include "GameData.h"
#include "GameHelpers.h"
#include "GameScene.h"
#include "base/Random.h"

using namespace engine;

// Settles the board by working on the grid first and the animation second: a piece is written into
// its new cell at once, then an action carries the sprite there. fillInBoard drops and feeds
// pieces column by column, then lets checkMove start at most one diagonal slide. Both kinds of
// movement end in onCandyDroppingOrSlidingEnd, which looks for a match and, if one cleared, calls
// fillInBoard again with a higher combo. movingCandies lists the pieces in flight, and the board
// counts as settled when it is empty. A piece must be listed there before its action can finish.
int GameScene::getRandomCandyType(int* excluded) {
    std::vector<int> candidates;
    if (stageInfo && stageInfo->candy) {
        std::vector<std::string> items;
        splitByComma(*stageInfo->candy, items);
        for (auto& item : items) {
            int t = atoiLike(item);
            // The table covers types 1 to 20; a type outside it cannot be excluded.
            bool out = excluded && t >= 1 && t <= 20 && excluded[t - 1] != 0;
            if (!out) candidates.push_back(t);
        }
    }
    // Covers a missing stage, an empty list and a list whose entries are all excluded. Otherwise a
    // type written twice in the stage's list is twice as likely to be drawn.
    if (candidates.empty()) return 1;
    return candidates[Random::get().systemRandom() % candidates.size()];
}

int GameScene::getRandomCandyType() { return getRandomCandyType(nullptr); }

// Returns 1 if anything started to move. Segment bounds carry over from row to row within a
// column, and the drop is tried again at each row with the bounds known so far.
int GameScene::fillInBoard(int combo) {
    bool moved = false;
    for (int x = 0; x < kCols; ++x)
        for (int y = 0; y < kRows; ++y) removeXR(x, y);
    for (int x = 0; x < kCols; ++x) {
        int top = -1, bottom = -1;
        for (int j = 0; j < kRows; ++j) {
            int f = producerMap[x * 9 + j];
            if (f == 1 || f == 6) top = j;
            if (f == 2 || f == 3) bottom = j;
            if (top == -1 || bottom == -1) {
                // Until both ends are known, the segment is the whole span from the lowest to the
                // highest active cell. A column with no active cell keeps -1 and is skipped.
                top = bottom = -1;
                for (int r = 0; r < kRows; ++r)
                    if (cellKind[x * 9 + r] > 0) {
                        if (bottom == -1) bottom = r;
                        top = r;
                    }
            }
            if (top != -1 && bottom != -1 && fillInBoardDropping(x, top, bottom, combo)) moved = true;
        }
    }
    // Slides come after every column has dropped, so a hole that can be filled from straight above
    // is already taken.
    if (checkMove()) moved = true;
    return moved ? 1 : 0;
}

int GameScene::fillInBoardDropping(int x, int top, int bottom, int combo) {
    // Happens between two segments: with a producer at row 3 and a marker 2 at row 4, bottom
    // becomes 4 while top is still 3, and nothing is done until a higher top is read.
    if (top < bottom) return 0;
    int count = 0, result = 0;
    // Going upwards matters: a piece taken from row i leaves a hole there, which the same loop
    // reaches later and fills in turn.
    for (int y = bottom; y <= top; ++y) {
        if (cellKind[x * 9 + y] <= 0 || candyAt(x, y)) continue;
        Candy* above = nullptr;
        for (int i = y + 1; i <= top; ++i) {
            Candy* c = candyAt(x, i);
            if (isCandyValid(c)) {
                above = c;
                break;
            }
        }
        if (above) {
            // A fixed piece blocks the hole, and nothing is taken from beyond it.
            if (!above->canMove()) continue;
            bool landing = above == landingPiece_;  // its finished action is still on the stack
            if (!landing && above->getActionByTag(kTagSlide)) {
                above->stopActionByTag(kTagSlide);
                // Stopping the slide also cancels its landing callback, so the piece is put where
                // the slide would have ended before it starts to fall.
                above->setPosition(xyToBoxPos(above->getX(), above->getY()));
            }
            // The old cell must be emptied while the piece still holds its old coordinates;
            // setPosXY overwrites them.
            setCandyAt(above->getX(), above->getY(), nullptr);
            above->isMoving = 1;
            above->setPosXY(x, y);
            setCandyAt(x, y, above);
            // A piece already falling is in movingCandies, so it only gets a new target. The
            // stopped action takes its callback with it, which leaves one landing per piece.
            if (!landing && above->getActionByTag(kTagDrop)) {
                above->stopActionByTag(kTagDrop);
                runCandyToTarget(above, combo);
            } else {
                movingCandies.emplace_back(above);
                runCandyToTarget(above, combo);
            }
            result = 1;
            continue;
        }
        if (producerMap[x * 9 + top] != 1) continue;
        int type = getRandomCandyType();
        int state = 0;
        // The factor is 1 / 2^31, which turns the random number into a fraction; above 0.8,
        // roughly one time in five, the piece starts in state 1.
        if (stageInfo && stageInfo->stagetype == 2 && type != 7 && type != 17 &&
            Random::get().lrand48() * (1.0 / 2147483648.0) > 0.8)
            state = 1;
        Candy* piece = Candy::create(type, state);
        if (!piece) continue;
        // New pieces queue above the segment: with top 7 and holes at rows 6 and 7, they start at
        // rows 8 and 9 and both fall two cells without overlapping.
        piece->setPosition(xyToBoxPos(x, top + 1 + count));
        piece->isMoving = 1;
        piece->setPosXY(x, y);
        setCandyAt(x, y, piece);
        movingCandies.emplace_back(piece);
        gameLayer->addChild(piece);
        runCandyToTarget(piece, combo);
        ++count;
        result = 1;
    }
    return result;
}

// Tells checkMove whether a hole will be served vertically. The first producer, barrier or piece
// met on the way up decides, and a producer under a piece that cannot move does not count.
bool GameScene::isUpperCanProduce(int x, int y) {
    if (!isValidCandyXY(x, y) || y == 7) return false;
    for (int i = y + 1; i < kRows; ++i) {
        int f = producerMap[x * 9 + i];
        Candy* c = candyAt(x, i);
        bool valid = isCandyValid(c);
        if (f == 1) return !valid || c->canMove();
        if (f == 2 || f == 3) return false;
        if (valid) return c->canMove();
    }
    return false;
}

// Holds a slide back while a piece lower in the column is still moving, since the column may yet
// settle differently.
bool GameScene::isLowerReady(int x, int y) {
    for (int n = y - 1; n >= 0; --n) {
        if (!isValidCandyXY(x, n)) continue;
        Candy* c = candyAt(x, n);
        if (isCandyValid(c) && c->isMoving) return false;
    }
    return true;
}

int GameScene::checkMove() {
    for (int x = 0; x < kCols; ++x)
        for (int y = 0; y < kRows; ++y) {
            if (!isValidCandyXY(x, y) || candyAt(x, y) || producerMap[x * 9 + y] == 1) continue;
            if (isUpperCanProduce(x, y) || !isLowerReady(x, y)) continue;
            // The upper right neighbour is tried before the upper left one.
            const int sources[2][2] = {{x + 1, y + 1}, {x - 1, y + 1}};
            for (auto& s : sources) {
                if (!isValidCandyXY(s[0], s[1])) continue;
                Candy* c = candyAt(s[0], s[1]);
                int f = producerMap[s[0] * 9 + s[1]];
                if (!c || !c->canMove() || f == 2 || f == 3) continue;
                // A falling piece is not diverted, except the one landing now, whose finished drop
                // action can still be found by its tag.
                if (c != landingPiece_ && c->getActionByTag(kTagDrop)) continue;
                movingCandies.emplace_back(c);
                moveCandy(s[0], s[1], x, y, 0);
                return 1;
            }
        }
    return 0;
}

void GameScene::moveCandy(int fromX, int fromY, int toX, int toY, int combo) {
    Candy* piece = candyAt(fromX, fromY);
    if (!piece) return;
    setCandyAt(fromX, fromY, nullptr);
    piece->setPosXY(toX, toY);
    setCandyAt(toX, toY, piece);
    piece->isMoving = 1;
    Vec2 target = xyToBoxPos(toX, toY);
    // Duration depends on the vertical distance alone: 40 units take 40 / 280, about 0.14 seconds.
    float time = std::fabs(piece->getPositionY() - target.y) / 280.0f;
    WeakPtr<Candy> wp(piece);
    auto* seq = Sequence::create(MoveTo::create(time, target),
                                 CallFunc::create([this, wp, combo] { onCandyDroppingOrSlidingEnd(wp.get(), combo); }));
    seq->setTag(kTagSlide);
    piece->runAction(seq);
}

void GameScene::runCandyToTarget(Candy* piece, int combo) {
    if (!isCandyValid(piece)) return;
    Vec2 target = xyToBoxPos(piece->getX(), piece->getY());
    float d = piece->getPositionY() - target.y;
    // Longer falls are faster on average: 80 units give k = 1.2 and 0.33 seconds, while 320 units
    // give k = 1.8 and 0.89 seconds instead of 1.6.
    float k = 1 + 0.1f * d / 40;
    if (k < 0.1f) k = 0.1f;  // a piece below its cell (never in play) still gets a finite time
    float time = std::fabs(d / (200 * k));
    // A weak pointer, because the piece may be destroyed before the action ends; the callback then
    // returns at its first check.
    WeakPtr<Candy> wp(piece);
    auto* seq = Sequence::create(EaseSineIn::create(MoveTo::create(time, target)),
                                 CallFunc::create([this, wp, combo] { onCandyDroppingOrSlidingEnd(wp.get(), combo); }));
    seq->setTag(kTagDrop);
    piece->runAction(seq);
}

void GameScene::purgeDeadMoving() {
    for (auto it = movingCandies.begin(); it != movingCandies.end();) {
        if (!it->get()) it = movingCandies.erase(it);  // a destroyed piece never lands
        else ++it;
    }
}

void GameScene::onCandyDroppingOrSlidingEnd(Candy* piece, int combo) {
    if (!Candy::isLive(piece)) return;
    RefPtr<Candy> keep(piece);
    piece->retain();
    piece->autorelease();  // outlives this call even if the match below clears it
    // Saved and put back at the end, so a landing handled inside another one does not lose the
    // outer piece.
    Candy* outer = landingPiece_;
    landingPiece_ = piece;
    piece->setPosition(xyToBoxPos(piece->getX(), piece->getY()));
    piece->isMoving = 0;
    piece->runAction(Sequence::create(ScaleTo::create(0.2f, 1.1f, 0.9f), ScaleTo::create(0.2f, 1.0f)));
    int idx = piece->getIdx();
    for (auto it = movingCandies.begin(); it != movingCandies.end();) {
        Candy* c = it->get();
        // Comparing by index removes every entry for this piece; one caught in mid-slide by a drop
        // was listed twice.
        if (!c || c->getIdx() == idx) it = movingCandies.erase(it);
        else ++it;
    }
    CandyList ring;
    if (getMatchResult(piece, combo + 1, ring)) fillInBoard(combo + 1);
    purgeDeadMoving();
    // A refill started just above puts new pieces in the list, so this branch waits for the last
    // landing of the cascade.
    if (movingCandies.empty()) {
        playEffect("sounds/drop.wav");
        checkBoardFillProcess(combo);
    }
    landingPiece_ = outer;
}
