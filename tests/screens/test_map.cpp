// The level map: pages, swipes, taps, stars, the lives timer and the bar buttons.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "AddHeartLayer.h"
#include "CheckinLayer.h"
#include "DialogStyle.h"
#include "EditBoxDialog.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "HostBridge.h"
#include "LevelDetailLayer.h"
#include "MainScene.h"
#include "NativeEntry.h"
#include "PauseLayer.h"
#include "ScreenFixture.h"
#include "ShopLayer.h"
#include "app/Director.h"
#include "app/View.h"
#include "base/Clock.h"
#include "event/EventDispatcher.h"
#include "platform/headless/Headless.h"
#include "scene/Label.h"

using namespace engine;

namespace {
GameData* data() { return GameData::getInstance(); }
// Whole seconds of the engine's clock. The timer tests subtract from it to store moments in the
// past.
int now() { return static_cast<int>(Clock::get().now()); }

// Where the button of level index i is on the screen now.
Vec2 levelPoint(LevelLayer* map, int index) {
    // Indexes start at 0, so level 3 is index 2; at() throws for an index outside the list. The
    // position is relative to the scrolling strip, so the point has to be asked for again after
    // the strip has moved.
    LsTouch* item = map->getLsTouches().at(static_cast<size_t>(index)).get();
    return item->getParent()->convertToWorldSpace(item->getPosition());
}

// Counts only sprites that show the star frame, so other children of the button do not matter.
int starsOn(LsTouch* item) {
    int n = 0;
    for (Node* c : item->getDisplay()->getChildren())
        if (auto* s = dynamic_cast<Sprite*>(c); s && s->getSpriteFrameName() == "level/icon_star.png") ++n;
    return n;
}

// The light is recognised by how it behaves: a child drawn behind the button's content, at z -1,
// with an action running on it.
bool hasTurningLight(LsTouch* item) {
    for (Node* c : item->getDisplay()->getChildren())
        if (c->getLocalZOrder() == -1 && c->getNumberOfRunningActions() > 0) return true;
    return false;
}
}  // namespace

class MapTest : public ScreenTest {
protected:
    // The strip moves left as pages advance, so page 2 gives -640.
    float offset() const { return map->getPageScroller()->getContentOffset().x; }
    // A point in the middle of the level grid, clear of the bar buttons.
    Vec2 gridMiddle() const { return Vec2(160, screen.height / 2 + 30); }
    // Null until a test opens a map. Tests that open a second map assign it again and take their
    // points and children afresh from the new one.
    LevelLayer* map = nullptr;
};

TEST_F(MapTest, OpensOnThePageOfTheCurrentLevelWithItsDot) {
    struct Case {
        // The page is (level - 1) / 16 in whole numbers: level 16 gives 0, level 17 gives 1 and
        // level 540 gives 539 / 16 = 33.
        int level, page;
    } cases[] = {{1, 0}, {16, 0}, {17, 1}, {33, 2}, {540, 33}};
    for (auto c : cases) {
        data()->setMaxLevel(541);
        data()->setCurrentLevel(c.level);
        map = openMap();
        ASSERT_NE(map, nullptr);
        // The strip holds 541 items, 540 levels and a placeholder. Sixteen to a page fill 33 pages
        // with 528 of them, and the remaining 13 need a 34th.
        EXPECT_EQ(map->getPageCount(), 34);
        EXPECT_EQ(map->getCurrentPage(), c.page) << "level " << c.level;
        EXPECT_FLOAT_EQ(offset(), -320.0f * static_cast<float>(c.page));
        Node* dots = map->getChildByTag(LevelLayer::kTagPageDots);
        ASSERT_NE(dots, nullptr);
        // The dots are tagged with their page number. Checking all 34 proves that no second dot is
        // lit.
        for (int p = 0; p < 34; ++p) {
            auto* dot = dynamic_cast<Sprite*>(dots->getChildByTag(p));
            ASSERT_NE(dot, nullptr);
            EXPECT_EQ(dot->getSpriteFrameName(), p == c.page ? "level/ball_sel.png" : "level/ball_unsel.png");
        }
    }
}

