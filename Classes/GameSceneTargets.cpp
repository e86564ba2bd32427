// Targets, score, stars and the moves counter.
#include <cstdint>
#include <cstdio>

#include "GameScene.h"
#include "GameSceneEffects.h"
#include "GameHelpers.h"
#include "app/Director.h"
#include "scene/ParticleSystem.h"

using namespace engine;

namespace {
std::string numberText(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", n);
    return buf;
}

// The slot must not be null. Two ints of up to 11 characters, the slash and the terminator need 24
// bytes, so 32 are enough.
std::string slotText(const SlotItem* s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d/%d", s->count, s->goal);
    return buf;
}

// The suffix is 0 except for two types: 7 gives "v7_2.png" and 13 gives "v13_3.png". Type 35
// borrows the picture of 36, "v36_0.png", while 5 is plainly "v5_0.png".
std::string targetFrame(int type) {
    char buf[32];
    if (type == 7) std::snprintf(buf, sizeof buf, "v%d_2.png", type);
    else if (type == 13) std::snprintf(buf, sizeof buf, "v%d_3.png", type);
    else std::snprintf(buf, sizeof buf, "v%d_0.png", type == 35 ? 36 : type);
    return buf;
}
}  // namespace

// Gives the first slot that collects this type, or -1 if the level does not ask for it.
int GameScene::getCandySlotIndex(int type) const {
    for (size_t i = 0; i < targetSlots.size(); ++i)
        if (targetSlots[i] && targetSlots[i]->type == type) return static_cast<int>(i);
    return -1;
}

// Slots are 65 apart and centred: index 0 lies at x 92.5, index 1 at 157.5.
Vec2 GameScene::getSlotPos(int index) const {
    float x = (index + 0.5f) * 65 + 60;
    float half = pieceLayer ? pieceLayer->getContentSize().height / 2 : 0;
    float screenH = Director::getInstance().getVisibleSize().height;
    float by = bottomLayer ? bottomLayer->getPositionY() : 0;
    // A missing layer or a scale of 0 counts as 1, which keeps the division below valid. Dividing
    // turns a screen distance into the scaled layer's units: height 1000, layer at 100 and scale 2
    // give (1000 - 100 - 35) / 2 = 432.5 above half.
    float s = bottomLayer && bottomLayer->getScale() != 0 ? bottomLayer->getScale() : 1;
    return Vec2(x, half + (screenH - by - 35) / s);
}

// A level without targets counts as finished at once, and a goal of 0 is met from the start.
bool GameScene::isTargetFinished() const {
    for (auto& s : targetSlots)
        if (s && s->count < s->goal) return false;
    return true;
}

// Slot nodes carry tags 0 to 3, and within each the label is child 0 and the icon child 1. Nodes
// beyond the level's targets are hidden; nothing here shows them again.
void GameScene::initTargetShow() {
    if (!layerTargetFruit) return;
    for (int i = 0; i < 4; ++i) {
        Node* slotNode = layerTargetFruit->getChildByTag(i);
        if (!slotNode) continue;
        if (i >= static_cast<int>(targetSlots.size())) {
            slotNode->setVisible(false);
            continue;
        }
        SlotItem* s = targetSlots[static_cast<size_t>(i)].get();
        if (auto* label = dynamic_cast<Label*>(slotNode->getChildByTag(0))) label->setString(slotText(s));
        if (auto* icon = dynamic_cast<Sprite*>(slotNode->getChildByTag(1))) icon->setSpriteFrame(targetFrame(s->type));
    }
}

// Ends in updateScore even when the target layer is missing, so score follows the counts whenever
// this runs.
void GameScene::updateTargetShow() {
    if (layerTargetFruit) {
        size_t shown = std::min<size_t>(4, targetSlots.size());
        for (size_t i = 0; i < shown; ++i) {
            Node* slotNode = layerTargetFruit->getChildByTag(static_cast<int>(i));
            auto* label = slotNode ? dynamic_cast<Label*>(slotNode->getChildByTag(0)) : nullptr;
            if (!label) continue;
            SlotItem* s = targetSlots[i].get();
            label->setString(slotText(s));
            Node* parent = label->getParent();
            // The tick carries tag 100, and finding it there keeps the tick and its sound from
            // repeating on later updates.
            if (s->count >= s->goal && !parent->getChildByTag(100)) {
                Sprite* mark = Sprite::create("images/complete.png");
                // Without the image an empty sprite is still added, because the tag is what stops
                // the sound from playing on each update.
                if (!mark) mark = Sprite::create();
                mark->setPosition(label->getPosition() + Vec2(13, 10));
                mark->setOpacity(0);
                parent->addChild(mark, 0, 100);
                mark->runAction(FadeIn::create(1.0f));
                playEffect("sounds/slot_finish.wav");
            }
        }
    }
    updateScore();
}

