// The dialogs the map opens: level start, settings, hearts; modality and the toast.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "AddHeartLayer.h"
#include "Candy.h"
#include "EditBoxDialog.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "GameScene.h"
#include "LevelDetailLayer.h"
#include "MainScene.h"
#include "PauseLayer.h"
#include "DialogStyle.h"
#include "ScreenFixture.h"
#include "app/Director.h"
#include "base/Log.h"
#include "io/Store.h"
#include "base/Clock.h"
#include "platform/headless/Headless.h"
#include "scene/Label.h"
#include "scene/SpriteFrame.h"

using namespace engine;

namespace {
GameData* data() { return GameData::getInstance(); }
// Whole seconds of the engine's clock, which tests can move, not of the system's.
int now() { return static_cast<int>(Clock::get().now()); }

// A toast is known by its z-order alone; null means that none is showing.
Node* toastOn(const Node* parent) {
    for (Node* c : parent->getChildren())
        if (c->getLocalZOrder() == kToastZOrder) return c;
    return nullptr;
}
// Gives the text of the first label in the toast, or an empty string if it has none.
std::string toastText(const Node* toast) {
    for (Node* c : toast->getChildren())
        if (auto* l = dynamic_cast<Label*>(c)) return l->getString();
    return "";
}
}  // namespace

using DialogTest = ScreenTest;

TEST_F(DialogTest, LevelStartShowsTargetsCentredWithTheirCounts) {
    // High enough that the levels opened below, up to 400, have all been reached.
    data()->setMaxLevel(540);
    struct Case {
        int level;
    } cases[] = {{1}, {200}, {400}};
    for (auto c : cases) {
        data()->setCurrentLevel(c.level);
        LevelLayer* map = openMap();
        LevelDetailLayer* detail = LevelDetailLayer::getLayer(c.level);
        ASSERT_NE(detail, nullptr);
        map->addChild(detail);
        EXPECT_EQ(detail->lbTitle->getString(), "Level " + std::to_string(c.level));

        // Each pair is a piece type and the number of them to collect, in the order the row shows
        // them.
        auto pairs = data()->getStageInfo(c.level)->targetPairs();
        ASSERT_EQ(detail->getTargets().size(), pairs.size());
        Node* row = detail->layerTargets->getChildByTag(LevelDetailLayer::kTagTargetRow);
        ASSERT_NE(row, nullptr);
        auto pieces = childrenOf<Candy>(row);
        auto labels = childrenOf<Label>(row);
        ASSERT_EQ(pieces.size(), pairs.size());
        ASSERT_EQ(labels.size(), pairs.size());
        // The row is centred on the area: first and last piece equally far from the middle.
        const Size area = detail->layerTargets->getContentSize();
        // Both ends are moved by the row's own x into the area's coordinates. In an area 200 wide,
        // ends at 60 and 140 add up to 200; a single piece is both first and last and must stand
        // at 100.
        float left = row->getPositionX() + pieces.front()->getPositionX();
        float right = row->getPositionX() + pieces.back()->getPositionX();
        EXPECT_FLOAT_EQ(left + right, area.width);
        for (size_t k = 0; k < pairs.size(); ++k) {
            EXPECT_EQ(pieces[k]->getType(), pairs[k].first);
            // Type 35 is shown in state 3, every other type in state 0.
            EXPECT_EQ(pieces[k]->getState(), pairs[k].first == 35 ? 3 : 0);
            EXPECT_EQ(labels[k]->getString(), std::to_string(pairs[k].second));
            // The count stands 30 points below its piece.
            EXPECT_FLOAT_EQ(labels[k]->getPositionY(), pieces[k]->getPositionY() - 30);
        }
        // Close takes the dialog away and leaves the map as it was.
        tapButton(buttonIn(detail->layerButtons.get(), 0));
        // The map has let go of the dialog, so `detail` must not be used from here on; the check
        // goes through the map.
        EXPECT_EQ(childOf<LevelDetailLayer>(map), nullptr);
    }
}

