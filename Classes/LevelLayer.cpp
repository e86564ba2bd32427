/*
 * Builds the level map and turns touches on it into page changes or dialogs. Loading creates one
 * wide strip of level buttons inside a scroller, and curPage_ decides which part of the strip is
 * in view. While the layer is on stage, its own touch listener drags the strip, and on release
 * either passes on a tap, turns the page or slides back. Taps arrive in touchEventAction, which
 * picks the dialog or toast for the level. Coins, lives and unlocked levels are read from
 * GameData, and what onEnter hooks up is undone in onExit.
 */
#include "LevelLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "AddHeartLayer.h"
#include "Analytics.h"
#include "CheckinLayer.h"
#include "MessageLayer.h"
#include "DialogStyle.h"
#include "EditBoxDialog.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "GetCoinsLayout.h"
#include "LevelDetailLayer.h"
#include "MainScene.h"
#include "PauseLayer.h"
#include "Settings.h"
#include "ShopLayer.h"
#include "action/Action.h"
#include "app/Director.h"
#include "base/Clock.h"
#include "scene/SpriteFrame.h"

namespace {
// Group name under which this layer's host callbacks are added, so that one call removes them
// together.
constexpr const char* kHostGroup = "LevelLayerSelectors";
// The glyph strip is drawn large; numbers are scaled to sit inside the 60-point button.
constexpr float kNumberScale = 0.6f;
constexpr float kNumberMaxWidth = 46;

std::string decimal(int n) { return std::to_string(n); }
}  // namespace

// The key listener lasts from construction to destruction, unlike the touch listener, which comes
// and goes with onEnter and onExit.
LevelLayer::LevelLayer() {
    keyListener_ = engine::EventListenerKeyboard::create();
    keyListener_->onKeyReleased = [this](engine::KeyCode code, engine::Event* e) { onKeyReleased(code, e); };
    engine::EventDispatcher::getInstance().addEventListenerWithSceneGraphPriority(keyListener_.get(), this);
}

// The listeners and the coin watch hold lambdas that capture this, so none may outlive the layer.
// onExit normally drops the touch listener and the watch; the checks here cover a layer destroyed
// while it still has them.
LevelLayer::~LevelLayer() {
    auto& dispatcher = engine::EventDispatcher::getInstance();
    if (keyListener_) dispatcher.removeEventListener(keyListener_.get());
    if (touchListener_) dispatcher.removeEventListener(touchListener_.get());
    if (coinWatch_) GameData::getInstance()->unwatchCoins(coinWatch_);
}

LevelLayer* LevelLayer::getLayer() { return loadLayoutLayer<LevelLayer>("LevelLayer", "LevelLayer.ccbi"); }

engine::Scene* LevelLayer::scene() {
    LevelLayer* layer = getLayer();
    // Without its layout the map says so, and Back still leads to the title.
    if (!layer)
        return MessageLayer::scene(std::string("LevelLayer") + ".ccbi",
                                   [] { engine::Director::getInstance().replaceScene(MainScene::scene()); });
    engine::Scene* scene = engine::Scene::create();
    scene->addChild(layer);
    return scene;
}

bool LevelLayer::onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) {
    if (target != this) return false;
    ENGINE_BIND_MEMBER("levels", levels);
    ENGINE_BIND_MEMBER("layerButtons", layerButtons);
    ENGINE_BIND_MEMBER("lbCoins", lbCoins);
    ENGINE_BIND_MEMBER("lbLeftTime", lbLeftTime);
    ENGINE_BIND_MEMBER("lbLeftLife", lbLeftLife);
    ENGINE_BIND_MEMBER("iconNew", iconNew);
    ENGINE_BIND_MEMBER("lbStars", lbStars);
    ENGINE_BIND_MEMBER("lbVersion", lbVersion);
    ENGINE_BIND_MEMBER("nodeBottom", nodeBottom);
    return false;
}

engine::ControlButton::Callback LevelLayer::onResolveControlSelector(engine::Ref* target, const char* selectorName) {
    if (target == this && std::strcmp(selectorName, "onButtonClicked") == 0)
        return [this](engine::Ref* sender, engine::ControlButton::EventType e) { onButtonClicked(sender, e); };
    return {};
}

