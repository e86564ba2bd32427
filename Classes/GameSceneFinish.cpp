// The end of a level: the bonus phase that cashes leftover moves and piece counters, the win or
// fail decision, the end banner and the result dialogs.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "Analytics.h"
#include "GameBackLayer.h"
#include "GameData.h"
#include "GameFailLayer.h"
#include "GameHelpers.h"
#include "GameScene.h"
#include "GameSceneEffects.h"
#include "GameWinLayer.h"
#include "HostBridge.h"
#include "app/Audio.h"
#include "app/Director.h"
#include "base/Random.h"
#include "scene/Label.h"

using namespace engine;

namespace {
// Takes a level from its last move to its result. When the targets are met, numbered pieces are
// popped first and leftover moves are then spent on target pieces; both rounds end in
// checkBoardFillProcess. With no moves left, judgeFinish records the outcome and shows the banner
// or the out-of-moves dialog. After the banner the board slides away and stageWin or stageFail
// settles the level, while leaveDecidedLevel does so without a banner. Both routes share
// isOutcomeRewarded_, so that a level is settled once.
std::string named(const char* fmt, int n) {
    char buf[48];
    std::snprintf(buf, sizeof buf, fmt, n);
    return buf;
}

// Serves as both z order and tag of the sparkles. onShowFinishBar looks for the tag as a plain
// -25, so the two must change together.
constexpr int kTagSparkle = -25;
}  // namespace

// True means a bonus round has been started; false means the targets are not met or nothing is
// left to cash. The first round goes through the banner, and later ones start directly because
// isBonusMode is set by then.
bool GameScene::checkChangeToBonusTime() {
    if (!isTargetFinished() || (movesLeft <= 0 && !shouldAwardPowerCandy())) return false;
    if (isBonusMode) {
        startAwardTime();
        return true;
    }
    changeToBonusMode();
    return true;
}

// Stays false once awardPowerTime has run, even if numbered pieces remain, so the power round
// cannot repeat and hold up the moves.
bool GameScene::shouldAwardPowerCandy() {
    if (isPowerPopDone) return false;
    for (int x = 0; x < kCols; ++x)
        for (int y = 0; y < kRows; ++y) {
            Candy* c = candyAt(x, y);
            if (isCandyValid(c) && c->getNumber() > 0) return true;
        }
    return false;
}

Sprite* makeBanner(const char* frame, const std::string& words) {
    Sprite* banner =
        SpriteFrameCache::getInstance().getSpriteFrameByName(frame) ? Sprite::createWithSpriteFrameName(frame) : Sprite::create();
    // Banners fly over the screen's middle: they keep to it when the screen changes shape.
    banner->setPlacement({Vec2(0.5f, 0.5f), Vec2::ZERO});
    // The banner pictures keep their plate 41 points below the top, 260 points across.
    const Size size = banner->getContentSize();
    // An empty sprite has no width and so gets no words. On a picture 260 wide the text may take
    // 236 points, on one 200 wide only 176.
    if (size.width > 0) {
        if (Label* text = Label::createWithBMFont("font/banner.fnt", words, TextHAlignment::CENTER)) {
            text->setPosition(Vec2(size.width / 2, size.height - 41));
            text->setScale(1.35f);
            text->setFitWidth(std::min(236.f, size.width - 24));
            banner->addChild(text);
        }
    }
    return banner;
}

ScreenFlight* ScreenFlight::create(float duration, Point from, Point to) {
    auto* a = new ScreenFlight();
    a->initWithDuration(duration);
    // Kept as functions and not as points, so that update can ask for both ends again on each
    // frame.
    a->from_ = std::move(from);
    a->to_ = std::move(to);
    a->autorelease();
    return a;
}

ScreenFlight* ScreenFlight::clone() const { return create(duration_, from_, to_); }

void ScreenFlight::update(float t) {
    if (!target_) return;
    const Size screen = Director::getInstance().getVisibleSize();
    const Vec2 a = from_(screen), b = to_(screen);
    // The back easings push t a little past 1 or below 0, and the banner then overshoots its end
    // point. With ends at heights 850 and 400, t = 0.5 gives 625; if the screen shrinks and they
    // become 650 and 300, the same t gives 475.
    target_->setPosition(a + (b - a) * t);
}