TEST_F(DialogTest, PlayReplacesTheMapWithTheCurrentLevel) {
    data()->setMaxLevel(3);
    data()->setCurrentLevel(2);
    LevelLayer* map = openMap();
    LevelDetailLayer* detail = LevelDetailLayer::getLayer(2);
    map->addChild(detail);
    tapButton(buttonIn(detail->layerButtons.get(), 1));
    // Gives the scene change a frame to take effect before the running scene is read.
    frame();
    Scene* running = Director::getInstance().getRunningScene();
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(childOf<LevelLayer>(running), nullptr);
    EXPECT_NE(childOf<GameScene>(running), nullptr);
    EXPECT_EQ(data()->getCurrentLevel(), 2);
}

TEST_F(DialogTest, ATouchInsideADialogButOffItsButtonsReachesNothingBelow) {
    data()->setMaxLevel(16);
    LevelLayer* map = openMap();
    map->addChild(LevelDetailLayer::getLayer(1));
    // Empties the record of effects, so that the check below covers the touches and not the
    // opening of the map.
    takeEffects();
    // Levels count from 1 and the list from 0, so index 5 is level 6, which is open because the
    // highest level is 16.
    LsTouch* level6 = map->getLsTouches()[5].get();
    // The spot in world coordinates where level 6 lies beneath the panel. If the dialog let the
    // tap through, a second level dialog would open; if it let the drag through, the page would
    // scroll.
    Vec2 underPanel = level6->getParent()->convertToWorldSpace(level6->getPosition());
    tap(underPanel);
    drag(underPanel, Vec2(-80, 0));
    // Time for a scroll or an opening dialog to show, had one been started.
    advance(0.3);
    EXPECT_EQ(childrenOf<LevelDetailLayer>(map).size(), 1u);
    EXPECT_EQ(map->getCurrentPage(), 0);
    EXPECT_FLOAT_EQ(map->getPageScroller()->getContentOffset().x, 0);
    EXPECT_TRUE(takeEffects().empty()) << "no button was pressed";
    // The map's own buttons below the dialog are shut off too.
    tapButton(buttonIn(map->layerButtons.get(), 2));
    EXPECT_EQ(childOf<PauseLayer>(map), nullptr);
}

TEST_F(DialogTest, AToastOutlivesTheDialogThatShowedIt) {
    LevelLayer* map = openMap();
    PauseLayer* settings = PauseLayer::getLayer();
    map->addChild(settings, 50);
    // Button 6 turns notifications off and shows the toast; button 0 then closes the dialog in
    // which that happened.
    tapButton(buttonIn(settings->layerButtons.get(), 6));
    tapButton(buttonIn(settings->layerButtons.get(), 0));
    EXPECT_EQ(childOf<PauseLayer>(map), nullptr);
    // The toast hangs on the map and not on the dialog, which is why it is still there.
    Node* toast = toastOn(map);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toastText(toast), localizedText("game_notify_off"));
    EXPECT_FALSE(data()->isNotify());
    // The two steps bracket its lifetime: present after 1.4 seconds, gone after 1.6.
    advance(1.4);
    EXPECT_NE(toastOn(map), nullptr);
    advance(0.2);
    EXPECT_EQ(toastOn(map), nullptr);
}

// The settings dialog acts by the screen it lies on, so these tests open it over the map, the play
// scene and the title.
class SettingsTest : public ScreenTest {
protected:
    // The dialog over the screen of the given kind.
    PauseLayer* openOver(const std::string& screenKind) {
        Node* below = nullptr;
        if (screenKind == "map") {
            below = openMap();
        } else if (screenKind == "play") {
            below = GameScene::node();
            run(below);
        } else {
            // Here a whole scene is made, and the title screen itself is found as its child.
            Scene* title = MainScene::scene();
            Director::getInstance().runWithScene(title);
            frame();
            below = childOf<MainScene>(title);
        }
        // Made after the frames above: a dialog nobody holds goes with the frame's pool.
        PauseLayer* settings = PauseLayer::getLayer();
        below->addChild(settings, screenKind == "map" ? 50 : 0);
        // Effects and music from opening the screen are cleared away, so what a test hears
        // afterwards comes from the dialog's own buttons.
        takeEffects();
        HeadlessPlatform::getInstance().audio().stopBackgroundMusic();
        return settings;
    }
    // Names the picture a button shows by comparing its sprite frame with the cached frame of each
    // known image. A button without a background, or with another picture, gives "?".
    std::string backgroundOf(PauseLayer* s, int tag) {
        Scale9Sprite* bg = buttonIn(s->layerButtons.get(), tag)->getBackgroundSpriteForState(ControlButton::State::NORMAL);
        for (const char* name : {"images/btn_music.png", "images/btn_nomusic.png", "images/btn_voice.png",
                                 "images/btn_novoice.png", "images/btn_notify.png", "images/btn_nonotify.png"})
            if (bg && bg->getSpriteFrame() == SpriteFrameCache::getInstance().getSpriteFrameByName(name)) return name;
        return "?";
    }
};