// Takes the level number counted from 1, not a button index. A level without a record has 0 stars.
int LevelLayer::starsOfLevel(int level) const {
    GameData* data = GameData::getInstance();
    const StageInfo* record = data->getStageInfo(level);
    return record ? record->starsForScore(data->getLevelMaxScore(level)) : 0;
}

// Runs on load and again on each entry, so these nodes are hidden whenever the map comes up.
void LevelLayer::hideUnofferedButtons() {
    if (layerButtons) {
        for (int tag : {11, 13})
            if (engine::Node* b = layerButtons->getChildByTag(tag)) b->setVisible(false);
    }
    if (iconNew) iconNew->setVisible(false);
}

void LevelLayer::onNodeLoaded(engine::Node* node, engine::NodeLoader*) {
    if (node != this) return;
    GameData* data = GameData::getInstance();
    if (data->isMusicOn()) playMusic("sounds/bg1.mp3", true);
    // The frames must be in the cache before the buttons and page dots below are created from them
    // by name.
    engine::SpriteFrameCache::getInstance().addSpriteFramesWithFile("level.plist");
    hideUnofferedButtons();
    updateCoins();
    if (lbLeftTime) lbLeftTime->setString("");

    int totalStars = 0;
    // Entry 0 of stageList is not counted as a level, hence the - 1. With 101 entries and a level
    // count of 120, the sum stops at level 100; an empty list gives -1 and the loop does not run.
    int last = std::min(static_cast<int>(data->stageList.size()) - 1, data->getLevelCount());
    for (int n = 1; n <= last; ++n) totalStars += starsOfLevel(n);
    if (lbStars) lbStars->setString(decimal(totalStars));

    // Called once by hand so the life labels are right at once, not a second later when the
    // schedule first fires.
    onTimeTick(1);
    schedule([this](float dt) { onTimeTick(dt); }, 1.0f, "onTimeTick");

    // getContainLayer also sets pageCount_, which the page clamp and the dots below rely on, so
    // this has to come first.
    scroller_ = engine::ScrollView::create(getContentSize(), getContainLayer());
    scroller_->setDirection(engine::ScrollView::Direction::HORIZONTAL);
    // The scroller's own dragging is off because the touch listener made in onEnter moves the
    // content itself and snaps it to whole pages.
    scroller_->setTouchEnabled(false);
    scroller_->setPlacement({engine::Vec2::ZERO, engine::Vec2(1, 1)});  // the whole screen, whatever its height
    if (levels) levels->addChild(scroller_.get(), -5);
    else addChild(scroller_.get(), -5);

    // Opens on the page of the current level: level 16 gives 15 / 16 = 0, the first page, and
    // level 17 gives 16 / 16 = 1, the second.
    curPage_ = std::clamp((data->getCurrentLevel() - 1) / kLevelsPerPage, 0, pageCount_ - 1);
    setCurPageBall();
    // A dx of 0 keeps the page, and without animation the map appears already in place.
    adjustScrollView(0, false);

    if (isBannerStripFree()) {
        // The banner's strip at the bottom is free: the lower buttons take it.
        if (layerButtons) {
            // The shift is relative to the present position, so it belongs in the load step; in
            // onEnter it would add up with each entry.
            for (int tag : {2, 13})
                if (engine::Node* b = layerButtons->getChildByTag(tag)) b->setPositionY(b->getPositionY() - 50);
        }
        if (nodeBottom) nodeBottom->setPositionY(nodeBottom->getPositionY() - 50);
    }
    if (data->isAdRemoved()) sendHostMessage("removeAd");
}