TEST_F(MapTest, SwipesTurnPagesOnlyPastFiftyPointsAndStopAtTheEnds) {
    struct Case {
        int level;
        // The horizontal travel of the finger, negative to the left. The page listed is the one
        // expected after release, so 40 points from page 1 stay on page 1 while 60 points move one
        // page.
        float dx;
        int page;
    } cases[] = {
        {17, -40, 1},                  // too short: back to the same page
        {17, 40, 1},    {17, -60, 2},  // to the left: the next page
        {17, 60, 0},    {1, 60, 0},    // nothing before the first page
        {540, -60, 33},                // nothing after the last
    };
    for (auto c : cases) {
        data()->setCurrentLevel(c.level);
        map = openMap();
        drag(gridMiddle(), Vec2(c.dx, 5));
        // Gives the strip time to settle on its page, since the offset is then compared with an
        // exact multiple of 320.
        advance(0.25);
        EXPECT_EQ(map->getCurrentPage(), c.page) << "level " << c.level << " dx " << c.dx;
        EXPECT_FLOAT_EQ(offset(), -320.0f * static_cast<float>(c.page)) << "level " << c.level << " dx " << c.dx;
        auto* dot = dynamic_cast<Sprite*>(map->getChildByTag(LevelLayer::kTagPageDots)->getChildByTag(c.page));
        EXPECT_EQ(dot->getSpriteFrameName(), "level/ball_sel.png");
        EXPECT_EQ(childOf<LevelDetailLayer>(map), nullptr) << "a swipe is no tap";
    }
}

TEST_F(MapTest, TwelvePointsIsStillATapAndLeavesTheStripThereThirteenIsNot) {
    // With ten levels open, level 3 may be started, so a tap that counts must open its dialog.
    data()->setMaxLevel(10);
    map = openMap();
    Vec2 level3 = levelPoint(map, 2);
    drag(level3, Vec2(12, 0));
    advance(0.25);
    LevelDetailLayer* detail = childOf<LevelDetailLayer>(map);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->getLevel(), 3);
    EXPECT_EQ(data()->getCurrentLevel(), 3);
    // The strip followed the finger during the press, and a tap does not snap it back, so it rests
    // at 12 and not at 0.
    EXPECT_FLOAT_EQ(offset(), 12);
    auto clicks = eventsNamed("level_click_item");
    // The tap is reported once, with the level number as text.
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].args["__ct__"], "3");

    detail->removeFromParent();
    // A new map is opened because the old strip was left 12 points off. This one starts at 0, so
    // the last check can tell that the strip went back.
    map = openMap();
    drag(levelPoint(map, 2), Vec2(13, 0));
    // Thirteen points are too many for a tap and too few to turn a page, so no dialog opens and
    // the strip returns to the page it was on.
    advance(0.25);
    EXPECT_EQ(childOf<LevelDetailLayer>(map), nullptr);
    EXPECT_FLOAT_EQ(offset(), 0);
}

TEST_F(MapTest, PressHighlightFollowsTheFingerOnAButton) {
    map = openMap();
    Node* strip = map->getPageScroller()->getContainer();
    // The press and the release are sent separately, because the highlight exists only between the
    // two.
    EventDispatcher::getInstance().dispatchTouch(TouchPhase::Began, 1, levelPoint(map, 0));
    Node* glow = strip->getChildByTag(LevelLayer::kTagPressHighlight);
    ASSERT_NE(glow, nullptr);
    // The highlight is a child of the strip like the level buttons, so both positions are in the
    // same coordinates and can be compared directly.
    EXPECT_EQ(glow->getPosition(), map->getLsTouches()[0]->getPosition());
    EXPECT_EQ(glow->getLocalZOrder(), 1);
    // Releasing 30 points to the side must still remove the highlight; otherwise it would stay on
    // the strip after the finger is gone.
    EventDispatcher::getInstance().dispatchTouch(TouchPhase::Ended, 1, levelPoint(map, 0) + Vec2(30, 0));
    EXPECT_EQ(strip->getChildByTag(LevelLayer::kTagPressHighlight), nullptr);
}

