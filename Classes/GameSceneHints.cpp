// The hand-back to the player: the search for a possible swap, its hint, the no-move banner
// and the shuffle.
#include "GameHelpers.h"
#include "GameScene.h"
#include "GameSceneEffects.h"
#include "app/Director.h"
#include "base/Random.h"

using namespace engine;

// Decides whether the player can go on after the board has settled. findSolution looks for one
// swap that would make a line and marks it through promptCandys. Without one, control goes from
// the banner to onShowNoSwap, shuffleCandys and onShuffleCandysEnd, then back to
// findSolutionRetry. isBoardBusy is set during that round trip and released before each search,
// while noSolutionCount keeps the loop finite.
void GameScene::findSolutionRetry() {
    isBoardBusy = false;
    if (findSolution()) {
        noSolutionCount = 0;
        return;
    }
    // Counts failed searches in a row: the first four lead to a shuffle, the fifth ends the level
    // as not won.
    if (++noSolutionCount > 4) {
        showFinishBar(false);
        return;
    }
    isBoardBusy = true;
    Size screen = Director::getInstance().getVisibleSize();
    Sprite* banner = makeBanner("text/text_no_swap.png", localizedText("banner_no_swap"));
    const ScreenFlight::Point start = aboveTheScreen(banner->getContentSize().height);
    banner->setPosition(start(screen));
    bannerLayer->addChild(banner);
    // The banner's own action runs the callback, so it holds the banner weakly rather than keeping
    // it alive.
    WeakPtr<Sprite> wb(banner);
    banner->runAction(Sequence::create(ScreenFlight::create(0.5f, start, screenMiddle()), DelayTime::create(1.0f),
                                       ScreenFlight::create(0.5f, screenMiddle(), start),
                                       CallFunc::create([this, wb] { onShowNoSwap(wb.get()); })));
}

void GameScene::onShowNoSwap(Node* banner) {
    if (banner && isObjectValid(banner)) banner->removeFromParent();
    isBoardBusy = false;
    shuffleCandys();
}

// Returns 1 at the first swap found, scanning columns from the left and rows from the bottom, and
// 0 if there is none. A hint is placed as a side effect of success.
int GameScene::findSolution() {
    auto usable = [this](int x, int y) { return isValidCandyXY(x, y); };
    auto piece = [this](int x, int y) { return candyAt(x, y); };
    // The cell the mover enters: its piece is swapped out, so it must move and be matchable.
    auto gapOk = [&](int x, int y) {
        Candy* c = usable(x, y) ? piece(x, y) : nullptr;
        return c && c->canMove() && c->isCanMatchType();
    };
    // Given two equal pieces and the gap that would complete their line, looks for a third equal
    // piece next to the gap. The piece in the gap must be able to leave, as the swap sends it the
    // other way.
    auto tryMovers = [&](Candy* a, Candy* b, int gx, int gy, std::initializer_list<std::pair<int, int>> movers) {
        if (!gapOk(gx, gy)) return false;
        for (auto [mx, my] : movers) {
            // Mover cells are listed without regard to the edges, for example X + 3 = 8 when X is
            // 5, and are dropped here.
            if (!isValidXY(mx, my) || !usable(mx, my)) continue;
            Candy* m = piece(mx, my);
            if (!m || !m->canMove() || !a->isSame(m)) continue;
            promptCandys(a, b, m);
            return true;
        }
        return false;
    };
    for (int X = 0; X < kCols; ++X) {
        for (int Y = 0; Y < kRows; ++Y) {
            Candy* a = usable(X, Y) ? piece(X, Y) : nullptr;
            if (!a || !a->isCanMatchType()) continue;
            // Horizontal.
            if (X < 7) {
                Candy* b = usable(X + 1, Y) ? piece(X + 1, Y) : nullptr;
                if (b && a->isSame(b)) {
                    // For a pair at (2,3) and (3,3) the gap is (4,3), and the mover may come from
                    // (4,4), (4,2) or (5,3).
                    if (X + 2 <= 7 && tryMovers(a, b, X + 2, Y, {{X + 2, Y + 1}, {X + 2, Y - 1}, {X + 3, Y}})) return 1;
                    if (X >= 1 && tryMovers(a, b, X - 1, Y, {{X - 1, Y + 1}, {X - 1, Y - 1}, {X - 2, Y}})) return 1;
                }
                if (X + 2 <= 7 && usable(X + 1, Y)) {
                    Candy* c = usable(X + 2, Y) ? piece(X + 2, Y) : nullptr;
                    // Two equal pieces with a gap between them: the mover can only enter from the
                    // sides, since both ends of the line are taken.
                    if (c && a->isSame(c) && tryMovers(a, c, X + 1, Y, {{X + 1, Y + 1}, {X + 1, Y - 1}})) return 1;
                }
            }
            // Vertical.
            if (Y <= 6) {
                Candy* b = usable(X, Y + 1) ? piece(X, Y + 1) : nullptr;
                if (b && a->isSame(b)) {
                    if (Y + 2 <= 7 && tryMovers(a, b, X, Y + 2, {{X + 1, Y + 2}, {X - 1, Y + 2}, {X, Y + 3}})) return 1;
                    if (Y >= 1 && tryMovers(a, b, X, Y - 1, {{X + 1, Y - 1}, {X - 1, Y - 1}, {X, Y - 2}})) return 1;
                }
                if (Y + 2 <= 7 && usable(X, Y + 1)) {
                    Candy* c = usable(X, Y + 2) ? piece(X, Y + 2) : nullptr;
                    if (c && a->isSame(c) && tryMovers(a, c, X, Y + 1, {{X + 1, Y + 1}, {X - 1, Y + 1}})) return 1;
                }
            }
        }
    }
    return 0;
}