// Can run more than once for the same layer, so each hook is either removed first or guarded by a
// check that it is not already there.
void LevelLayer::onEnter() {
    engine::Layer::onEnter();
    removeHostCallbacks(kHostGroup);
    addHostCallback(kHostGroup, "onAdVideoRewarded", [this](const HostParams& p) { onAdVideoRewarded(p); });
    // The coin label follows the balance however it changed (the host adds coins from its own thread).
    if (!coinWatch_) coinWatch_ = GameData::getInstance()->watchCoins([this] { updateCoins(); });

    if (!touchListener_) {
        touchListener_ = engine::EventListenerTouchOneByOne::create();
        touchListener_->setSwallowTouches(true);
        // Remembers where the finger and the strip were. Drags are measured from these two values,
        // not from move to move, so small errors do not add up.
        touchListener_->onTouchBegan = [this](engine::Touch* t, engine::Event*) {
            touchStart_ = t->getLocation();
            offsetAtTouchStart_ = scroller_ ? scroller_->getContentOffset() : engine::Vec2::ZERO;
            sendTouchMessage(t, LsTouchEvent::kBegan);
            return true;
        };
        // The strip follows the finger sideways: starting at offset -320, a finger 40 points to
        // the left gives -360. No limit is applied here; a drag past the first or last page is put
        // right on release, when adjustScrollView clamps the page.
        touchListener_->onTouchMoved = [this](engine::Touch* t, engine::Event*) {
            if (!scroller_) return;
            float x = offsetAtTouchStart_.x + (t->getLocation().x - touchStart_.x);
            scroller_->setContentOffset(engine::Vec2(x, 0), false);
        };
        // Sorts the gesture by distance. Less than 13 points both ways is a tap, more than 50
        // sideways turns one page, and the rest slides back: a move of (30, 0) or (5, 14) stays on
        // the page. kEnded is sent last in each case, after a tap has been handled.
        touchListener_->onTouchEnded = [this](engine::Touch* t, engine::Event*) {
            engine::Vec2 d = t->getLocation() - touchStart_;
            if (std::fabs(d.x) < kTapSlop && std::fabs(d.y) < kTapSlop) {
                sendTouchMessage(t, LsTouchEvent::kTap);
            } else if (std::fabs(d.x) > kSwipeMin) {
                adjustScrollView(d.x);
                // Comes after adjustScrollView because the dots are drawn from the curPage_ it has
                // just changed.
                setCurPageBall();
            } else {
                adjustScrollView(0);
            }
            sendTouchMessage(t, LsTouchEvent::kEnded);
        };
        // A cancelled touch may leave the strip between two pages, so it slides back to the
        // current one.
        touchListener_->onTouchCancelled = [this](engine::Touch*, engine::Event*) { adjustScrollView(0); };
        engine::EventDispatcher::getInstance().addEventListenerWithFixedPriority(touchListener_.get(), 1);
    }

    hideUnofferedButtons();
    if (lbVersion) lbVersion->setString(formatText(localizedText("app_version"), Settings::get().versionText));
    if (CheckinLayer* checkin = CheckinLayer::getLayer()) BaseLayer::showDialog(this, checkin);
}

// Undoes onEnter. The watch id goes back to 0 and the listener to null because onEnter tests
// exactly these to decide whether to set them up again.
void LevelLayer::onExit() {
    removeHostCallbacks(kHostGroup);
    if (coinWatch_) GameData::getInstance()->unwatchCoins(coinWatch_);
    coinWatch_ = 0;
    if (touchListener_) {
        engine::EventDispatcher::getInstance().removeEventListener(touchListener_.get());
        touchListener_ = nullptr;
    }
    engine::Layer::onExit();
}

// Reads the balance afresh instead of adding to the label, so extra calls do no harm.
void LevelLayer::updateCoins() {
    if (lbCoins) lbCoins->setString(decimal(GameData::getInstance()->getCoinsCount()));
}

// Refreshes the label and adds no coins; the message's parameters are ignored.
void LevelLayer::onAdVideoRewarded(const HostParams&) { updateCoins(); }

void LevelLayer::showToast(const std::string& text, float seconds) { addToast(this, text, seconds); }

void LevelLayer::onToastDismiss(engine::Node* toast) { removeToast(toast); }