TEST_F(MapTest, LastPageHoldsTheLastTwelveLevelsAndAPlaceholder) {
    data()->setMaxLevel(541);
    data()->setCurrentLevel(540);
    map = openMap();
    Node* strip = map->getPageScroller()->getContainer();
    // One child for each of the 540 levels and one for the placeholder, tagged with their indexes
    // 0 to 540.
    EXPECT_EQ(strip->getChildrenCount(), 541u);
    for (int i = 528; i <= 540; ++i) {
        auto* item = dynamic_cast<LsTouch*>(strip->getChildByTag(i));
        ASSERT_NE(item, nullptr);
        // Pages are 320 points wide on the strip, so dividing x by 320 and dropping the rest gives
        // the page: 10560 to 10879 all give 33.
        EXPECT_EQ(static_cast<int>(item->getPositionX()) / 320, 33) << i;
        // Index 540 is the place after the last level and shows the disabled picture although the
        // highest level is set to 541.
        EXPECT_EQ(item->getDisplay()->getSpriteFrameName(), i < 540 ? "level/level_1.png" : "level/level_disable.png") << i;
    }
    // Every level is open; the newest is the last one and carries the turning light.
    EXPECT_TRUE(hasTurningLight(map->getLsTouches()[539].get()));
    // The light belongs to one button only, so the level before the newest must not have it.
    EXPECT_FALSE(hasTurningLight(map->getLsTouches()[538].get()));

    tap(levelPoint(map, 540));
    EXPECT_EQ(childOf<LevelDetailLayer>(map), nullptr);
    // Any toast on the map may hold the text, so all children at the toast depth are searched and
    // a single match is enough.
    bool toast = false;
    for (Node* c : map->getChildren())
        if (c->getLocalZOrder() == kToastZOrder)
            for (Node* t : c->getChildren())
                if (auto* l = dynamic_cast<Label*>(t)) toast = toast || l->getString() == localizedText("level_not_open");
    EXPECT_TRUE(toast);
}

TEST_F(MapTest, NewestLevelWithoutLivesOpensTheHeartsInstead) {
    // Index 4, level 5, is the newest level. Starting it needs a life, and there are none.
    data()->setMaxLevel(5);
    data()->setLifeCount(0);
    map = openMap();
    tap(levelPoint(map, 4));
    AddHeartLayer* hearts = childOf<AddHeartLayer>(map);
    ASSERT_NE(hearts, nullptr);
    EXPECT_EQ(hearts->getLocalZOrder(), BaseLayer::kDialogZOrder);
    EXPECT_EQ(childOf<LevelDetailLayer>(map), nullptr);
    // The dialog has to go first, since nothing of the map reacts while a dialog lies over it.
    hearts->removeFromParent();

    // Older levels cost no life; locked ones do nothing.
    tap(levelPoint(map, 5));
    // Index 5 is level 6, one past the newest, so it is locked.
    EXPECT_EQ(childOf<LevelDetailLayer>(map), nullptr);
    tap(levelPoint(map, 3));
    LevelDetailLayer* detail = childOf<LevelDetailLayer>(map);
    ASSERT_NE(detail, nullptr);
    // Index 3 is level 4. It is already passed, so its start dialog opens even with no lives.
    EXPECT_EQ(detail->getLevel(), 4);
}

TEST_F(MapTest, StarsComeFromStoredBestScores) {
    data()->setMaxLevel(6);
    const StageInfo* r1 = data()->getStageInfo(1);
    const StageInfo* r2 = data()->getStageInfo(2);
    const StageInfo* r3 = data()->getStageInfo(3);
    const StageInfo* r4 = data()->getStageInfo(4);
    // The limits are read through these pointers next, so a missing stage record must stop the
    // test here.
    ASSERT_TRUE(r1 && r2 && r3 && r4);
    struct Case {
        // Scores are taken from the limits of each stage and sit right at them: reaching a limit
        // exactly earns the star, and one point below the first limit earns none.
        int level, score, stars;
    } cases[] = {{1, r1->twostar, 2}, {2, r2->threestar, 3}, {3, r3->onestar - 1, 0}, {4, r4->onestar, 1}, {5, 0, 0}};
    // The scores are stored before the map opens, so its buttons and total are built from them.
    for (auto c : cases) data()->setLevelMaxScore(c.level, c.score);
    map = openMap();
    // The total over the five levels: 2 + 3 + 0 + 1 + 0.
    EXPECT_EQ(map->lbStars->getString(), "6");
    for (auto c : cases) EXPECT_EQ(starsOn(map->getLsTouches()[c.level - 1].get()), c.stars) << c.level;

    // The start dialog shows the same stars.
    for (auto c : cases) {
        tap(levelPoint(map, c.level - 1));
        LevelDetailLayer* detail = childOf<LevelDetailLayer>(map);
        ASSERT_NE(detail, nullptr);
        // The star pictures are tagged 0 to 2 and shown from the left: two stars show tags 0 and 1
        // and hide tag 2.
        for (int tag = 0; tag < 3; ++tag)
            EXPECT_EQ(detail->starLayer->getChildByTag(tag)->isVisible(), tag < c.stars) << c.level << " star " << tag;
        // The dialog is removed so that the next tap reaches the map again.
        detail->removeFromParent();
    }
}