ScreenFlight::Point screenMiddle() {
    return [](const Size& s) { return Vec2(s.width / 2, s.height / 2); };
}

ScreenFlight::Point aboveTheScreen(float clear) {
    return [clear](const Size& s) { return Vec2(s.width / 2, s.height + clear); };
}

// Play resumes in onChangeToBonusModeEnd after 2 seconds: 0.5 growing, 1 standing and 0.5 fading.
// The sparkles are decoration, so without bottomLayer they are skipped and the phase still goes
// on.
void GameScene::changeToBonusMode() {
    playEffect("sounds/achieve.wav");
    isBonusStarting = true;
    Size screen = Director::getInstance().getVisibleSize();
    Sprite* banner = makeBanner("text/text_target_finish.png", localizedText("banner_bonus"));
    banner->setPosition(Vec2(screen.width / 2, screen.height / 2));
    banner->setScale(0);
    bannerLayer->addChild(banner);
    WeakPtr<Sprite> wb(banner);
    banner->runAction(Sequence::create(ScaleTo::create(0.5f, 1.0f), DelayTime::create(1.0f), FadeOut::create(0.5f),
                                       CallFunc::create([this, wb] { onChangeToBonusModeEnd(wb.get()); })));

    // Sparkles just beyond both ends of every column and every row that has cells.
    if (!bottomLayer) return;
    auto sparkle = [this](int x, int y) {
        ParticleSystem* p = loadParticle("share/particle/twinkle2.plist");
        if (!p) return;
        p->setPosition(xyToBoxPos(x, y));
        bottomLayer->addChild(p, kTagSparkle, kTagSparkle);
    };
    for (int x = 0; x < kCols; ++x) {
        // Starting values that any cell will replace; high still at -1 means the column is empty.
        // Cells from 2 to 6 put sparkles at 1 and 7, which may lie outside the grid, so only
        // xyToBoxPos is given them.
        int low = kRows, high = -1;
        for (int y = 0; y < kRows; ++y)
            if (isValidCandyXY(x, y)) low = std::min(low, y), high = std::max(high, y);
        if (high < 0) continue;
        sparkle(x, low - 1);
        sparkle(x, high + 1);
    }
    for (int y = 0; y < kRows; ++y) {
        int low = kCols, high = -1;
        for (int x = 0; x < kCols; ++x)
            if (isValidCandyXY(x, y)) low = std::min(low, x), high = std::max(high, x);
        if (high < 0) continue;
        sparkle(low - 1, y);
        sparkle(high + 1, y);
    }
}

void GameScene::onChangeToBonusModeEnd(Node* banner) {
    if (banner) banner->removeFromParent();
    isBonusStarting = false;
    // Set before the awards start, so that the next checkChangeToBonusTime skips the banner.
    isBonusMode = true;
    startAwardTime();
}

// Numbered pieces go first. As awardPowerTime marks them done, the next call comes to the moves;
// with neither left, nothing happens.
void GameScene::startAwardTime() {
    if (shouldAwardPowerCandy()) awardPowerTime();
    else if (movesLeft > 0) awardStepTime();
}

void GameScene::awardPowerTime() {
    // Set before the delays and not after the popping, so shouldAwardPowerCandy is already false
    // while the round runs.
    isPowerPopDone = true;
    runAfter(0.2f, [this] { delayedStartPopAllPower(); });
}

void GameScene::delayedStartPopAllPower() {
    for (int x = 0; x < kCols; ++x)
        for (int y = 0; y < kRows; ++y) {
            Candy* c = candyAt(x, y);
            if (isCandyValid(c) && c->getNumber() >= 1) c->showNumberBig(0.5f);
        }
    // Leaves the 0.5 second number display time to end before the pieces go.
    runAfter(0.6f, [this] { popAllPower(nullptr); });
}

void GameScene::popAllPower(Node*) {
    for (int x = 0; x < kCols; ++x)
        for (int y = 0; y < kRows; ++y) {
            // Looked up afresh for each cell, because an earlier removeCandy in this loop may have
            // changed or moved its neighbours.
            Candy* c = candyAt(x, y);
            if (c && c->getNumber() > 0) removeCandy(x, y);
        }
    checkBoardFillProcess(1);
}

