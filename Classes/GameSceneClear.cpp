// Clearing a cell: the hit on its piece, the effects on its neighbours, the credit to the
// targets and the frog that jumps into the emptied cell.
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>

#include "GameHelpers.h"
#include "GameScene.h"
#include "GameSceneEffects.h"
#include "io/FileUtils.h"
#include "io/Plist.h"
#include "scene/ParticleSystem.h"

using namespace engine;

// Empties cells one at a time and carries out what follows. removeCandy is the centre: it hits the
// four neighbours, then changes, credits or removes the piece itself, and last lets a neighbouring
// frog take the freed cell. creditPiece raises a target's count at once and leaves only a picture
// to fly. removeXR and onPowerPop go through removeCandy too, which turns away pieces whose
// isMoving is set.
ParticleSystem* loadParticle(const std::string& file) {
    static std::map<std::string, std::optional<ValueMap>> cache;
    auto it = cache.find(file);
    if (it == cache.end()) {
        PlistResult r = readPlistFile(file);
        // A file that cannot be read is stored as an empty optional, so later calls return null
        // without reading it again.
        std::optional<ValueMap> dict;
        if (r.ok()) dict = r.value.asValueMap();
        it = cache.emplace(file, std::move(dict)).first;
    }
    if (!it->second) return nullptr;
    return ParticleSystem::createWithDictionary(*it->second, dirName(file));
}

void playParticleAt(Node* parent, const std::string& file, const Vec2& pos, int z) {
    if (!parent) return;
    ParticleSystem* p = loadParticle(file);
    if (!p) return;
    p->setAutoRemoveOnFinish(true);
    p->setPosition(pos);
    parent->addChild(p, z);
}

// Needs a slot of 0 or more and a piece that already has its position, where the copy starts. A
// piece whose number is 5 adds 6.
void GameScene::creditPiece(Candy* piece, int slot) {
    SlotItem* item = targetSlots[static_cast<size_t>(slot)].get();
    item->count += piece->getNumber() + 1;
    if (pieceLayer) {
        Candy* copy = Candy::create(piece->getType(), piece->getState());
        if (copy) {
            Vec2 start = piece->getPosition();
            Vec2 goal = getSlotPos(slot);
            // The copy flies at 300 points a second: a goal 450 points from the end of the first
            // hop takes 1.5 seconds.
            float time = (start + Vec2(10, 10)).distance(goal) / 300.0f;
            copy->setPosition(start);
            pieceLayer->addChild(copy);
            copy->runAction(Sequence::create(
                MoveBy::create(0.1f, Vec2(10, 10)), DelayTime::create(0.1f), MoveTo::create(time, goal),
                CallFunc::create([this, slot] { showTargetIconBig(nullptr, reinterpret_cast<void*>(intptr_t(slot))); }),
                CallFunc::create([this, copy] { onRemoveMe(copy); })));
        }
    }
}