TEST_F(SettingsTest, MusicSwitchPlaysTheTrackOfTheScreenBelow) {
    struct Case {
        const char* screen;
        const char* track;
    } cases[] = {{"map", "sounds/bg1.mp3"}, {"title", "sounds/bg1.mp3"}, {"play", "sounds/bg2.mp3"}};
    for (auto c : cases) {
        // A fresh platform for each case, so that the settings and the running scene of the case
        // before have no say.
        start(480);
        PauseLayer* s = openOver(c.screen);
        auto& audio = HeadlessPlatform::getInstance().audio();
        EXPECT_EQ(backgroundOf(s, 3), "images/btn_music.png");
        // The first tap turns the music off and the second on again. The track named after that
        // was therefore chosen by the dialog, from the screen below it.
        tapButton(buttonIn(s->layerButtons.get(), 3));
        EXPECT_FALSE(data()->isMusicOn());
        EXPECT_EQ(audio.currentMusic(), "");
        EXPECT_EQ(backgroundOf(s, 3), "images/btn_nomusic.png");
        tapButton(buttonIn(s->layerButtons.get(), 3));
        EXPECT_TRUE(data()->isMusicOn());
        EXPECT_EQ(audio.currentMusic(), c.track) << c.screen;
        EXPECT_TRUE(audio.isBackgroundMusicPlaying());
        EXPECT_EQ(backgroundOf(s, 3), "images/btn_music.png");
    }
}

TEST_F(SettingsTest, SoundSwitchClicksByTheOldSetting) {
    PauseLayer* s = openOver("map");
    tapButton(buttonIn(s->layerButtons.get(), 4));
    EXPECT_FALSE(data()->isSoundOn());
    // The click is decided before the setting flips: turning sound off still clicks, turning it on
    // is silent. Reading the effects also empties them, so the later check covers the second tap
    // alone.
    EXPECT_EQ(takeEffects(), std::vector<std::string>{"sounds/button_click.wav"});
    EXPECT_EQ(backgroundOf(s, 4), "images/btn_novoice.png");
    tapButton(buttonIn(s->layerButtons.get(), 4));
    EXPECT_TRUE(data()->isSoundOn());
    EXPECT_TRUE(takeEffects().empty());
    EXPECT_EQ(backgroundOf(s, 4), "images/btn_voice.png");
}

TEST_F(SettingsTest, NotifySwitchFlipsAndSaysSo) {
    PauseLayer* s = openOver("map");
    // Kept because the toast is looked for on the map, the dialog's parent.
    Node* map = s->getParent();
    tapButton(buttonIn(s->layerButtons.get(), 6));
    EXPECT_FALSE(data()->isNotify());
    EXPECT_EQ(backgroundOf(s, 6), "images/btn_nonotify.png");
    // Outlasts the first toast, so that the one found below can only be the second.
    advance(2);
    tapButton(buttonIn(s->layerButtons.get(), 6));
    EXPECT_TRUE(data()->isNotify());
    EXPECT_EQ(backgroundOf(s, 6), "images/btn_notify.png");
    ASSERT_NE(toastOn(map), nullptr);
    EXPECT_EQ(toastText(toastOn(map)), localizedText("game_notify_on"));
}