void GameScene::awardStepTime() {
    std::vector<int> candidates;  // cell indices
    for (int x = 0; x < kCols; ++x)
        for (int y = 0; y < kRows; ++y) {
            Candy* c = candyAt(x, y);
            // Only pieces that would earn credit qualify: their type has a target slot and their
            // state is final, the same test removeCandy makes.
            if (isCandyValid(c) && getCandySlotIndex(c->getType()) >= 0 && c->isFinalState())
                candidates.push_back(x * kGridStride + y);
        }
    // Each chosen piece uses one move, so 12 moves and 4 candidates give 4 picks. With no
    // candidates the loop is not entered, and the remainder below never divides by zero.
    int count = std::min(static_cast<int>(candidates.size()), movesLeft);
    std::vector<int> picked;
    for (int k = 0; k < count; ++k) {
        size_t at = Random::get().systemRandom() % candidates.size();
        picked.push_back(candidates[at]);
        // Taking the pick out of the list keeps a cell from being chosen twice.
        candidates.erase(candidates.begin() + static_cast<long>(at));
    }
    showStepHint();
    int j = 0;
    for (auto it = picked.rbegin(); it != picked.rend(); ++it, ++j) {
        Candy* piece = candyAt(*it / kGridStride, *it % kGridStride);
        if (!piece || piece->isMoving) continue;
        WeakPtr<Candy> wp(piece);
        // Piece j gets its ball at 0.3j + 0.3 seconds, changes 0.3 later as the ball lands, and
        // pops 0.5 after that. A skipped piece still uses up its j, leaving a gap in the rhythm.
        piece->runAction(Sequence::create(DelayTime::create(0.3f * j + 0.3f),
                                          CallFunc::create([this, wp] { onAwardAddFastBall(wp.get()); }), DelayTime::create(0.3f),
                                          CallFunc::create([this, wp] { onChangeType(wp.get()); }), DelayTime::create(0.5f),
                                          CallFunc::create([this, wp] { onPowerPop(wp.get()); })));
    }
    // Comes 0.3 seconds after the last pop: with 5 pieces that pop is at 2.3 and this at 2.6. The
    // moves that found no piece are cleared here before the board is filled.
    runAfter(0.3f * count + 1.1f, [this] {
        removeAllStep();
        onAwardStepTimeFinish();
    });
}

void GameScene::onAwardStepTimeFinish() { checkBoardFillProcess(1); }

void GameScene::onAwardAddFastBall(Candy* piece) {
    if (!Candy::isLive(piece) || !effectLayer) return;
    Sprite* ball = Sprite::create("images/jiaobiao.png");
    if (!ball) ball = Sprite::create();
    ball->setPosition(getSlotPos(0) - Vec2(60, 0));
    effectLayer->addChild(ball);
    WeakPtr<Sprite> wb(ball);
    // Aims at where the piece is now and takes 0.3 seconds, matching the wait before onChangeType.
    ball->runAction(Sequence::create(MoveTo::create(0.3f, piece->getPosition()),
                                     CallFunc::create([this, wb] { onAwardFastBallMoved(wb.get()); })));
}

void GameScene::onAwardFastBallMoved(Node* ball) {
    if (ball) ball->removeFromParent();
}

void GameScene::onChangeType(Candy* piece) {
    // Time has passed since the pick, so the piece must still be the one standing in its cell.
    if (!isCandyValid(piece) || candyAt(piece->getX(), piece->getY()) != piece) return;
    playEffect("sounds/drop.wav");
    if (piece->isBasicType()) {
        piece->showNumberBig(0.5f);
        // The number is what makes a leftover move worth more, as creditPiece adds it to the count
        // when the piece pops.
        piece->addNumber(5);
    } else {
        piece->setToFinalState();
    }
}