int GameScene::getStars() const { return stageInfo ? stageInfo->starsForScore(score) : 0; }

// The score is the collected share of all goals in whole percent, rounded down. Surplus in one
// target makes up for another: 12 of 10 and 3 of 10 give 15 * 100 / 20 = 75. The bar measures
// against threestar + 20, so with threestar at 80 a score of 80 fills 80 percent of it.
void GameScene::updateScore() {
    long collected = 0, required = 0;
    for (size_t i = 0; i < targetSlots.size() && i < 4; ++i) {
        collected += targetSlots[i]->count;
        required += targetSlots[i]->goal;
    }
    // Goals that sum to nothing have nothing to measure.
    score = required > 0 ? static_cast<int>(collected * 100 / required) : 0;
    if (lbScore) lbScore->setString(numberText(score));
    // In 64 bits: a threshold near the integer limit must not overflow the bar's scale.
    if (scoreBar && stageInfo && static_cast<long long>(stageInfo->threestar) + 20 > 0)
        scoreBar->setPercentage(static_cast<float>(score) * 100 /
                                static_cast<float>(static_cast<long long>(stageInfo->threestar) + 20));
    if (layerStars) {
        int stars = getStars();
        for (int i = 0; i < 3; ++i)
            if (auto* star = dynamic_cast<Sprite*>(layerStars->getChildByTag(i)))
                star->setTexture(i < stars ? "images/star02.png" : "images/star01.png");
    }
}

void GameScene::showTargetIconBig(Node*, void* slotIndex) {
    // The pointer is not an address but the slot number itself, carried through a callback's data
    // argument.
    int index = static_cast<int>(reinterpret_cast<intptr_t>(slotIndex));
    if (!layerTargetFruit) return;
    Node* slotNode = layerTargetFruit->getChildByTag(index);
    Node* icon = slotNode ? slotNode->getChildByTag(1) : nullptr;
    if (!icon) return;
    // The icon grows to 0.6 and settles at 0.5, whatever scale it had before.
    icon->runAction(Sequence::create(ScaleTo::create(0.2f, 0.6f), DelayTime::create(0.2f), ScaleTo::create(0.2f, 0.5f)));
}

// The object is made once and refreshed on each call, so its copied values are as old as the last
// call. targets points at the scene's own list: it shows later changes at once and must not be
// used after the scene is gone.
LevelState* GameScene::getLevelState() {
    if (!levelState) levelState = LevelState::create();
    levelState->score = score;
    levelState->passScore = stageInfo ? stageInfo->onestar : 0;
    levelState->removedCount = removedCount;
    levelState->targets = &targetSlots;
    levelState->canUseBoostPlus5 = canUseBoostPlus5;
    return levelState.get();
}

// The guide is hidden even when no moves are left, while the counters change just when there was a
// move to spend. Going from 6 to 5 brings up the low-moves hint.
void GameScene::removeStep() {
    if (guideLayer) guideLayer->setVisible(false);
    if (movesLeft <= 0) return;
    --movesLeft;
    if (movesLabel) movesLabel->setString(numberText(movesLeft));
    ++movesUsed;
    if (movesLeft < 6) showStepHint();
}

void GameScene::showStepHint() {
    // The hint is child 1 of the label, so repeated calls below six moves add it once.
    if (!movesLabel || movesLabel->getChildByTag(1)) return;
    Node* hint = loadParticle("share/particle/shengyukuang.plist");
    // Without the effect file an empty node still marks the hint as shown.
    if (!hint) hint = Node::create();
    hint->setPosition(Vec2(movesLabel->getContentSize().width / 2, movesLabel->getContentSize().height / 2));
    movesLabel->addChild(hint, 0, 1);
}

// Clearing isFinished reopens a level that had ended, and clearing canUseBoostPlus5 marks this
// offer as used.
void GameScene::addStep(int n) {
    movesLeft += n;
    isFinished = false;
    canUseBoostPlus5 = false;
    if (movesLabel) movesLabel->setString(numberText(movesLeft));
    findSolutionRetry();
}

// movesUsed stays as it was: these moves are dropped, not played.
void GameScene::removeAllStep() {
    movesLeft = 0;
    if (movesLabel) movesLabel->setString("0");
}