TEST_F(SettingsTest, InviteOnlyOverTheTitleAndBackByTheScreenBelow) {
    PauseLayer* overTitle = openOver("title");
    EXPECT_TRUE(buttonIn(overTitle->layerButtons.get(), 2)->isVisible());
    EXPECT_FALSE(buttonIn(overTitle->layerButtons.get(), 5)->isVisible());
    tapButton(buttonIn(overTitle->layerButtons.get(), 1));
    // Back over the title has no screen to return to and ends the game.
    EXPECT_TRUE(Director::getInstance().isEnded());

    // Each part needs a platform of its own, because the button before it has ended the game or
    // replaced the scene.
    start(480);
    PauseLayer* overMap = openOver("map");
    EXPECT_FALSE(buttonIn(overMap->layerButtons.get(), 2)->isVisible());
    tapButton(buttonIn(overMap->layerButtons.get(), 1));
    frame();
    EXPECT_NE(childOf<MainScene>(Director::getInstance().getRunningScene()), nullptr);

    start(480);
    PauseLayer* overPlay = openOver("play");
    RefPtr<Node> play(overPlay->getParent());  // leaving replaces its scene
    EXPECT_FALSE(buttonIn(overPlay->layerButtons.get(), 2)->isVisible());
    tapButton(buttonIn(overPlay->layerButtons.get(), 1));
    // Over the play scene the check is that the dialog has closed; the reference above keeps the
    // parent alive for it.
    EXPECT_EQ(childOf<PauseLayer>(play.get()), nullptr);

    start(480);
    // A code of its own already kept: the invite dialog asks the service nothing.
    Store::get().setString(EditBoxDialog::kOwnCodeKey, "ABCD2345");
    PauseLayer* again = openOver("title");
    // Taken before the tap, since the tap removes the dialog and with it the way to its parent.
    Node* title = again->getParent();
    tapButton(buttonIn(again->layerButtons.get(), 2));
    EXPECT_EQ(eventsNamed("invite_pause").size(), 1u);
    EXPECT_EQ(childOf<PauseLayer>(title), nullptr);
    ASSERT_NE(childNamed(title, "EditBoxDialog"), nullptr);
    EXPECT_EQ(childNamed(title, "EditBoxDialog")->getLocalZOrder(), BaseLayer::kDialogZOrder);
}

// Opens the hearts dialog over one map and compares lives, coins and the recorded purchases after
// each offer.
class HeartsTest : public ScreenTest {
protected:
    AddHeartLayer* open() {
        // The map is made once and kept, so a second open() shows how the dialog comes back on the
        // same map.
        if (!map) map = openMap();
        AddHeartLayer* hearts = AddHeartLayer::getLayer();
        map->addChild(hearts, 50);
        // Leaves in the record only what happens after the dialog has opened.
        analytics.clear();
        return hearts;
    }
    ControlButton* offer(AddHeartLayer* h, int tag) { return buttonIn(h->layerButtons.get(), tag); }
    // Each purchase as item and price, such as "heart 12", in the order they were recorded.
    std::vector<std::string> purchases() const {
        std::vector<std::string> out;
        for (auto& c : analytics)
            if (c.name == "onPurchase") out.push_back(c.args.at("item") + " " + c.args.at("price"));
        return out;
    }
    LevelLayer* map = nullptr;
};