TEST_F(MapTest, LivesTimerTexts) {
    struct Case {
        const char* what;
        // Both ages are seconds before now. An unlimited3Ago of -1 means that no unlimited lives
        // were bought.
        int life, shortageAgo, unlimited3Ago;
        const char* time;
        const char* lives;
    } cases[] = {
        {"full", 5, 0, -1, "00:00", "5"},
        {"301 s to the next life", 3, 1199, -1, "5:01", "3"},
        {"a period just ended", 4, 1500, -1, "00:00", "5"},
        {"two periods and a bit", 2, 3100, -1, "23:20", "4"},
        // 1 day, 2 h, 3 min, 4 s left of three days
        {"unlimited", 5, 0, 259200 - 93784, "26:03:04", "∞"},
    };
    for (auto c : cases) {
        // Each case begins on a freshly started screen, so lives or a purchase from the case
        // before should not reach it.
        start(480);
        data()->setLifeCount(c.life);
        // A life takes 1500 seconds. After 1199 there are 301 left, 5:01. After 3100 two periods
        // are over, so 2 lives become 4, and 100 seconds of the third have passed, leaving 1400,
        // or 23:20.
        data()->setLifeShortageTime(now() - c.shortageAgo);
        // Three days are 259200 seconds. Bought 259200 - 93784 seconds ago, the lives last another
        // 93784, which is 26 hours, 3 minutes and 4 seconds; hours run past 24 instead of turning
        // into days.
        if (c.unlimited3Ago >= 0) data()->setBuyUnlimitedLifeTime(3, now() - c.unlimited3Ago);
        map = openMap();
        EXPECT_EQ(map->lbLeftTime->getString(), c.time) << c.what;
        EXPECT_EQ(map->lbLeftLife->getString(), c.lives) << c.what;
    }
}

TEST_F(MapTest, TimerTicksEverySecondAndRefillsAtTheEndOfThePeriod) {
    data()->setLifeCount(4);
    // 1497 of the 1500 seconds have passed, so the period ends three seconds into the test.
    data()->setLifeShortageTime(now() - 1497);
    map = openMap();
    EXPECT_EQ(map->lbLeftTime->getString(), "0:03");
    advance(1.0);
    EXPECT_EQ(map->lbLeftTime->getString(), "0:02");
    // With the second already advanced this reaches the end of the period: the fifth life arrives
    // and the countdown stops, as the lives are full.
    advance(2.0);
    EXPECT_EQ(map->lbLeftTime->getString(), "00:00");
    EXPECT_EQ(map->lbLeftLife->getString(), "5");
    // The stored count must have grown too, not just the label.
    EXPECT_EQ(data()->getLifeCount(), 5);
}

TEST_F(MapTest, BarButtons) {
    data()->setCoinsCount(77);
    data()->setLifeCount(3);
    map = openMap();
    Node* bar = map->layerButtons.get();
    EXPECT_EQ(map->lbCoins->getString(), "77");
    // These two buttons exist in the bar but are hidden.
    EXPECT_FALSE(bar->getChildByTag(11)->isVisible());
    EXPECT_FALSE(bar->getChildByTag(13)->isVisible());
    EXPECT_EQ(map->lbVersion->getString(), "Version 1.28.0");

    // The button that adds lives sits in a group of its own, the bar's child 0, and the one that
    // adds coins in child 1. The search starts at the group.
    tapButton(buttonIn(bar->getChildByTag(0), 10));
    ASSERT_NE(childOf<AddHeartLayer>(map), nullptr);
    EXPECT_EQ(childOf<AddHeartLayer>(map)->getLocalZOrder(), BaseLayer::kDialogZOrder);
    ASSERT_EQ(eventsNamed("level_click_add_life").size(), 1u);
    // The event carries the number of lives held at the moment of the tap, as text.
    EXPECT_EQ(eventsNamed("level_click_add_life")[0].args["__ct__"], "3");
    childOf<AddHeartLayer>(map)->removeFromParent();

    tapButton(buttonIn(bar->getChildByTag(1), 0));
    expectCoinRoad(map, "GetCoinsLayout", BaseLayer::kDialogZOrder);
    ASSERT_EQ(eventsNamed("level_click_add_coins").size(), 1u);
    EXPECT_EQ(eventsNamed("level_click_add_coins")[0].args["__ct__"], "77");
    // Either of these two dialogs may be open at this point, so both names are tried and whichever
    // is found is removed. One left open would block the next bar button.
    for (const char* name : {"GetCoinsLayout", "CheckinLayer"})
        if (Node* d = childNamed(map, name)) d->removeFromParent();

    tapButton(buttonIn(bar, 2));
    ASSERT_NE(childOf<PauseLayer>(map), nullptr);
    EXPECT_EQ(childOf<PauseLayer>(map)->getLocalZOrder(), BaseLayer::kDialogZOrder);
    childOf<PauseLayer>(map)->removeFromParent();

    tapButton(buttonIn(bar, 12));
    ASSERT_NE(childNamed(map, "ShopLayer"), nullptr);
    EXPECT_EQ(childNamed(map, "ShopLayer")->getLocalZOrder(), BaseLayer::kDialogZOrder);
    childNamed(map, "ShopLayer")->removeFromParent();

    // Drops whatever was sent so far, because the list is compared as a whole, order included.
    hostMessages.clear();
    tapButton(buttonIn(bar, 14));
    tapButton(buttonIn(bar, 15));
    EXPECT_EQ(hostMessages, (std::vector<std::string>{"startRate", "startRewardVideo"}));

    // Coins granted by the host after a video show up when the host says so.
    data()->setCoinsCount(97);
    // Changing the stored coins is followed by the host's message and one frame; the label is
    // expected to be up to date after that.
    deliverHostMessage(R"({"calling_method_name":"onAdVideoRewarded","calling_method_params":{}})");
    frame();
    EXPECT_EQ(map->lbCoins->getString(), "97");
}