// Runs once a second and covers three cases: unlimited lives with a countdown, lives below the
// maximum with the wait for the next one, and full lives with 00:00.
void LevelLayer::onTimeTick(float) {
    GameData* data = GameData::getInstance();
    int left = data->getUnlimitedLeftTime();
    char buf[32];
    if (left > 0) {
        if (lbLeftLife) lbLeftLife->setString("∞");
        // 3725 seconds are shown as 01:02:05. The return below skips the normal life count while
        // the unlimited time lasts.
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", left / 3600, (left / 60) % 60, left % 60);
        if (lbLeftTime) lbLeftTime->setString(buf);
        return;
    }
    if (data->getLifeCount() < data->getMaxLifeCount()) {
        // Read through the clock-back guard: a clock set back restarts the period at once.
        int64_t elapsed = data->getLifeElapsedTime();
        int wait = data->getSecondsToNextLife();
        // A wait of 754 seconds is shown as 12:34.
        std::snprintf(buf, sizeof buf, "%d:%02d", wait / 60, wait % 60);
        if (lbLeftTime) lbLeftTime->setString(buf);
        // The count is updated before the label at the end is written, so a life gained shows in
        // the same tick. If that fills the lives, the wait just printed is replaced by 00:00.
        if (elapsed >= 1500) {
            data->updateLifeCount();
            if (data->getLifeCount() >= data->getMaxLifeCount() && lbLeftTime) lbLeftTime->setString("00:00");
        }
    } else if (lbLeftTime) {
        lbLeftTime->setString("00:00");
    }
    if (lbLeftLife) lbLeftLife->setString(decimal(data->getLifeCount()));
}

// Moves by one page at most, however large dx is; only its sign counts. At the first page a
// positive dx gives -1, which the clamp brings back to 0, so the strip slides back to its edge.
void LevelLayer::adjustScrollView(float dx, bool animated) {
    if (dx < 0) ++curPage_;
    else if (dx > 0) --curPage_;
    curPage_ = std::clamp(curPage_, 0, pageCount_ - 1);
    if (!scroller_) return;
    float w = engine::Director::getInstance().getWinSize().width;
    // The strip moves left to show later pages, hence the minus: page 2 on a 320-wide window is at
    // -640.
    engine::Vec2 offset(-w * static_cast<float>(curPage_), 0);
    if (animated) scroller_->setContentOffsetInDuration(offset, kPageTurnSeconds);
    else scroller_->setContentOffset(offset, false);
}

// The first call builds the row of dots; later calls find it by its tag and only swap the frames.
// pageCount_ has to be settled before the first call, since no dots are added afterwards.
void LevelLayer::setCurPageBall() {
    auto dotFrame = [this](int page) { return page == curPage_ ? "level/ball_sel.png" : "level/ball_unsel.png"; };
    if (engine::Node* dots = getChildByTag(kTagPageDots)) {
        for (int p = 0; p < pageCount_; ++p)
            if (auto* dot = dynamic_cast<engine::Sprite*>(dots->getChildByTag(p))) dot->setSpriteFrame(dotFrame(p));
        return;
    }
    engine::Layer* dots = engine::Layer::create();
    dots->setContentSize(engine::Size(static_cast<float>(pageCount_) * 8, 8));
    for (int p = 0; p < pageCount_; ++p) {
        engine::Sprite* dot = engine::Sprite::createWithSpriteFrameName(dotFrame(p));
        if (!dot) continue;
        // Dots are 8 points apart with centres at 4, 12, 20 and so on, which fills the width of 8
        // per page set above.
        dot->setPosition(4 + 8.0f * static_cast<float>(p), 4);
        dot->setScale(0.7f);
        dots->addChild(dot, 0, p);
    }
    dots->setPlacement({engine::Vec2(0.5f, 0.5f), engine::Vec2::ZERO});  // under the pages, which keep to the middle
    engine::Size visible = engine::Director::getInstance().getVisibleSize();
    dots->setPosition(visible.width * 0.5f - static_cast<float>(pageCount_) * 8 / 2,
                      std::trunc(visible.height * 0.5f - 140 + 10));
    addChild(dots, 0, kTagPageDots);
}