TEST_F(HeartsTest, EachOfferWithEnoughAndTooFewCoins) {
    // The offers cost 12, 50, 500, 250 and 500 coins, tags 1 to 5, each tried with enough coins
    // and with one too few. A shortage for the two cheap offers opens NoCoinsLayout, for the
    // others GetCoinsLayout, and leaves lives and coins alone. "max +3" turns 2 of 5 into 8 of 8:
    // it raises the limit and fills it.
    struct Case {
        const char* what;
        int life, maxLife, coins, tag;
        int lifeAfter, maxAfter, coinsAfter;
        const char* road;  // the dialog opened for coins, or ""
        const char* purchase;
        bool closes;
    } cases[] = {
        {"one heart", 4, 5, 12, 1, 5, 5, 0, "", "heart 12", false},
        {"one heart, 11 coins", 4, 5, 11, 1, 4, 5, 11, "NoCoinsLayout", "", false},
        {"full hearts", 0, 5, 60, 2, 5, 5, 10, "", "heart5 50", true},
        {"full hearts, 49 coins", 0, 5, 49, 2, 0, 5, 49, "NoCoinsLayout", "", false},
        {"max +3", 2, 5, 500, 3, 8, 8, 0, "", "max_life_3 500", false},
        {"max +3, 499 coins", 2, 5, 499, 3, 2, 5, 499, "GetCoinsLayout", "", false},
        {"one day", 3, 5, 250, 4, 5, 5, 0, "", "unlimited_life_1_day 250", false},
        {"one day, 249 coins", 3, 5, 249, 4, 3, 5, 249, "GetCoinsLayout", "", false},
        {"three days", 3, 5, 600, 5, 5, 5, 100, "", "unlimited_life_3_day 500", false},
        {"three days, 499 coins", 3, 5, 499, 5, 3, 5, 499, "GetCoinsLayout", "", false},
    };
    for (auto c : cases) {
        start(480);
        // The old map went with the old platform; without this, open() would put the dialog on a
        // dead pointer.
        map = nullptr;
        data()->setMaxLifeCount(c.maxLife);
        data()->setLifeCount(c.life);
        data()->setCoinsCount(c.coins);
        AddHeartLayer* hearts = open();
        tapButton(offer(hearts, c.tag));
        EXPECT_EQ(data()->getLifeCount(), c.lifeAfter) << c.what;
        EXPECT_EQ(data()->getMaxLifeCount(), c.maxAfter) << c.what;
        EXPECT_EQ(data()->getCoinsCount(), c.coinsAfter) << c.what;
        EXPECT_EQ(map->lbCoins->getString(), std::to_string(c.coinsAfter)) << c.what;
        // An empty purchase string means that an empty list is expected, not a list holding an
        // empty entry.
        EXPECT_EQ(purchases(), *c.purchase ? std::vector<std::string>{c.purchase} : std::vector<std::string>{}) << c.what;
        EXPECT_EQ(childOf<AddHeartLayer>(map) == nullptr, c.closes) << c.what;
        if (*c.road) expectCoinRoad(map, c.road, BaseLayer::kDialogZOrder);
        // The two heart offers log the tap itself, so the event is there even when the coins were
        // too few.
        if (c.tag <= 2) {
            auto logged = eventsNamed("add_heart");
            ASSERT_EQ(logged.size(), 1u) << c.what;
            EXPECT_EQ(logged[0].args["type"], c.tag == 1 ? "one" : "full") << c.what;
        }
        // A bought pack is stamped with the time of purchase, kept apart for the one-day and the
        // three-day pack.
        if (c.tag >= 4 && !*c.road) {
            EXPECT_EQ(data()->getBuyUnlimitedLifeTime(c.tag == 4 ? 1 : 3), now()) << c.what;
        }
    }
}

TEST_F(HeartsTest, BoughtOffersStayMarkedAcrossOpenings) {
    // One life short of full, with coins enough for each purchase tapped below: 12, 500 and 250
    // make 762 of the 1000.
    data()->setLifeCount(4);
    data()->setCoinsCount(1000);
    AddHeartLayer* hearts = open();
    tapButton(offer(hearts, 1));
    // One heart made the lives full, so the offer to fill them is shut off as well.
    EXPECT_FALSE(offer(hearts, 1)->isEnabled());
    EXPECT_FALSE(offer(hearts, 2)->isEnabled());
    tapButton(offer(hearts, 3));
    EXPECT_FALSE(offer(hearts, 3)->isEnabled());
    EXPECT_EQ(offer(hearts, 3)->getTitleForState(ControlButton::State::NORMAL), localizedText("add_heart_max_buyed"));
    tapButton(offer(hearts, 4));
    // Either unlimited pack shuts off both: only tag 4 was bought, yet 5 is marked too.
    for (int tag : {4, 5}) {
        EXPECT_FALSE(offer(hearts, tag)->isEnabled());
        EXPECT_EQ(offer(hearts, tag)->getTitleForState(ControlButton::State::NORMAL), localizedText("add_heart_unlimited_buyed"));
    }
    int coins = data()->getCoinsCount();
    tapButton(offer(hearts, 5));  // disabled: nothing is bought on top
    EXPECT_EQ(data()->getCoinsCount(), coins);

    // A new dialog has no memory of the old one's buttons, so the marks it shows must come from
    // the saved data.
    hearts->removeFromParent();
    hearts = open();
    EXPECT_FALSE(offer(hearts, 3)->isEnabled());
    EXPECT_FALSE(offer(hearts, 4)->isEnabled());
    EXPECT_FALSE(offer(hearts, 1)->isEnabled()) << "lives are full";

    // When the day has run out the unlimited packs are offered again.
    hearts->removeFromParent();
    // One day in seconds, the length of the pack bought above.
    HeadlessPlatform::getInstance().clock().moveWall(86400);
    hearts = open();
    EXPECT_TRUE(offer(hearts, 4)->isEnabled());
    EXPECT_TRUE(offer(hearts, 5)->isEnabled());
    EXPECT_EQ(offer(hearts, 4)->getTitleForState(ControlButton::State::NORMAL), localizedText("add_heart_price_4"));
    // The raised maximum does not run out with the day.
    EXPECT_FALSE(offer(hearts, 3)->isEnabled());
}