TEST_F(MapTest, TheCoinLabelFollowsCoinsTheHostAddsFromItsThread) {
    data()->setCoinsCount(40);
    map = openMap();
    ASSERT_EQ(map->lbCoins->getString(), "40");
    // The entry point is called from a second thread, as the Java side may do. Joining it first
    // means the call has ended before the frame runs, so the label's change to 40 + 60 = 100 is
    // checked at a fixed moment.
    std::thread host([] { Java_org_quillon_game_MainActivity_addCoins(nullptr, nullptr, 60); });
    host.join();
    frame();
    EXPECT_EQ(map->lbCoins->getString(), "100");
}

TEST_F(MapTest, WithAdsRemovedTheLowerButtonsTakeTheBannerStrip) {
    map = openMap();
    // The heights are copied as numbers, since the map they come from is replaced below.
    float settingsY = map->layerButtons->getChildByTag(2)->getPositionY();
    float inviteY = map->layerButtons->getChildByTag(13)->getPositionY();
    float shopY = map->layerButtons->getChildByTag(12)->getPositionY();
    float bottomY = map->nodeBottom->getPositionY();
    EXPECT_EQ(std::count(hostMessages.begin(), hostMessages.end(), "removeAd"), 0);

    // The positions are chosen when the map is built, so it is opened again after the change.
    data()->setAdRemoved(true);
    map = openMap();
    // Settings, invite and the bottom node move down by 50 points, while the shop button keeps its
    // height.
    EXPECT_FLOAT_EQ(map->layerButtons->getChildByTag(2)->getPositionY(), settingsY - 50);
    EXPECT_FLOAT_EQ(map->layerButtons->getChildByTag(13)->getPositionY(), inviteY - 50);
    EXPECT_FLOAT_EQ(map->layerButtons->getChildByTag(12)->getPositionY(), shopY);
    EXPECT_FLOAT_EQ(map->nodeBottom->getPositionY(), bottomY - 50);
    // Counted over both maps: the first must not send the message, and the second sends it exactly
    // once.
    EXPECT_EQ(std::count(hostMessages.begin(), hostMessages.end(), "removeAd"), 1);
}

TEST_F(MapTest, EnteringOpensTheCheckInAndBackGoesToTheTitle) {
    // The map is created and run by hand here, and no tap follows: the check-in must open by
    // itself on entering.
    LevelLayer* fresh = LevelLayer::getLayer();
    run(fresh);
    EXPECT_NE(childNamed(fresh, "CheckinLayer"), nullptr);
    // The first Back closes the check-in, the second leaves the map.
    for (int i = 0; i < 2; ++i) {
        // Back is sent as a press and a release, and the frame after it lets the closing or the
        // scene change take effect.
        EventDispatcher::getInstance().dispatchKey(KeyCode::BACK, true);
        EventDispatcher::getInstance().dispatchKey(KeyCode::BACK, false);
        frame();
        if (i == 0) {
            EXPECT_EQ(childNamed(fresh, "CheckinLayer"), nullptr);
            // The first Back must be used up by the dialog, so the map's scene is still the
            // running one.
            EXPECT_EQ(Director::getInstance().getRunningScene(), fresh->getParent());
        }
    }
    Scene* running = Director::getInstance().getRunningScene();
    ASSERT_NE(running, nullptr);
    // From here on the map pointer is not used again, since its scene has been replaced.
    EXPECT_NE(childOf<MainScene>(running), nullptr);
    // The map that left no longer answers the host.
    deliverHostMessage(R"({"calling_method_name":"onAdVideoRewarded"})");
    // There is no value to compare: the step passes if the message and the frame run through with
    // the map gone.
    frame();
}

