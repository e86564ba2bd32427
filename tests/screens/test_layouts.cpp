// The map and its dialogs fit any screen from 320 x 480 to 320 x 700: everything shown lies on
// the screen and no two controls (or a control and a text) cover each other.
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "AddHeartLayer.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "LevelDetailLayer.h"
#include "MainScene.h"
#include "PauseLayer.h"
#include "ScreenFixture.h"
#include "app/Application.h"
#include "app/Director.h"

#include "TextBoxes.h"

using namespace engine;

namespace {
// A labelled rectangle in world points. The label is the path of class names and tags that
// collect() builds, so a failed check names the node at fault.
struct Box {
    std::string what;
    Rect r;
};

// A bounding box is in the coordinates of the parent, so the parent's world transform is applied,
// not the node's own, which would count its position twice. A node with no parent has nothing
// above it to convert through.
Rect onScreen(const Node* n) {
    return n->getParent() ? n->getParent()->getNodeToWorldTransform().applyRect(n->getBoundingBox()) : n->getBoundingBox();
}

// Two rectangles overlap only when their ranges cross on both axes by more than the slack. With x
// ranges 0 to 40 and 39.5 to 80, 39.5 + 0.5 < 40 is false, so they pass; a second range from 39
// would count if the y ranges cross too.
bool overlap(const Rect& a, const Rect& b) {
    const float slack = 0.5f;  // shared edges are fine
    return a.getMinX() + slack < b.getMaxX() && b.getMinX() + slack < a.getMaxX() && a.getMinY() + slack < b.getMaxY() &&
           b.getMinY() + slack < a.getMaxY();
}

// Visible controls and non-empty texts under `root`, not looking inside buttons.
void collect(const Node* root, std::vector<Box>& out, const std::string& path = "") {
    for (Node* c : root->getChildren()) {
        // Skipping a hidden node skips its whole subtree as well, even children that are
        // themselves marked visible.
        if (!c->isVisible()) continue;
        std::string name = path + "/" + c->getClassName() + "#" + std::to_string(c->getTag());
        // A button counts as one box. Without the continue its own title and icon would be listed
        // too, and each would be reported as covering the button.
        if (dynamic_cast<ControlButton*>(c)) {
            out.push_back({name, onScreen(c)});
            continue;
        }
        // The text goes into the label of the box. Unlike a button, a label is still searched for
        // children afterwards.
        if (auto* l = dynamic_cast<Label*>(c); l && !l->getString().empty())
            out.push_back({name + " '" + l->getString() + "'", onScreen(c)});
        collect(c, out, name);
    }
}

// The checks are non-fatal, so one run reports each box that is off the screen and each
// overlapping pair. The list must hold separate things only: a container listed next to its own
// content would fail as an overlap.
void expectTidy(const std::vector<Box>& boxes, const Size& screen, const std::string& where) {
    const Rect all(0, 0, screen.width, screen.height);
    for (auto& b : boxes) {
        EXPECT_TRUE(b.r.getMinX() >= -0.5f && b.r.getMaxX() <= all.getMaxX() + 0.5f && b.r.getMinY() >= -0.5f &&
                    b.r.getMaxY() <= all.getMaxY() + 0.5f)
            << where << ": " << b.what << " leaves the screen";
    }
    // Starting j at i + 1 compares each pair once and never a box with itself.
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(overlap(boxes[i].r, boxes[j].r)) << where << ": " << boxes[i].what << " covers " << boxes[j].what;
}
}  // namespace

// The device language is the application's; a bare one is enough here.
class DeviceApp : public engine::Application {
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

// Screen height, and whether the texts are the Chinese ones.
class LayoutFitTest : public ScreenTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {
protected:
    void SetUp() override {
        // The application and its language are set before start(), so they are in place when the
        // test opens its first screen. With the parameter false no application is made.
        if (std::get<1>(GetParam())) {
            app = std::make_unique<DeviceApp>();
            app->setCurrentLanguage(engine::LanguageType::CHINESE, "zh");
        }
        start(std::get<0>(GetParam()));
    }
    void TearDown() override {
        // The base class tears the screen down while the application still exists. The application
        // goes next, and the localized texts are reset last, so the Chinese ones do not carry over
        // into a following English run.
        ScreenTest::TearDown();
        app.reset();
        resetLocalizedTexts();
    }
    // Null in the English runs, so tests also use it as the flag for which language to expect.
    std::unique_ptr<DeviceApp> app;