// True means the level is decided. With moves left it is never decided here, even when the targets
// are met, which leaves room for the bonus phase.
bool GameScene::judgeFinish() {
    if (isOutcomeRewarded_) return true;  // left already: what still runs on the old board decides nothing
    if (movesLeft != 0) return false;
    const bool win = isTargetFinished();
    recordFinish(win);
    if (win) {
        showFinishBar(true);
        return true;
    }
    const int id = stageInfo ? stageInfo->stageid : level;
    // Below level 5 a loss goes straight to the fail banner; from 5 on the out-of-moves dialog
    // comes up instead.
    if (id < 5) {
        showFinishBar(false);
    } else {
        AudioEngine::get().stopBackgroundMusic();
        playMusic("sounds/nostep.mp3", false);
        if (GameBackLayer* offer = GameBackLayer::getLayer(GameBackLayer::kModeOutOfMoves, getLevelState()))
            BaseLayer::showDialog(this, offer);
    }
    logUmengEvent("game_finish_fail", {{"level", std::to_string(id)}});
    TDCCMission::onFailed(named("mission%d", id).c_str(), "fail");
    return true;
}

// The level's end as the analytics and the player's progress see it; a win saves it.
void GameScene::recordFinish(bool win) {
    isFinished = true;
    GameData* data = GameData::getInstance();
    const int id = stageInfo ? stageInfo->stageid : level;
    const int stars = getStars();
    logUmengEvent(named("game_finish_score_%d", id), {{"__ct__", std::to_string(score)},
                                                      {"success", win ? "true" : "false"},
                                                      {"step", std::to_string(movesUsed)},
                                                      {"prop", std::to_string(propsUsed)},
                                                      {"star", std::to_string(stars)}});
    if (win) {
        // Must come before setMaxLevel: only a win on the highest level reached so far earns a
        // life, and a replay of an older one does not.
        if (id == data->getMaxLevel()) data->addLifeCount(1);
        data->updateLifeCount();
        const int reached = GameData::levelAfter(id);
        if (data->getMaxLevel() < reached) {
            data->setMaxLevel(reached);
            if (TDCCAccount* account = TDCCAccount::setAccount(TDCCTalkingDataGA::getDeviceId())) account->setLevel(reached);
            // Holds for 21, 41, 61 and so on, and only when this finish is not due to show an ad.
            if (!isShouldShowInterstitialAdWhenLevelFinish() && reached > 20 && reached % 20 == 1)
                sendHostMessage("startRateInApp");
        }
        if (data->getLevelMaxScore(id) < score) data->setLevelMaxScore(id, score);
    }
}

void GameScene::showFinishBar(bool win) {
    isFinished = true;
    // One ending per level: a second request (Give Up under a win) changes nothing.
    if (isFinishBarShown_) return;
    isFinishBarShown_ = true;
    // The level is over: a tutorial step still on show (the player gave up in the middle of it)
    // would dim the banner and keep pointing at a move that can no longer be played.
    if (guideLayer) {
        guideLayer->removeFromParent();
        guideLayer = nullptr;
        updateFreePropTags();
    }
    playMusic(win ? "sounds/win.wav" : "sounds/fail.wav", false);
    Size screen = Director::getInstance().getVisibleSize();
    Sprite* banner = win ? makeBanner("text/levelcomplete.png", localizedText("banner_win"))
                         : makeBanner("text/levelfailed.png", localizedText("banner_fail"));
    // Half the banner's height puts a centred banner just out of sight, its lower edge on the top
    // of the screen.
    const ScreenFlight::Point above = aboveTheScreen(banner->getContentSize().height / 2);
    banner->setPosition(above(screen));
    bannerLayer->addChild(banner);
    WeakPtr<Sprite> wb(banner);
    banner->runAction(
        Sequence::create(DelayTime::create(0.5f), EaseBackOut::create(ScreenFlight::create(0.5f, above, screenMiddle())),
                         DelayTime::create(1.5f), EaseBackIn::create(ScreenFlight::create(0.5f, screenMiddle(), above)),
                         CallFunc::create([this, wb, win] { onShowFinishBar(wb.get(), win); })));
}

