// What the creatures and the special cells do at the end of a turn that came from a swap.
#include "GameHelpers.h"
#include "GameScene.h"
#include "GameSceneEffects.h"
#include "base/Random.h"

using namespace engine;

// Applies the turn-end effects of creatures and special cells, each as a separate pass over the
// grid. Creatures in a non-zero state count down instead of eating, and cells change the state or
// number of the piece standing on them. An eaten piece leaves the grid at once, while only the
// rabbit's move takes time, reported as a duration and guarded by the popping flag. Refilling the
// gaps is left to the caller.
float GameScene::checkMoveAnimal(Candy* rabbit, int colour) {
    if (!isCandyValid(rabbit) || !isCandyValid(candyAt(rabbit->getX(), rabbit->getY()))) return 0;
    if (rabbit->getState() != 0) {
        // With a countdown of 2, the first call lowers it to 1 and the second returns the state to
        // 0. That turn is still spent, so a move is possible from the third call on.
        int was = rabbit->countdown--;
        if (was <= 1) rabbit->setType(rabbit->getType(), 0);
        return 0;
    }
    std::vector<Candy*> food;
    for (int x = 0; x < kCols; ++x)
        for (int y = 0; y < kRows; ++y) {
            Candy* c = candyAt(x, y);
            if (isCandyValid(c) && c->isBasicType() && c->getType() == colour && c->getState() == 0) food.push_back(c);
        }
    if (food.empty()) return 0;
    Candy* meal = food[Random::get().systemRandom() % food.size()];
    int tx = meal->getX(), ty = meal->getY();
    // The eaten piece must leave the numbered list and the grid before it leaves the scene, or
    // both would still refer to it.
    listRemove(numberedCandies, meal);
    setCandyAt(tx, ty, nullptr);
    meal->removeFromParent();

    setCandyAt(rabbit->getX(), rabbit->getY(), nullptr);
    rabbit->setPosXY(tx, ty);
    setCandyAt(tx, ty, rabbit);
    // Stays set for the half second of the move and is cleared in onMoveAnimalMoved.
    setIsPoping(true);
    WeakPtr<Candy> wr(rabbit);
    rabbit->runAction(Sequence::create(MoveTo::create(0.5f, xyToBoxPos(tx, ty)),
                                       CallFunc::create([this, wr] { onMoveAnimalMoved(wr.get()); })));
    return 0.5f;
}

void GameScene::onMoveAnimalMoved(Node*) {
    playEffect("sounds/rabbit.wav");
    setIsPoping(false);
}

void GameScene::checkPig() {
    for (int x = 0; x < kCols; ++x)
        for (int y = 0; y < kRows; ++y) {
            Candy* pig = candyAt(x, y);
            if (!isCandyValid(pig) || pig->getType() != 31) continue;
            // In state 0 it eats the basic pieces on its four sides that are in state 0; otherwise
            // it only counts down, as the rabbit does.
            if (pig->getState() == 0) {
                CandyList around;
                getAroundCandies(pig, around);
                for (auto& w : around) {
                    Candy* c = w.get();
                    if (!c || !c->isBasicType() || c->getState() != 0) continue;
                    listRemove(numberedCandies, c);
                    setCandyAt(c->getX(), c->getY(), nullptr);
                    c->remove();
                }
            } else {
                int was = pig->countdown--;
                if (was <= 1) pig->setType(31, 0);
            }
        }
}

void GameScene::checkGrass() {
    for (int x = 0; x < kCols; ++x)
        for (int y = 0; y < kRows; ++y) {
            Candy* c = candyAt(x, y);
            if (!isCandyValid(c) || !c->isBasicType()) continue;
            int kind = cellKind[x * 9 + y];
            if (kind == 2) {
                if (c->getState() == 1) {
                    // Waking takes the whole turn: the piece gets its first +1 at the next pass,
                    // and only if its type is one of the targets.
                    c->setType(c->getType(), 0);
                } else if (getCandySlotIndex(c->getType()) >= 0) {
                    c->addNumber(1);
                    playParticleAt(effectLayer.get(), "share/particle/addone.plist", xyToBoxPos(x, y));
                }
            } else if (kind == 3 && c->getState() != 1) {
                c->setType(c->getType(), 1);
                c->setNumber(0);
            }
        }
}
