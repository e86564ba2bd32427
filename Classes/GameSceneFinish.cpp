// The end of a level. The bonus phase and the win/fail decision come with the end-of-level
// work; until then a turn never ends the level by itself.
#include <cstdio>

#include "Analytics.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "GameScene.h"
#include "HostBridge.h"
#include "app/Director.h"

using namespace engine;

bool GameScene::checkChangeToBonusTime() { return false; }

bool GameScene::judgeFinish() { return false; }

void GameScene::showFinishBar(bool win) {
    isFinished = true;
    playMusic(win ? "sounds/win.wav" : "sounds/fail.wav", false);
    Size screen = Director::getInstance().getVisibleSize();
    const char* frame = win ? "text/levelcomplete.png" : "text/levelfailed.png";
    Sprite* banner = SpriteFrameCache::getInstance().getSpriteFrameByName(frame)
                         ? Sprite::createWithSpriteFrameName(frame)
                         : Sprite::create();
    Vec2 above(screen.width / 2, screen.height + banner->getContentSize().height / 2);
    banner->setPosition(above);
    bannerLayer->addChild(banner);
    WeakPtr<Sprite> wb(banner);
    banner->runAction(Sequence::create(DelayTime::create(0.5f),
                                       EaseBackOut::create(MoveTo::create(0.5f, Vec2(screen.width / 2, screen.height / 2))),
                                       DelayTime::create(1.5f), EaseBackIn::create(MoveTo::create(0.5f, above)),
                                       CallFunc::create([this, wb, win] { onShowFinishBar(wb.get(), win); })));
}

void GameScene::onShowFinishBar(Node* banner, bool win) {
    if (banner) banner->removeFromParent();
    if (bottomLayer)
        for (Node* child : bottomLayer->getChildren())
            if (child->getTag() == -25) child->setVisible(false);
    for (Node* n : {bottomLayer.get(), static_cast<Node*>(clipNode.get())}) {
        if (!n) continue;
        n->runAction(EaseBackIn::create(MoveBy::create(0.5f, Vec2(360, 0))));
    }
    runAfter(0.7f, [this, win] { onFinishGameBoardHide(nullptr, win); });
}

void GameScene::onFinishGameBoardHide(Node*, bool win) {
    if (win) stageWin();
    else stageFail();
    if (isShouldShowInterstitialAdWhenLevelFinish()) sendHostMessage("showScreenAd");
    ++levelFinishCount;
}

namespace {
std::string named(const char* fmt, int n) {
    char buf[48];
    std::snprintf(buf, sizeof buf, fmt, n);
    return buf;
}
}  // namespace

// The result dialogs (win, fail) are added here by the end-of-level dialogs work.
void GameScene::stageWin() {
    int coins = removedCount < 200 ? 1 : removedCount < 600 ? removedCount / 100 : 5;
    GameData::getInstance()->addCoinsCount(coins);
    updateCoins();
    TDCCVirtualCurrency::onReward(coins, "过关奖励");
    int id = stageInfo ? stageInfo->stageid : level;
    TDCCMission::onCompleted(named("level%d", id).c_str());
    TDCCMission::onCompleted(named("mission%d", id).c_str());
}

void GameScene::stageFail() {
    int id = stageInfo ? stageInfo->stageid : level;
    TDCCMission::onFailed(named("level%d", id).c_str(), "fail");
}

bool GameScene::isShouldShowInterstitialAdWhenLevelFinish() {
    GameData* data = GameData::getInstance();
    if (data->isAdRemoved()) return false;
    std::string param = umengOnlineConfig("ad_cp_freq");
    if (param.empty()) return false;
    int freq = atoiLike(param);
    if (data->getMaxLevel() <= 5 || freq <= 0) return false;
    return levelFinishCount % freq == freq - 1;
}