void GameScene::onShowFinishBar(Node* banner, bool win) {
    if (banner) banner->removeFromParent();
    if (bottomLayer)
        for (Node* child : bottomLayer->getChildren())
            if (child->getTag() == -25) child->setVisible(false);
    // The board starts sliding out together with its layer, and the 0.7 second wait below outlasts
    // the 0.5 second slide.
    for (Node* n : {bottomLayer.get(), static_cast<Node*>(clipNode.get())}) {
        if (!n) continue;
        n->runAction(EaseBackIn::create(MoveBy::create(0.5f, Vec2(360, 0))));
    }
    runAfter(0.7f, [this, win] { onFinishGameBoardHide(nullptr, win); });
}

void GameScene::onFinishGameBoardHide(Node*, bool win) {
    // leaveDecidedLevel may have settled the level already; going on would pay or report it a
    // second time.
    if (isOutcomeRewarded_) return;
    if (win) stageWin();
    else stageFail();
    if (isShouldShowInterstitialAdWhenLevelFinish()) sendHostMessage("showScreenAd");
    // Raised after the ad check, which works from the number of finishes before this one.
    ++levelFinishCount;
}

void GameScene::stageWin() {
    // A result of -1 means the coins were not stored; the dialog is then given 0 and false.
    const int coins = creditWinCoins();
    // The dialog claims only coins that reached the store.
    if (GameWinLayer* dialog = GameWinLayer::getLayer(coins < 0 ? 0 : coins, coins >= 0)) BaseLayer::showDialog(this, dialog);
    reportWinMissions();
}

void GameScene::stageFail() {
    if (GameFailLayer* dialog = GameFailLayer::getLayer()) BaseLayer::showDialog(this, dialog);
    reportFailMission();
}

int GameScene::creditWinCoins() {
    // Set before paying, so that a later onFinishGameBoardHide or leaveDecidedLevel finds the
    // level settled.
    isOutcomeRewarded_ = true;
    // 150 removed pieces give 1 coin, 450 give 4, and 600 or more give 5.
    int coins = removedCount < 200 ? 1 : removedCount < 600 ? removedCount / 100 : 5;
    const bool stored = GameData::getInstance()->addCoinsCount(coins);
    updateCoins();
    if (stored) TDCCVirtualCurrency::onReward(coins, "过关奖励");
    return stored ? coins : -1;
}

void GameScene::reportWinMissions() {
    int id = stageInfo ? stageInfo->stageid : level;
    TDCCMission::onCompleted(named("level%d", id).c_str());
    TDCCMission::onCompleted(named("mission%d", id).c_str());
}

void GameScene::reportFailMission() {
    isOutcomeRewarded_ = true;
    int id = stageInfo ? stageInfo->stageid : level;
    TDCCMission::onFailed(named("level%d", id).c_str(), "fail");
}

void GameScene::leaveDecidedLevel() {
    // Keeps the scene alive until this method returns, even if leaveLevel lets go of it.
    RefPtr<GameScene> keep(this);
    if (!isOutcomeRewarded_) {
        const bool win = isTargetFinished();
        // When judgeFinish has already recorded the win, isFinished is set and recording again
        // would repeat the score event.
        if (win && !isFinished) recordFinish(true);  // the bonus phase is cut short: its moves stay unspent
        if (win) {
            creditWinCoins();
            reportWinMissions();
        } else {
            reportFailMission();
        }
        ++levelFinishCount;
    }
    isFinished = true;
    stopAllActions();  // the banner and the bonus phase end here
    leaveLevel();
}

// With the targets met, giving up still counts as a win and is paid without a banner.
void GameScene::giveUp() {
    if (isTargetFinished()) leaveDecidedLevel();
    else showFinishBar(false);
}

bool GameScene::isShouldShowInterstitialAdWhenLevelFinish() {
    GameData* data = GameData::getInstance();
    if (data->isAdRemoved()) return false;
    std::string param = umengOnlineConfig("ad_cp_freq");
    if (param.empty()) return false;
    int freq = atoiLike(param);
    if (data->getMaxLevel() <= 5 || freq <= 0) return false;
    // With a frequency of 3 this holds at counts 2, 5 and 8, so for the third, sixth and ninth
    // finish. The check above keeps the divisor over zero.
    return levelFinishCount % freq == freq - 1;
}
