/*
 * Shows the result of a won level and leads on to the next level, a replay or the level list. The
 * layout loader binds the labels and buttons first, then getLayer hands over the coins, and
 * onEnter fills in the texts and reveals the stars one by one through delayed actions. Button tags
 * decide which scene replaces the current one. A successful share pays a reward once per level,
 * with the coins and the shared flag written in one store transaction.
 */
#include "GameWinLayer.h"

#include <cstring>

#include "Analytics.h"
#include "DialogStyle.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "GameScene.h"
#include "GameSceneEffects.h"
#include "LevelLayer.h"
#include "action/Action.h"
#include "app/Director.h"
#include "io/Store.h"

namespace {
// A star number carried through an action callback.
class BoxedIndex : public engine::Ref {
public:
    explicit BoxedIndex(int v) : value(v) {}
    int value;
};
}  // namespace

// The coins and the stored flag are set after the layout has loaded, so code that runs during
// loading cannot use them; onEnter is where they are shown. Returns null if the layout gives no
// layer.
GameWinLayer* GameWinLayer::getLayer(int coins, bool stored) {
    GameWinLayer* layer = loadLayoutLayer<GameWinLayer>("GameWinLayer", "GameWinLayer.ccbi");
    if (layer) {
        layer->coins_ = coins;
        layer->stored_ = stored;
    }
    return layer;
}

// The strings must match the member names in the layout file; renaming one side alone leaves the
// member unbound, which is why the code below tests them before use.
bool GameWinLayer::onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) {
    if (target != this) return false;
    ENGINE_BIND_MEMBER("layerButtons", layerButtons);
    ENGINE_BIND_MEMBER("starLayer", starLayer);
    ENGINE_BIND_MEMBER("lbScore", lbScore);
    ENGINE_BIND_MEMBER("lbCoins", lbCoins);
    ENGINE_BIND_MEMBER("lbTitle", lbTitle);
    ENGINE_BIND_MEMBER("lbPercent", lbPercent);
    ENGINE_BIND_MEMBER("lbTotal", lbTotal);
    ENGINE_BIND_MEMBER("spritePanel", spritePanel);
    return false;
}

engine::ControlButton::Callback GameWinLayer::onResolveControlSelector(engine::Ref* target, const char* selectorName) {
    // Other selectors and other targets get an empty callback.
    if (target == this && std::strcmp(selectorName, "onButtonClicked") == 0)
        return [this](engine::Ref* sender, engine::ControlButton::EventType e) { onButtonClicked(sender, e); };
    return {};
}

void GameWinLayer::onNodeLoaded(engine::Node* node, engine::NodeLoader*) {
    // Acts for the layer itself and passes over the other nodes the loader reports.
    if (node != this) return;
    using S = engine::ControlButton::State;
    styleDialogButtons(layerButtons.get(), {S::NORMAL, S::HIGHLIGHTED});
    collectButtons(layerButtons.get(), buttons_);
    if (lbTitle) lbTitle->setString(formatText(localizedText("game_win_level"), GameData::getInstance()->getCurrentLevel()));
    fitPanelToButtons(this, spritePanel.get(), layerButtons.get(), 30);
}