void GameScene::removeCandy(int x, int y, bool noNeighbourEffects) {
    Candy* piece = candyAt(x, y);
    if (!piece || piece->isMoving) return;
    // Holds the piece to the end of the method, as it is still used after its cell is emptied.
    RefPtr<Candy> keep(piece);
    listRemove(numberedCandies, piece);
    playParticleAt(effectLayer.get(), "share/particle/bzbase.plist", xyToBoxPos(x, y));

    Candy* frog = nullptr;
    const int type = piece->getType(), state = piece->getState();
    if (!noNeighbourEffects && piece->isBasicType() && !(state >= -3 && state <= -1)) {
        const int around[4][2] = {{x, y + 1}, {x + 1, y}, {x, y - 1}, {x - 1, y}};
        for (auto& p : around) {
            Candy* n = candyAt(p[0], p[1]);
            if (!n) continue;
            int nt = n->getType();
            if (nt == 21) {
                removeCandy(p[0], p[1]);
            } else if (nt >= 22 && nt <= 25) {
                // Type 25 needs four hits to come down to 21, and a fifth to go through the branch
                // above.
                n->setType(nt - 1, 0);
            } else if ((nt == 15 || nt == 16 || nt == 31) && n->getState() == 0) {
                n->setType(nt, 1);
                n->countdown = 3;
            } else if (nt == 18) {
                int slot = getCandySlotIndex(19);
                if (slot >= 0) {
                    // The neighbour stays as it is; this type 19 piece exists only to be credited
                    // and never enters the grid.
                    Candy* fruit = Candy::create(19, 0);
                    if (fruit) {
                        fruit->setPosXY(p[0], p[1]);
                        fruit->setPosition(n->getPosition());
                        RefPtr<Candy> hold(fruit);
                        creditPiece(fruit, slot);
                    }
                }
            } else if (nt == 32) {
                // Only noted here, because the cell is not empty yet. Of several frogs, the last
                // in the array's order is taken.
                frog = n;
            } else if (nt == 13 || nt == 35) {
                if (!n->isFinalState()) {
                    n->setType(nt, n->getState() + 1);
                    if (n->isFinalState() && !listContains(pendingRemoveCandies, n)) pendingRemoveCandies.emplace_back(n);
                }
                playEffect(nt == 13 ? "sounds/flower.wav" : "sounds/egg_break.wav");
            }
        }
    }

    // A basic piece in a negative state keeps its cell: from -3 it goes to -2, then to 0, and only
    // the third hit takes it away.
    if (piece->isBasicType() && (state == -1 || state == -2)) {
        piece->setType(type, 0);
    } else if (piece->isBasicType() && state == -3) {
        piece->setType(type, -2);
    } else if (piece->isBasicType() && state == 1) {
        // State 1 leaves without credit and without raising removedCount, which creditWinCoins
        // turns into coins.
        setCandyAt(x, y, nullptr);
        piece->remove();
    } else {
        int slot = getCandySlotIndex(type);
        setCandyAt(x, y, nullptr);
        if (slot >= 0 && piece->isFinalState()) {
            creditPiece(piece, slot);
            piece->removeFromParent();
        } else {
            piece->remove();
        }
        ++removedCount;
    }

    // If the piece only changed state, its cell is still taken and the frog stays. Otherwise the
    // grid changes before the hop is shown, and the old cell is cleared first, while getX and getY
    // still give it.
    if (frog && frog->getNumberOfRunningActions() == 0 && !candyAt(x, y)) {
        setCandyAt(frog->getX(), frog->getY(), nullptr);
        frog->isMoving = 1;
        frog->setPosXY(x, y);
        setCandyAt(x, y, frog);
        WeakPtr<Candy> wf(frog);
        frog->runAction(
            Sequence::create(MoveTo::create(0.2f, xyToBoxPos(x, y)), CallFunc::create([this, wf] { onFrogMoved(wf.get()); })));
    }
    updateTargetShow();
}

// Until isMoving is cleared here, removeCandy ignores the frog.
void GameScene::onFrogMoved(Candy* frog) {
    if (Candy::isLive(frog)) frog->isMoving = 0;
}

int GameScene::removeXR(int x, int y) {
    Candy* piece = candyAt(x, y);
    if (!isCandyValid(piece) || piece->isMoving || cellKind[x * 9 + y] != 2) return 0;
    // Read before the removal, since the choice of sound below still needs it.
    int t = piece->getType();
    if (t != 11 && t != 12 && t != 32) return 0;
    removeCandy(x, y);
    updateTargetShow();
    if (t != 32) playEffect("sounds/sheep.wav");
    return 1;
}

// Ends the chain awardStepTime runs on a piece. If the piece is gone, removeStep is not called for
// it.
void GameScene::onPowerPop(Candy* piece) {
    if (!Candy::isLive(piece)) return;
    removeCandy(piece->getX(), piece->getY());
    removeStep();
}

void GameScene::popBallEffect(int amount, Vec2 from, Vec2 to) {
    if (!effectLayer) return;
    Sprite* ball = Sprite::create("images/jiaobiao.png");
    if (!ball) ball = Sprite::create();
    ball->setPosition(from);
    char text[16];
    std::snprintf(text, sizeof text, "%d", amount);
    if (Label* label = Label::createWithSystemFont(text, "Arial", 12)) {
        label->setAnchorPoint(Vec2(0.5f, 0.5f));
        label->setColor(Color3B::WHITE);
        label->setPosition(Vec2(ball->getContentSize().width / 2, ball->getContentSize().height / 2));
        ball->addChild(label);
    }
    effectLayer->addChild(ball);
    ball->runAction(Sequence::create(DelayTime::create(0.2f), MoveTo::create(0.5f, to),
                                     CallFunc::create([this, ball] { onRemoveMe(ball); })));
}

void GameScene::onRemoveMe(Node* node) {
    if (node) node->removeFromParent();
}