    // Each helper returns a list of fault descriptions, and an empty list passes. Failures are
    // added one by one without stopping the test, so a single run shows them all.
    void expectBoxed(const Node* node, const std::string& what) {
        for (const auto& fault : textsOutOfTheirBoxes(node)) ADD_FAILURE() << what << ": " << fault;
        for (const auto& fault : titlesOffTheirRibbon(node)) ADD_FAILURE() << what << ": " << fault;
        for (const auto& fault : buttonsAcrossTheDialogFrame(node)) ADD_FAILURE() << what << ": " << fault;
        for (const auto& fault : emptyBandsInTheDialog(node, 40)) ADD_FAILURE() << what << ": " << fault;
    }
};

TEST_P(LayoutFitTest, MapBarsPageAndDotsKeepClearOfEachOther) {
    // The setting is stored before openMap(), because the map places its lower buttons differently
    // once ads are removed.
    for (bool adsRemoved : {false, true}) {
        GameData::getInstance()->setAdRemoved(adsRemoved);
        GameData::getInstance()->setMaxLevel(541);
        // Pages hold 16 levels, so level 530 is on page (530 - 1) / 16 = 33, the last one, which
        // shows indexes 528 to 540. The rectangles measured below are those of this page.
        GameData::getInstance()->setCurrentLevel(530);
        LevelLayer* map = openMap();
        map->lbLeftTime->setString("26:03:04");  // the widest the timer gets
        map->lbStars->setString("1620");
        map->lbCoins->setString("123456");
        expectBoxed(map, "map");
        // The star total stands in the corner: all its digits clear of the screen's edge.
        EXPECT_LE(onScreen(map->lbStars.get()).getMaxX(), screen.width - 3) << "1620 stars run to the screen's edge";
        // Only the bar is collected control by control. The version text, the level grid and the
        // dots are added by hand as separate boxes.
        std::vector<Box> boxes;
        collect(map->layerButtons.get(), boxes);
        if (map->lbVersion) boxes.push_back({"version", onScreen(map->lbVersion.get())});
        // The page: one box around the buttons of the page shown, one around the dots.
        Rect page = onScreen(map->getLsTouches()[528]->getDisplay());
        // The box grows to the outermost edges of the buttons: one spanning x 10 to 60 and one
        // spanning 80 to 130 give 10 to 130, a width of 120. A control in a gap between two levels
        // therefore counts as an overlap too.
        for (int i = 529; i <= 540; ++i) {
            Rect r = onScreen(map->getLsTouches()[static_cast<size_t>(i)]->getDisplay());
            float x0 = std::min(page.getMinX(), r.getMinX()), y0 = std::min(page.getMinY(), r.getMinY());
            float x1 = std::max(page.getMaxX(), r.getMaxX()), y1 = std::max(page.getMaxY(), r.getMaxY());
            page = Rect(x0, y0, x1 - x0, y1 - y0);
        }
        boxes.push_back({"page of levels", page});
        Node* dots = map->getChildByTag(LevelLayer::kTagPageDots);
        // The row is measured from the left edge of the first child to the right edge of the last,
        // which relies on the dots being children in left-to-right order.
        Rect first = onScreen(dots->getChildren().front()), last = onScreen(dots->getChildren().back());
        boxes.push_back(
            {"page dots", Rect(first.getMinX(), first.getMinY(), last.getMaxX() - first.getMinX(), first.size.height)});
        expectTidy(boxes, screen, std::string("map") + (adsRemoved ? " without ads" : ""));
    }
}

TEST_P(LayoutFitTest, DialogsKeepTheirControlsAndTextsApart) {
    GameData::getInstance()->setMaxLevel(540);
    GameData::getInstance()->setCurrentLevel(540);
    GameData::getInstance()->setCoinsCount(99999);
    LevelLayer* map = openMap();
    LevelDetailLayer* detail = LevelDetailLayer::getLayer(540);
    map->addChild(detail);
    std::vector<Box> boxes;
    // Only the dialog's own subtree is collected, so the map's controls beneath it do not count as
    // covered.
    collect(detail, boxes);
    expectTidy(boxes, screen, "level start");
    expectBoxed(detail, "level start");
    detail->removeFromParent();

    AddHeartLayer* hearts = AddHeartLayer::getLayer();
    map->addChild(hearts, 50);
    EXPECT_EQ(hearts->lbTitle->getString(), app ? "获取爱心" : "Get Lives");
    // The list is reused, so it must be emptied; boxes of the removed dialog would otherwise be
    // compared with those of the next.
    boxes.clear();
    collect(hearts, boxes);
    expectTidy(boxes, screen, "hearts");
    expectBoxed(hearts, "hearts");
    hearts->removeFromParent();

    Scene* title = MainScene::scene();
    Director::getInstance().runWithScene(title);
    // One frame is run with the title as the running scene before the settings are put over it.
    frame();
    PauseLayer* settings = PauseLayer::getLayer();
    childOf<MainScene>(title)->addChild(settings);
    boxes.clear();
    collect(settings, boxes);
    expectTidy(boxes, screen, "settings over the title");
    expectBoxed(settings, "settings");
    // The ribbon's title is drawn in the banner font: every character of it must be in the font.
    ASSERT_NE(settings->lbTitle, nullptr);
    EXPECT_EQ(settings->lbTitle->getString(), localizedText("settings_title"));
    // The string can be right while nothing is drawn, so the width of the label is checked as
    // well.
    EXPECT_GT(settings->lbTitle->getContentSize().width, 40.0f) << "the settings title draws no glyphs";
    settings->removeFromParent();
    // The longest text the start button carries.
    MainScene* main = childOf<MainScene>(title);
    ASSERT_NE(main->lbStart, nullptr);
    main->lbStart->setString(localizedText("levels_not_loaded"));
    Rect start = onScreen(main->lbStart.get());
    Rect button = onScreen(main->lbStart->getParent());
    // The text must keep 8 points clear of the button's edges on both sides.
    EXPECT_TRUE(start.getMinX() >= button.getMinX() + 8 && start.getMaxX() <= button.getMaxX() - 8)
        << "\"" << main->lbStart->getString() << "\" runs off the start button";
}

// The level start panel holds its stars, goals and Play with no empty band between the goals
// and Play or below Play, and stays in the middle of the screen, for one to four goals.
TEST_P(LayoutFitTest, LevelStartPanelEndsBelowPlayWithNoEmptyBand) {
    GameData::getInstance()->setMaxLevel(540);
    struct Case {
        int level;
        // The number of goals the level is expected to have. It is asserted below, so a change in
        // the level data cannot quietly drop one of the four panel sizes from the test.
        size_t goals;
    } cases[] = {{1, 1}, {10, 2}, {83, 3}, {97, 4}};
    for (const Case& c : cases) {
        GameData::getInstance()->setCurrentLevel(c.level);
        LevelLayer* map = openMap();
        LevelDetailLayer* detail = LevelDetailLayer::getLayer(c.level);
        map->addChild(detail);
        frame();
        const std::string what = "level " + std::to_string(c.level);
        ASSERT_EQ(detail->getTargets().size(), c.goals) << what;
        for (const auto& fault : emptySpaceInTheDialog(detail, 40)) ADD_FAILURE() << what << ": " << fault;
        expectBoxed(detail, what);
        const auto goals = spritesShowing(detail, "images/panel_inner.png");
        // Exactly one inner panel must be found, since goals[0] is used as the goals' frame from
        // here on.
        ASSERT_EQ(goals.size(), 1u) << what;
        const Rect play = onScreen(buttonIn(detail->layerButtons.get(), 1));
        // Y grows upwards, so this is the gap from the bottom of the goals down to the top of
        // Play. A bottom at 200 and a top at 188 give 12, within the 4 to 24 allowed; a negative
        // value means they overlap.
        const float band = screenRectOf(goals[0]).getMinY() - play.getMaxY();
        EXPECT_GE(band, 4.0f) << what << ": Play touches the goals";
        EXPECT_LE(band, 24.0f) << what << ": " << band << " empty points between the goals and Play";
        const Rect panel = dialogFrameOf(detail);
        EXPECT_NEAR(panel.getMidY(), screen.height / 2, 1) << what << ": the panel left the middle of the screen";
        detail->removeFromParent();
    }
}

// Three heights times two languages make six parameter sets, so each test above runs six times.
INSTANTIATE_TEST_SUITE_P(Screens, LayoutFitTest, ::testing::Combine(::testing::Values(480, 568, 700), ::testing::Bool()));