void GameWinLayer::onEnter() {
    BaseLayer::onEnter();
    GameData* data = GameData::getInstance();
    int level = data->getCurrentLevel();
    const StageInfo* record = data->getStageInfo(level);
    // The stars come from the best stored score for the level, while the percentage below prefers
    // the score of the play just ended. A level without a record shows no stars.
    int stars = record ? record->starsForScore(data->getLevelMaxScore(level)) : 0;
    // If the result could not be stored, the coin line says so instead of naming an amount.
    if (lbCoins)
        lbCoins->setString(stored_ ? localizedText("game_get_coins") + ": " + std::to_string(coins_)
                                   : localizedText("progress_not_saved"));
    auto* play = dynamic_cast<GameScene*>(getParent());
    if (lbPercent)
        lbPercent->setString(formatText(localizedText("game_win_score"), play ? play->score : data->getLevelMaxScore(level)));
    if (lbTotal) lbTotal->setString(formatText(localizedText("game_win_total"), data->getCoinsCount()));
    if (!starLayer) return;
    // Hidden here so that onShowStar can reveal them one at a time.
    for (int tag = 0; tag < 3; ++tag)
        if (engine::Node* star = starLayer->getChildByTag(tag)) star->setVisible(false);
    // The delayed callbacks hold the layer weakly and do nothing if it is gone by then.
    engine::WeakPtr<GameWinLayer> self(this);
    for (int i = 0; i < stars; ++i) {
        auto* box = new BoxedIndex(i);
        // The action keeps the box alive; onShowStar releases the reference it is handed.
        engine::RefPtr<BoxedIndex> guard(box);
        // Drops the creator's reference; from here the guard, and the copy of it in the callback,
        // own the box.
        box->release();
        // Stars 0, 1 and 2 appear after 0.3, 0.6 and 0.9 seconds.
        runAction(engine::Sequence::create(engine::DelayTime::create(0.3f * i + 0.3f), engine::CallFunc::create([self, guard] {
                                               if (GameWinLayer* layer = self.get()) {
                                                   // Matches the release in onShowStar; without it the
                                                   // guard's own reference would be given away and the
                                                   // box released once too often.
                                                   guard->retain();
                                                   layer->onShowStar(layer, guard.get());
                                               }
                                           })));
    }
}

// Takes over one reference to the box, so the value is read before the release. Without a box the
// index is -1, which is not a star's tag.
void GameWinLayer::onShowStar(engine::Node*, void* index) {
    auto* box = static_cast<BoxedIndex*>(index);
    int i = box ? box->value : -1;
    if (box) box->release();
    engine::Node* star = starLayer ? starLayer->getChildByTag(i) : nullptr;
    if (!star) return;
    star->setVisible(true);
    playParticleAt(starLayer.get(), "share/particle/shanliang.plist", star->getPosition(), 10);
    playEffect("sounds/star.wav");
}

void GameWinLayer::onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType) {
    int tag = senderTag(sender);
    playClickSound();
    GameData* data = GameData::getInstance();
    engine::Director& director = engine::Director::getInstance();
    // Removing the layer or replacing the scene can drop the last reference to it while this
    // handler is still running.
    engine::RefPtr<GameWinLayer> keep(this);
    switch (tag) {
    case 1: {
        int next = GameData::levelAfter(data->getCurrentLevel());
        // Starting the highest level costs a life at the first swap, so without lives the player
        // goes to the level list and the current level stays unchanged.
        if (next == data->getMaxLevel() && data->getLifeCount() <= 0) {
            director.replaceScene(LevelLayer::scene());
            break;
        }
        // Set before GameScene::scene(), which takes no level number.
        data->setCurrentLevel(next);
        // After the last level there is nothing to play, so the list is shown.
        if (next > data->getLevelCount()) director.replaceScene(LevelLayer::scene());
        else director.replaceScene(GameScene::scene());
        logUmengEvent("game_win_click", {{"type", "next"}});
        break;
    }
    case 2:
        director.replaceScene(GameScene::scene());
        logUmengEvent("game_win_click", {{"type", "replay"}});
        break;
    case 0:
        removeFromParentAndCleanup(true);
        director.replaceScene(LevelLayer::scene());
        break;
    default: break;
    }
}

void GameWinLayer::onUmShared(int code, const char*) {
    // Any code other than 200 counts as not shared and pays nothing.
    if (code != 200) return;
    GameData* data = GameData::getInstance();
    int level = data->getCurrentLevel();
    bool paid = false;
    // The reward and its flag together: a failed write pays nothing and leaves it to pay later.
    engine::Store::get().transact([&](engine::Store&) {
        // A level already shared ends the transaction normally with paid still false, so a second
        // share brings no coins.
        if (data->isLevelShared(level)) return true;
        // The flag is written just if the coins were added, and paid is true when both succeeded.
        paid = data->addCoinsCount(kShareReward) && data->setIsLevelShared(level, true);
        return paid;
    });
    if (!paid) return;
    // The coin display is refreshed when this layer lies on a play scene; elsewhere there is none
    // to update.
    if (auto* play = dynamic_cast<GameScene*>(getParent())) play->updateCoins();
    TDCCVirtualCurrency::onReward(kShareReward, "关卡分享");
}