TEST_F(DialogTest, BrokenLayoutsShowLessButNeverBreakTheScreen) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run side by side out of each other's folder.
    fs::path root = fs::temp_directory_path() / ("screens-layouts-" + std::to_string(::getpid()));
    fs::create_directories(root / "layouts");
    // The hearts dialog with its title of the wrong kind and no buttons at all.
    std::ofstream(root / "layouts/AddHeartLayer.xml") << R"(<layout><Layer class="AddHeartLayer" size="100%,100%">
        <Sprite member="lbTitle" image="images/icon_heart.png"/>
        <Label member="lbInfo" text="" fontSize="12"/>
      </Layer></layout>)";
    // The level start dialog cannot be read at all.
    std::ofstream(root / "layouts/LevelDetailLayer.xml") << "<layout><Layer class=";
    // SetUp has already started on the built content, so the platform starts again with the broken
    // files in front of it. They are complete by now, as each temporary stream above closes at the
    // end of its statement.
    start(480, root.string());
    std::vector<std::string> log;
    LogSink old = setLogSink([&log](LogLevel, const std::string&, const std::string& text) { log.push_back(text); });

    data()->setMaxLevel(3);
    // Without lives, a tap on a level opens the hearts dialog, which is how its broken layout gets
    // loaded.
    data()->setLifeCount(0);
    LevelLayer* map = openMap();
    tap(map->getLsTouches()[2]->getParent()->convertToWorldSpace(map->getLsTouches()[2]->getPosition()));
    AddHeartLayer* hearts = childOf<AddHeartLayer>(map);
    ASSERT_NE(hearts, nullptr);
    // A sprite cannot fill a label member, so the member stays null, as does one the layout does
    // not mention. The sound label is still bound and gets its text: one bad entry does not stop
    // the others.
    EXPECT_EQ(hearts->lbTitle, nullptr);
    EXPECT_EQ(hearts->layerButtons, nullptr);
    EXPECT_EQ(hearts->lbInfo->getString(), localizedText("heart_info"));
    bool assertion = false;
    // The mismatch is also reported: one of the logged lines has to come from the member
    // assignment.
    for (auto& line : log) assertion = assertion || line.find("function:onAssignMember line:") != std::string::npos;
    EXPECT_TRUE(assertion);
    tap(Vec2(160, 240));  // the dialog still takes the touch
    hearts->removeFromParent();

    tap(map->getLsTouches()[0]->getParent()->convertToWorldSpace(map->getLsTouches()[0]->getPosition()));
    EXPECT_EQ(childOf<LevelDetailLayer>(map), nullptr);
    EXPECT_EQ(data()->getCurrentLevel(), 1);
    setLogSink(old);
    fs::remove_all(root);
}

TEST(FormatTextTest, FillsOneValueAndLeavesEverythingElseAsWritten) {
    // Only the first %d is filled, with its width kept: %03d gives 007. A second %d, or a %s or
    // %n, stays as written, and %% becomes a single percent sign. A translation with the wrong
    // placeholders thus shows them instead of reading arguments that were not passed.
    struct IntCase {
        const char* format;
        const char* out;
    } ints[] = {
        {"Level %d", "Level 7"}, {"第%d关", "第7关"},        {"%03d", "007"},
        {"%d of %d", "7 of %d"}, {"%s %d", "%s 7"},          {"%n%d", "%n7"},
        {"100%% %d", "100% 7"},  {"no number", "no number"}, {"%", "%"},
    };
    for (auto c : ints) EXPECT_EQ(formatText(c.format, 7), c.out) << c.format;
    // The text form fills only a plain %s, and only the first: %10s stays as it is, width and all,
    // and so does a %d in front.
    struct TextCase {
        const char* format;
        const char* out;
    } texts[] = {
        {"Version %s", "Version 1.28.0"},
        {"%d %s", "%d 1.28.0"},
        {"%10s", "%10s"},
        {"%s%s", "1.28.0%s"},
    };
    for (auto c : texts) EXPECT_EQ(formatText(c.format, std::string("1.28.0")), c.out) << c.format;
}