// Builds the strip and, as a side effect, sets pageCount_. The loop runs up to and including the
// level count, so one extra locked button follows the last level, and the + 1 leaves room for it:
// 16 levels make 17 buttons on 2 pages.
engine::Node* LevelLayer::getContainLayer() {
    GameData* data = GameData::getInstance();
    engine::Size win = engine::Director::getInstance().getWinSize();
    pageCount_ = data->getLevelCount() / kLevelsPerPage + 1;
    int top = static_cast<int>(win.height * 0.5f - 140 - 30);

    engine::Layer* strip = engine::Layer::create();
    for (int i = 0; i <= data->getLevelCount(); ++i) {
        LsTouch* button = getSpriteByLevel(i);
        // Index 21 lands on page 1, column 1, row 1. The column can use i % 4 directly only
        // because a page holds a multiple of 4 buttons.
        int page = i / kLevelsPerPage, column = i % 4, row = (i % kLevelsPerPage) / 4;
        // Rows are counted from the top while y grows upwards, hence the subtraction from the
        // height. In a window 480 high, top is 70 and the first row's y is 480 - 105 = 375.
        button->setPosition(static_cast<float>(page) * win.width + static_cast<float>(column * 80 + 40),
                            win.height - static_cast<float>(top + row * 70 + 35));
        button->setPlacement({engine::Vec2(0, 0.5f), engine::Vec2::ZERO});
        // The order 2 keeps buttons above the press highlight, which is added at 1. The index is
        // also the tag, so indexes have to stay below kTagPressHighlight.
        strip->addChild(button, 2, i);
    }
    strip->setContentSize(engine::Size(static_cast<float>(pageCount_) * win.width, win.height));
    strip->setPlacement({engine::Vec2::ZERO, engine::Vec2(0, 1)});
    return strip;
}

// Makes the button for a zero-based index; the level shown is index + 1. With 5 levels reached,
// indexes 0 to 4 are open and level 5 gets the turning light. The extra button after the last
// level is never open, because open cannot exceed the level count.
LsTouch* LevelLayer::getSpriteByLevel(int index) {
    GameData* data = GameData::getInstance();
    int n = index + 1;
    int open = std::min(data->getMaxLevel(), data->getLevelCount());
    bool unlocked = index < open;

    engine::Sprite* sprite =
        engine::Sprite::createWithSpriteFrameName(unlocked ? "level/level_1.png" : "level/level_disable.png");
    // An empty sprite stands in when the frame is not found, so the code below needs no null
    // checks and the button still exists.
    if (!sprite) sprite = engine::Sprite::create();
    if (unlocked) {
        engine::Size s = sprite->getContentSize();
        engine::Label* number = engine::Label::createWithCharMap("share/text_guanka.png", 28, 52, '0');
        if (number) {
            number->setString(decimal(n));
            number->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
            number->setPosition(s.width / 2 - 2, s.height / 2);
            float width = number->getContentSize().width;
            float scale = kNumberScale;
            // Long numbers shrink to fit: three digits of 28 are 84 wide, and 84 * 0.6 = 50.4 is
            // over 46, so the scale becomes 46 / 84, about 0.55. Two digits come to 33.6 and keep
            // 0.6.
            if (width * scale > kNumberMaxWidth) scale = kNumberMaxWidth / width;
            number->setScale(scale);
            sprite->addChild(number);
        }
        if (engine::Sprite* tray = engine::Sprite::createWithSpriteFrameName("level/level_stars.png")) {
            tray->setPosition(s.width / 2, 0);
            sprite->addChild(tray);
        }
        int stars = starsOfLevel(n);
        for (int k = 0; k < stars; ++k) {
            if (engine::Sprite* star = engine::Sprite::createWithSpriteFrameName("level/icon_star.png")) {
                // Up to three stars sit at x = 16, 29.5 and 43 on the tray.
                star->setPosition(static_cast<float>(k) * 13.5f + 16, 2);
                sprite->addChild(star);
            }
        }
        if (n == open) {
            if (engine::Sprite* light = engine::Sprite::create("level_current_light.png")) {
                light->setPosition(s.width / 2, s.height / 2);
                // 18 degrees a second, repeated without end, makes one full turn in 20 seconds.
                light->runAction(engine::RepeatForever::create(engine::RotateBy::create(1.0f, 18)));
                sprite->addChild(light, -1);
            }
        }
    }
    sprite->setScale(0.9f);

    LsTouch* item = LsTouch::create();
    item->setDisplay(sprite);
    // The id has to be the zero-based index, as touchEventAction adds 1 to getEventId to get the
    // level.
    addLsTouch(item, index);
    return item;
}