TEST(LsTouchTest, OverlappingItemsGoToTheOneDrawnInFront) {
    // Notes the id of the item each message went to, or -1 when the callback is given a null item.
    struct Recorder : LsTouchEvent {
        void touchEventAction(LsTouch* item, int type) override { hits.push_back(item ? item->getEventId() : -1); }
        std::vector<int> hits;
    } rec;
    // This test has no fixture, so it starts the headless platform itself and shuts it down at the
    // end.
    HeadlessOptions o;
    HeadlessPlatform::getInstance().start(o);
    Scene* scene = Scene::create();
    Director::getInstance().runWithScene(scene);
    Node* back = Node::create();
    Node* front = Node::create();
    scene->addChild(back, 0);
    scene->addChild(front, 0);  // same z, later: in front
    // Every item gets the same 40-point box around (100, 100), covering 80 to 120 on both axes.
    // Only the drawing order can then decide which of them is hit.
    auto item = [&rec](Node* parent, int id, int z) {
        Sprite* s = Sprite::create();
        s->setContentSize(Size(40, 40));
        LsTouch* t = LsTouch::create();
        t->setDisplay(s);
        t->setPosition(100, 100);
        parent->addChild(t, z);
        rec.addLsTouch(t, id);
        return t;
    };
    item(front, 1, 0);
    item(back, 2, 5);  // a high z inside the branch behind does not help
    item(front, 3, -1);
    // From front to back the order is 4, 1, 3, 2: first by branch, where the later sibling is in
    // front, then by z inside the branch.
    LsTouch* top = item(front, 4, 2);
    RefPtr<Touch> touch(new Touch());
    // A new object starts with one reference and the RefPtr adds its own. Giving up the first
    // leaves the RefPtr as the only owner.
    touch->release();
    touch->setStart(Vec2(110, 90));
    rec.sendTouchMessage(touch.get(), LsTouchEvent::kTap);
    // A hidden item no longer takes touches, so the same point now goes to item 1, the next one
    // behind it.
    top->setVisible(false);
    rec.sendTouchMessage(touch.get(), LsTouchEvent::kTap);
    touch->setStart(Vec2(130, 100));  // outside every 40-point box
    rec.sendTouchMessage(touch.get(), LsTouchEvent::kTap);
    // The miss is reported too: the callback still runs, with no item.
    EXPECT_EQ(rec.hits, (std::vector<int>{4, 1, -1}));
    HeadlessPlatform::getInstance().shutdown();
}

// Under every dialog of the map, no bar button, level button or swipe of the map acts.
TEST_F(MapTest, NothingOfTheMapActsUnderAnyOfItsDialogs) {
    data()->setCoinsCount(500);
    data()->setMaxLevel(20);
    map = openMap();
    ASSERT_NE(map, nullptr);
    struct Case {
        const char* name;
        // A function and not a ready dialog, so each dialog is made only when its turn comes.
        BaseLayer* (*open)();
    } cases[] = {
        {"check-in", [] { return static_cast<BaseLayer*>(CheckinLayer::getLayer()); }},
        {"hearts", [] { return static_cast<BaseLayer*>(AddHeartLayer::getLayer()); }},
        {"settings", [] { return static_cast<BaseLayer*>(PauseLayer::getLayer()); }},
        {"shop", [] { return static_cast<BaseLayer*>(ShopLayer::getLayer()); }},
        {"invite", [] { return static_cast<BaseLayer*>(EditBoxDialog::getLayer()); }},
        {"level start", [] { return static_cast<BaseLayer*>(LevelDetailLayer::getLayer(3)); }},
    };
    // The visible buttons are gathered at any depth before a dialog opens, so the list holds only
    // the map's own.
    std::vector<ControlButton*> bar;
    // A std::function, because a lambda held in a plain auto variable could not call itself by
    // name.
    std::function<void(Node*)> collect = [&](Node* n) {
        for (Node* c : n->getChildren()) {
            if (auto* b = dynamic_cast<ControlButton*>(c); b && b->isVisible()) bar.push_back(b);
            collect(c);
        }
    };
    collect(map->layerButtons.get());
    // With an empty or nearly empty list the loops below would pass without testing anything.
    ASSERT_GE(bar.size(), 5u);
    // What is open on the map (toasts come and go with the dialogs' own requests).
    auto opened = [this] {
        std::vector<Node*> out;
        for (Node* c : map->getChildren())
            if (c->getLocalZOrder() != kToastZOrder) out.push_back(c);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseLayer* dialog = c.open();
        ASSERT_TRUE(BaseLayer::showDialog(map, dialog));
        frame();
        // Taken after the dialog has opened, so the dialog itself is in the list. Any child added
        // or removed by a tap makes the comparison fail.
        const std::vector<Node*> before = opened();
        const float page = offset();
        // Opening a dialog may send messages of its own; only those sent by the taps and the swipe
        // should be counted.
        hostMessages.clear();
        for (ControlButton* b : bar) {
            tapButton(b);
            EXPECT_EQ(opened(), before) << "bar button " << b->getTag();
        }
        // Indexes of open levels, so each of these taps would open a start dialog if it reached
        // the map.
        for (int level : {0, 1, 2, 5}) {
            tap(levelPoint(map, level));
            EXPECT_EQ(opened(), before) << "level " << level + 1;
        }
        // At 120 points this is well past the fifty that turn a page, so an unchanged offset shows
        // that the swipe was stopped.
        drag(gridMiddle(), Vec2(-120, 0));
        EXPECT_EQ(offset(), page);
        EXPECT_TRUE(hostMessages.empty());
        EXPECT_EQ(data()->getCoinsCount(), 500);
        EXPECT_EQ(Director::getInstance().getRunningScene(), map->getParent());
        dialog->removeFromParent();
        frame();
    }
}