void GameScene::promptCandys(Candy* first, Candy* second, Candy* mover) {
    // Clears the previous hint before the new pieces are checked, so an invalid piece leaves the
    // board with no hint at all.
    cancelPromptCandys();
    if (!isCandyValid(first) || !isCandyValid(second) || !isCandyValid(mover)) return;
    for (Candy* c : {first, second, mover}) {
        // The three cycles have the same length and stay in step. Each hop of 10 up is undone by
        // 10 down, so repeating does not make a piece drift.
        auto* cycle =
            Sequence::create(DelayTime::create(5.0f), ScaleTo::create(0.2f, 1.1f, 0.9f), ScaleTo::create(0.2f, 1.0f),
                             MoveBy::create(0.13f, Vec2(0, 10)), DelayTime::create(0.13f), MoveBy::create(0.13f, Vec2(0, -10)),
                             ScaleTo::create(0.2f, 1.1f, 0.9f), ScaleTo::create(0.2f, 1.0f));
        auto* forever = RepeatForever::create(cycle);
        forever->setTag(kTagPrompt);
        c->runAction(forever);
    }
}

void GameScene::cancelPromptCandys() {
    for (int x = 0; x < kCols; ++x)
        for (int y = 0; y < kRows; ++y) {
            Candy* c = candyAt(x, y);
            if (!isCandyValid(c) || !c->getActionByTag(kTagPrompt)) continue;
            c->setScale(1.0f);
            // A hint stopped in the middle of its hop would leave the piece up to 10 units above
            // its cell and partly stretched.
            c->setPosition(xyToBoxPos(x, y));
            c->stopActionByTag(kTagPrompt);
            c->setVisible(true);
        }
}

// Draws new types in place; no piece changes its cell. Pieces with a number or a state other than
// 0 keep what they have.
void GameScene::shuffleCandys() {
    isBoardBusy = true;
    auto typeAt = [this](int x, int y) {
        Candy* c = candyAt(x, y);
        return c ? c->getType() : 0;
    };
    for (int x = 0; x < kCols; ++x)
        for (int y = 0; y < kRows; ++y) {
            Candy* c = candyAt(x, y);
            if (!isCandyValid(c) || !c->isCanMatchType() || c->getState() != 0 || c->getNumber() != 0) continue;
            int excluded[20] = {};
            // The six ways two neighbours could make a line with this cell: two on one side, or
            // one on each side, in both directions. Cells visited earlier already show their new
            // types.
            const int pairs[6][4] = {{x - 2, y, x - 1, y}, {x + 2, y, x + 1, y}, {x, y - 2, x, y - 1},
                                     {x, y + 2, x, y + 1}, {x - 1, y, x + 1, y}, {x, y - 1, x, y + 1}};
            for (auto& p : pairs) {
                if (!isValidXY(p[0], p[1]) || !isValidXY(p[2], p[3])) continue;
                Candy* first = candyAt(p[0], p[1]);
                Candy* second = candyAt(p[2], p[3]);
                if (!first || !second || !first->isCanMatchType() || first->getType() != second->getType()) continue;
                int t = typeAt(p[0], p[1]);
                // Two neighbours of type 4 set excluded[3], so 4 is not drawn for this cell. An
                // exclusion that leaves no candidate falls back to type 1.
                if (t >= 1 && t <= 20) excluded[t - 1] = 1;
            }
            c->setType(getRandomCandyType(excluded), 0);
            c->setOpacity(0);
            c->setScale(0.5f);
            float r = static_cast<float>(Random::get().lrand48() * (1.0 / 2147483648.0));
            // The random delay of 0.1 to 0.4 seconds makes pieces appear unevenly. With the 0.25
            // second fade the last is done by 0.65, before the one second timer below fires.
            c->runAction(Sequence::create(DelayTime::create(0.1f + 0.3f * r),
                                          Spawn::create(FadeIn::create(0.25f), ScaleTo::create(0.25f, 1.0f))));
        }
    runAfter(1.0f, [this] { onShuffleCandysEnd(); });
}

void GameScene::onShuffleCandysEnd() {
    isBoardBusy = false;
    // The new board is not guaranteed to hold a swap, so it goes through the same search and the
    // same count of failures.
    findSolutionRetry();
}