void LevelLayer::touchEventAction(LsTouch* item, int type) {
    engine::Node* strip = scroller_ ? scroller_->getContainer() : nullptr;
    // Done first for whatever event arrives, so at most one highlight exists and an end or a tap
    // clears it.
    if (strip) strip->removeChildByTag(kTagPressHighlight, true);
    if (type == LsTouchEvent::kBegan && item) {
        if (!strip) return;
        if (engine::Sprite* glow = engine::Sprite::createWithSpriteFrameName("level/sel.png")) {
            glow->setScale(2.5f, 4.0f);
            // The highlight is a child of the same strip as the button, so the button's position
            // can be used unchanged.
            glow->setPosition(item->getPosition());
            strip->addChild(glow, 1, kTagPressHighlight);
        }
        return;
    }
    if (type != LsTouchEvent::kTap || !item) return;

    playClickSound();
    GameData* data = GameData::getInstance();
    int n = item->getEventId() + 1;
    int open = std::min(data->getMaxLevel(), data->getLevelCount());
    // Tested before the level is opened, so a player without lives gets the life dialog and the
    // current level stays as it was.
    if (n == data->getMaxLevel() && data->getLifeCount() < 1) {
        // Only the newest level costs a life, so only it is barred.
        if (AddHeartLayer* hearts = AddHeartLayer::getLayer()) BaseLayer::showDialog(this, hearts);
    } else if (n > data->getLevelCount()) {
        // Reached by the extra button after the last level. A locked level within the count
        // matches none of the branches and gives just the click sound.
        showToast(localizedText("level_not_open"), 1);
    } else if (n <= open) {
        logUmengEvent("level_click_item", {{"__ct__", decimal(n)}});
        // Must come before getLayer: the dialog works out its stars and targets from the current
        // level while it loads.
        data->setCurrentLevel(n);
        if (LevelDetailLayer* detail = LevelDetailLayer::getLayer(n)) BaseLayer::showDialog(this, detail);
    }
}

// The tags come from the layout's buttons. Some open a dialog here, others send a message for the
// host to act on, and an unknown tag just makes the click sound.
void LevelLayer::onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType) {
    int tag = senderTag(sender);
    playClickSound();
    GameData* data = GameData::getInstance();
    switch (tag) {
    case 0:
    case 3:
        if (GetCoinsLayout* store = GetCoinsLayout::getLayer()) BaseLayer::showDialog(this, store);
        logUmengEvent("level_click_add_coins", {{"__ct__", decimal(data->getCoinsCount())}});
        break;
    case 2:
        if (PauseLayer* settings = PauseLayer::getLayer()) BaseLayer::showDialog(this, settings);
        break;
    case 4: sendHostMessage("startExchangeAd"); break;
    case 10:
        if (AddHeartLayer* hearts = AddHeartLayer::getLayer()) BaseLayer::showDialog(this, hearts);
        logUmengEvent("level_click_add_life", {{"__ct__", decimal(data->getLifeCount())}});
        break;
    case 12:
        if (ShopLayer* shop = ShopLayer::getLayer()) BaseLayer::showDialog(this, shop);
        break;
    case 13:
        if (EditBoxDialog* invite = EditBoxDialog::getLayer()) BaseLayer::showDialog(this, invite);
        break;
    case 14: sendHostMessage("startRate"); break;
    case 15: sendHostMessage("startRewardVideo"); break;
    default: break;
    }
}

void LevelLayer::onKeyReleased(engine::KeyCode code, engine::Event*) {
    if (code == engine::KeyCode::BACK) engine::Director::getInstance().replaceScene(MainScene::scene());
}