namespace {
// Counts the see-through black quads that cover the whole screen: the dialogs' dims.
class DimCounter : public NullRenderer {
public:
    explicit DimCounter(Size screen) : screen_(screen) {}
    void beginFrame(int w, int h, float scale, const Color4F& clear) override {
        // Starting from zero each frame makes dims the count of the last frame drawn, not a
        // running total.
        dims = 0;
        NullRenderer::beginFrame(w, h, scale, clear);
    }
    void drawQuads(Texture2D* texture, BlendMode blend, const Quad* quads, size_t count) override {
        // A batch with a texture is skipped by the loop condition, since a dim is a plain coloured
        // quad.
        for (size_t i = 0; i < count && !texture; ++i) {
            const Quad& q = quads[i];
            // Only the bottom left and top right corners are compared with the screen, and the
            // colour is read from the first. Alpha must lie strictly between 0 and 255, so opaque
            // and fully clear quads are not counted.
            if (q.bl.r == 0 && q.bl.g == 0 && q.bl.b == 0 && q.bl.a > 0 && q.bl.a < 255 && q.bl.x <= 0 && q.bl.y <= 0 &&
                q.tr.x >= screen_.width && q.tr.y >= screen_.height)
                ++dims;
        }
        // The call is still passed on, so counting does not replace what the base renderer does.
        NullRenderer::drawQuads(texture, blend, quads, count);
    }
    int dims = 0;

private:
    Size screen_;
};
}  // namespace

TEST_F(MapTest, ADialogOverAnotherDoesNotDimTheScreenAgain) {
    map = openMap();
    ASSERT_NE(map, nullptr);
    auto counter = std::make_unique<DimCounter>(screen);
    // The pointer is taken before the move, because the director owns the renderer afterwards. It
    // can be used as long as that renderer stays set.
    DimCounter* drawn = counter.get();
    Director::getInstance().setRenderer(std::move(counter));
    // Looks at the direct children only: the dim is a colour layer belonging to the dialog itself.
    auto dimShown = [](Node* dialog) {
        for (Node* c : dialog->getChildren())
            if (dynamic_cast<LayerColor*>(c) && c->isVisible()) return true;
        return false;
    };
    // Every frame, the first one of a dialog included, darkens the map exactly once.
    BaseLayer* hearts = AddHeartLayer::getLayer();
    ASSERT_TRUE(BaseLayer::showDialog(map, hearts));
    frame();
    EXPECT_EQ(drawn->dims, 1);
    EXPECT_TRUE(dimShown(hearts));
    // Opened during a frame, as timers and actions open dialogs (the map's own check-in).
    BaseLayer* checkin = CheckinLayer::getLayer();
    // The callback holds a bare pointer and the dialog has no parent yet, so this reference keeps
    // it alive until the map has taken it in. The release after the frame balances it.
    checkin->retain();
    // With a delay of 0 the callback runs within the next frame, so the dialog appears in the
    // middle of a frame that is then drawn.
    map->scheduleOnce([this, checkin](float) { BaseLayer::showDialog(map, checkin); }, 0, "open-checkin");
    frame();
    checkin->release();
    // Makes sure the callback really ran; otherwise a single dim would prove nothing.
    ASSERT_EQ(checkin->getParent(), map);
    EXPECT_EQ(drawn->dims, 1) << "the map under two dims on the check-in's first frame";
    // Of two open dialogs the lower one keeps its dim, and the one opened later hides its own.
    EXPECT_FALSE(dimShown(checkin)) << "the map under two dims";
    EXPECT_TRUE(dimShown(hearts));
    frame();
    EXPECT_EQ(drawn->dims, 1);
    // The one beneath closes: the one left dims the map itself.
    hearts->removeFromParent();
    // A single frame must be enough for the remaining dialog to take over the dim.
    frame();
    EXPECT_EQ(drawn->dims, 1) << "the check-in left undimmed when the hearts closed";
    EXPECT_TRUE(dimShown(checkin));
    checkin->removeFromParent();
    frame();
    EXPECT_EQ(drawn->dims, 0);
    // Alone again, a dialog dims as before; one that hands over and leaves does not count.
    BaseLayer* lone = CheckinLayer::getLayer();
    BaseLayer* leaving = AddHeartLayer::getLayer();
    ASSERT_TRUE(BaseLayer::showDialog(map, leaving));
    ASSERT_TRUE(BaseLayer::showDialog(map, lone));
    // The first dialog leaves before any frame is drawn with both open. The second must not go on
    // hiding its dim because of one that is already gone.
    leaving->removeFromParent();
    frame();
    EXPECT_EQ(drawn->dims, 1);
    EXPECT_TRUE(dimShown(lone));
    lone->removeFromParent();
    frame();
}

TEST_F(ScreenTest, AResizeWithTheCheckInOpenLaysTheMapOutAsIfMadeForTheNewSize) {
    struct Case {
        int from, to;
    };
    // One step to a taller screen and two to shorter ones, with each height used once as the
    // target.
    for (const Case c : {Case{480, 700}, Case{700, 568}, Case{568, 480}}) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " points");
        // Runs the map without closing its check-in, and the second that follows gives the opening
        // time to finish before the looks are compared.
        auto openMapWithCheckin = [&] {
            LevelLayer* map = LevelLayer::getLayer();
            run(map);
            advance(1);
            return map;
        };
        start(c.from);
        LevelLayer* map = openMapWithCheckin();
        ASSERT_NE(childNamed(map, "CheckinLayer"), nullptr);
        // The frame is in pixels, two to a point: 640 by 1400 gives a screen of 320 by 700 points.
        View::getInstance().setFrameSize(640, static_cast<float>(c.to) * 2);
        frame();
        // The looks are kept as strings, so they remain valid after start() below replaces the
        // whole scene.
        const std::vector<std::string> resized = screenLooks(Director::getInstance().getRunningScene());

        // Looked up again after the resize, not carried over from the check above.
        Node* checkin = childNamed(map, "CheckinLayer");
        ASSERT_NE(checkin, nullptr);
        LayerColor* dim = childOf<LayerColor>(checkin);
        ASSERT_NE(dim, nullptr);
        // Converted to world points, so a layer with the right size but a shifted or scaled parent
        // would fail as well.
        const Rect covered = dim->getNodeToWorldTransform().applyRect(Rect(Vec2::ZERO, dim->getContentSize()));
        EXPECT_EQ(covered.origin, Vec2::ZERO);
        EXPECT_EQ(covered.size, Size(320, static_cast<float>(c.to))) << "the dim layer covers the whole new screen";
        ControlButton* close = nullptr;
        // The button tagged 0 is searched for under each child in turn, and the first one found is
        // kept.
        for (Node* n : checkin->getChildren())
            if (!close) close = buttonIn(n, 0);
        ASSERT_NE(close, nullptr);
        const Vec2 at = centreOf(close);
        EXPECT_TRUE(Rect(0, 0, 320, static_cast<float>(c.to)).containsPoint(at)) << at.x << ", " << at.y;

        // Builds the same screen directly at the target size, to serve as the model for the
        // resized one.
        start(c.to);
        openMapWithCheckin();
        frame();
        // An empty string means the two descriptions agree; otherwise the text shows the first
        // place where they differ.
        EXPECT_EQ(firstDifference(resized, screenLooks(Director::getInstance().getRunningScene())), "")
            << "resized | made for the size";
    }
}
