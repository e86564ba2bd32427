// How dialogs stack over the play scene (above its controls and the tutorial, modal, Back to the
// topmost) and how leaving a level treats its outcome.
#include <functional>
#include <set>

#include "BaseLayer.h"
#include "EndFixture.h"
#include "GameBackLayer.h"
#include "GameData.h"
#include "GameFailLayer.h"
#include "GameWinLayer.h"
#include "GuideLayer.h"
#include "LevelLayer.h"
#include "PauseLayer.h"
#include "app/Director.h"
#include "event/EventDispatcher.h"
#include "platform/headless/Headless.h"

using namespace engine;

namespace {
// Row y=4 holds 1 2 1 1 from x=2: swapping (2,4) right makes a line inside level 1's first spotlight.
const std::vector<std::string> kSpotMove = {"88888888", "88888888", "88888888", "88121188",
                                            "88888888", "88888888", "88888888", "88888888"};

// Sends both halves of the key press, down then up, so one call stands for one complete press and
// no key stays held for the next.
void pressBack() {
    EventDispatcher::getInstance().dispatchKey(KeyCode::BACK, true);
    EventDispatcher::getInstance().dispatchKey(KeyCode::BACK, false);
}

// Walks the tree depth first and appends the buttons it meets to out. A button's own children are
// walked as well, so a button nested in another is listed too, after its parent.
void collectHud(Node* n, std::vector<ControlButton*>& out) {
    for (Node* c : n->getChildren()) {
        // Skips the whole subtree, not just this node: the buttons of dialogs and of the tutorial
        // must not be counted among the play scene's own controls.
        if (dynamic_cast<BaseLayer*>(c) || dynamic_cast<GuideLayer*>(c)) continue;
        if (auto* b = dynamic_cast<ControlButton*>(c)) out.push_back(b);
        collectHud(c, out);
    }
}
}  // namespace

// Reads dialogs, controls and tutorial from the live scene graph at each call, so a result is a
// snapshot and has to be fetched again once something has opened or closed. Leaving the level is
// diverted to a counter, which lets the tests assert how often it happened without loading the
// map.
class StackingTest : public EndTest {
protected:
    // Looks at direct children of the scene only and keeps their order in the child list. The
    // tests take back() of the result for the topmost dialog, so that order matters.
    std::vector<BaseLayer*> dialogs() const {
        std::vector<BaseLayer*> out;
        for (Node* c : scene->getChildren())
            if (auto* d = dynamic_cast<BaseLayer*>(c)) out.push_back(d);
        return out;
    }
    // Adds 1 for each direct child that casts to T, so subclasses of T count as well.
    template <class T>
    int count() const {
        int n = 0;
        for (Node* c : scene->getChildren()) n += dynamic_cast<T*>(c) != nullptr;
        return n;
    }
    std::vector<ControlButton*> hud() const {
        std::vector<ControlButton*> out;
        collectHud(scene, out);
        return out;
    }
    // A button sitting inside another button is passed over, so the outer one is returned even
    // where both carry the same tag. Gives null when no control has the tag.
    ControlButton* hudButton(int tag) const {
        for (ControlButton* b : hud())
            if (b->getTag() == tag && !dynamic_cast<ControlButton*>(b->getParent())) return b;
        return nullptr;
    }
    // Tells whether p lies on a visible button of one of the open dialogs, edges included. Two
    // opposite corners are taken to world space and then sorted with min and max, so a mirrored
    // button works too: corners at x 40 and 20 still cover 20 to 40.
    static bool onADialogButton(const std::vector<BaseLayer*>& open, Vec2 p) {
        // Held in a std::function because the lambda has to call itself by name.
        std::function<bool(Node*)> hit = [&](Node* n) {
            for (Node* c : n->getChildren()) {
                // A hidden node hides its children, so nothing below it can be hit either.
                if (!c->isVisible()) continue;
                if (auto* b = dynamic_cast<ControlButton*>(c)) {
                    const Size& s = b->getContentSize();
                    Vec2 a = b->convertToWorldSpace(Vec2(0, 0)), z = b->convertToWorldSpace(Vec2(s.width, s.height));
                    if (p.x >= std::min(a.x, z.x) && p.x <= std::max(a.x, z.x) && p.y >= std::min(a.y, z.y) &&
                        p.y <= std::max(a.y, z.y))
                        return true;
                }
                if (hit(c)) return true;
            }
            return false;
        };
        for (BaseLayer* d : open)
            if (hit(d)) return true;
        return false;
    }
    // Null both when the scene has no guide and when the layer held there is of another type.
    GuideLayer* guide() const { return dynamic_cast<GuideLayer*>(scene->guideLayer.get()); }
    // Steps frames until done() holds or limit has passed in simulated time. The condition is
    // tested before each frame, so one that already holds costs no frame, and it is asked once
    // more for the result, so it must not have side effects.
    bool until(const std::function<bool()>& done, double limit = 20) {
        for (double t = 0; t < limit && !done(); t += HeadlessPlatform::kFrame) HeadlessPlatform::getInstance().frame();
        return done();
    }
    // How often the level was left.
    static int leaves;
    // Static, so that it can be handed over without a fixture object; the counter has to be static
    // for the same reason. The empty scene it returns takes the place of the map.
    static Scene* recordLeave() {
        ++leaves;
        return Scene::create();
    }
    void SetUp() override {
        EndTest::SetUp();
        // A static keeps its value from one test to the next, so it starts over here.
        leaves = 0;
        GameScene::setLeaveHandler(&recordLeave);
    }
    void TearDown() override {
        // The handler is set on the GameScene class, not on one scene, so it would stay in force
        // for later tests if it were not taken out.
        GameScene::setLeaveHandler(nullptr);
        EndTest::TearDown();
    }
};
int StackingTest::leaves = 0;

// Each case starts a fresh level, opens its dialog, then taps every control, two board cells and
// drags a candy. Dialogs, coins, props, selection and moves must all stay as they were.
TEST_F(StackingTest, NoControlOfThePlaySceneActsUnderAnyDialog) {
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"settings by the pause button", [this] { tapButton(hudButton(0)); }},
        {"settings by Back", [] { pressBack(); }},
        {"quit dialog",
         [this] {
             // The move is played and left to settle first, so the dialog opens over a level
             // already begun and a board at rest.
             drag(2, 1, 0, 60);
             settle();
             scene->onBack();
         }},
        {"out-of-moves offer",
         [this] {
             // With one move left, the drag spends the last one while the target of 30 is still
             // far off, which is what brings up the offer.
             scene->movesLeft = 1;
             drag(2, 1, 0, 60);
             settle(5);
         }},
        {"coin store, handing over to the check-in", [this] { tapButton(hudButton(4)); }},
        {"not-enough-coins prompt, handing over to the check-in",
         [this] {
             // Five coins make the tap on the prop fall short of its price. The balance goes back
             // to 100 afterwards because the checks below expect 100 in every case.
             GameData::getInstance()->setCoinsCount(5);
             tapButton(propButton(1));
             GameData::getInstance()->setCoinsCount(100);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        play(20, kOneMatch, LevelText{.move = 9, .target = "1,30"});
        GameData::getInstance()->setCoinsCount(100);
        c.open();
        // Kept as pointers and compared after each tap, so a dialog that was added, closed or
        // replaced by another of its kind is noticed.
        std::vector<BaseLayer*> open = dialogs();
        ASSERT_FALSE(open.empty());
        for (BaseLayer* d : open) EXPECT_EQ(d->getLocalZOrder(), BaseLayer::kDialogZOrder) << d->getClassName();
        // Read after the dialog is open, since some cases spend a move on the way there.
        const int propsUsed = scene->propsUsed, moves = scene->movesLeft;
        std::vector<ControlButton*> controls = hud();
        // Guards against an empty pass: with no controls found, the loop below would check nothing
        // and still succeed.
        ASSERT_GE(controls.size(), 5u);
        for (ControlButton* b : controls) {
            SCOPED_TRACE(b->getTag());
            tapButton(b);
            // Leaves a few frames for a wrongly triggered action to show its effect.
            run(0.1);
            EXPECT_EQ(dialogs(), open);
            EXPECT_EQ(GameData::getInstance()->getCoinsCount(), 100);
            EXPECT_EQ(scene->activeProp, 0);
            EXPECT_EQ(scene->propsUsed, propsUsed);
        }
        // Board cells clear of the dialogs' own buttons: a tap on one of those is the dialog's to act on.
        std::vector<Vec2> cells;
        // Takes the first two of six candidate cells that no dialog button covers. If fewer are
        // clear, the assertion below fails rather than letting the test check less.
        for (auto [x, y] : {std::pair{2, 1}, {5, 5}, {0, 0}, {7, 7}, {0, 7}, {7, 0}})
            if (cells.size() < 2 && !onADialogButton(open, cellToScreen(x, y))) cells.push_back(cellToScreen(x, y));
        ASSERT_EQ(cells.size(), 2u);
        for (Vec2 cell : cells) {
            tapPoint(cell);
            EXPECT_EQ(scene->selectedCandy.get(), nullptr);
        }
        // A swap would need time to play out, so the move counter is compared only after a full
        // second.
        drag(3, 3, 0, 60);
        run(1);
        EXPECT_EQ(scene->movesLeft, moves);
    }
}

TEST_F(StackingTest, BackOverATutorialStepOpensOneSettingsDialogAboveItAndClosesIt) {
    play(1, kSpotMove, LevelText{.target = "1,30"}, true);
    ASSERT_NE(guide(), nullptr);
    ASSERT_TRUE(guide()->isActive());
    pressBack();
    ASSERT_EQ(count<PauseLayer>(), 1);
    // Null unless the last dialog is the settings one, so the assertion below also proves that
    // nothing else lies on top of it.
    PauseLayer* settings =
        dialogs().back()->getClassName() == std::string("PauseLayer") ? static_cast<PauseLayer*>(dialogs().back()) : nullptr;
    ASSERT_NE(settings, nullptr);
    EXPECT_GT(settings->getLocalZOrder(), guide()->getLocalZOrder());
    // The spotlight's cells belong to the dialog now, not to the board.
    tapPoint(cellToScreen(3, 5));
    EXPECT_EQ(scene->selectedCandy.get(), nullptr);
    // The second press must go to the open dialog and close it; the leave count of 0 shows that it
    // did not reach the level beneath.
    pressBack();
    EXPECT_EQ(count<PauseLayer>(), 0);
    EXPECT_EQ(leaves, 0);

    // Its close button lies outside the spotlight and still works; then the tutorial goes on.
    pressBack();
    ASSERT_EQ(count<PauseLayer>(), 1);
    tapButton(HeadlessTest::buttonIn(static_cast<PauseLayer*>(dialogs().back())->layerButtons.get(), 0));
    EXPECT_EQ(count<PauseLayer>(), 0);
    EXPECT_EQ(guide()->getStepIndex(), 1);
    // Touch down and touch up are sent apart so that the selection can be read while the finger is
    // still on the candy.
    EventDispatcher::getInstance().dispatchTouch(TouchPhase::Began, 1, cellToScreen(3, 5));
    EXPECT_EQ(scene->selectedCandy.get(), at(3, 5));
    EventDispatcher::getInstance().dispatchTouch(TouchPhase::Ended, 1, cellToScreen(3, 5));

    // The leave button, outside the spotlight too, leaves the untouched level for the map.
    scene->selectedCandy = nullptr;
    pressBack();
    tapButton(HeadlessTest::buttonIn(static_cast<PauseLayer*>(dialogs().back())->layerButtons.get(), 1));
    EXPECT_EQ(leaves, 1);
}

// The same point is tapped twice, first with the settings dialog open and then with it closed.
// Only the second tap may end the guide, so the dialog is the one difference between the two
// outcomes.
TEST_F(StackingTest, AnInformationStepDoesNotAdvanceUnderADialog) {
    play(8, kSpotMove, LevelText{.target = "1,30"}, true);
    ASSERT_NE(guide(), nullptr);
    ASSERT_EQ(guide()->currentStep()->handMode, 0);
    pressBack();
    tapPoint(Vec2(160, 20));
    EXPECT_TRUE(guide()->isActive());
    EXPECT_EQ(guide()->getStepIndex(), 1);
    pressBack();
    tapPoint(Vec2(160, 20));
    EXPECT_FALSE(guide()->isActive());
}

TEST_F(StackingTest, LeavingBeforeTheFirstMoveGoesToTheMap) {
    // Takes out the counting handler from SetUp, so that leaving follows the game's own route and
    // really builds the map scene.
    GameScene::setLeaveHandler(nullptr);
    play(20, kOneMatch, LevelText{.target = "1,30"});
    pressBack();
    ASSERT_EQ(count<PauseLayer>(), 1);
    tapButton(HeadlessTest::buttonIn(static_cast<PauseLayer*>(dialogs().back())->layerButtons.get(), 1));
    // The change of scene takes effect with the next frame; before it, the running scene would
    // still be the level.
    HeadlessPlatform::getInstance().frame();
    Scene* running = Director::getInstance().getRunningScene();
    ASSERT_NE(running, nullptr);
    bool map = false;
    for (Node* c : running->getChildren()) map |= dynamic_cast<LevelLayer*>(c) != nullptr;
    EXPECT_TRUE(map);
}

// Leaving once the outcome is decided keeps it: during the win banner, in the bonus phase, or
// through Give Up in a quit dialog opened before the last targets fell.
TEST_F(StackingTest, AWonLevelStaysWonWhenLeft) {
    enum class When { Banner, Bonus, GiveUpUnderTheWin };
    for (When when : {When::Banner, When::Bonus, When::GiveUpUnderTheWin}) {
        SCOPED_TRACE(static_cast<int>(when));
        // The loop passes share one SetUp, so whatever the checks count has to be cleared at the
        // start of each pass.
        analytics.clear();
        GameScene::levelFinishCount = 0;
        leaves = 0;
        GameData* data = GameData::getInstance();
        // With 1 move the winning match uses up the last one and the level goes on to isFinished.
        // With 6 moves, five are left over and isBonusMode comes first, while isFinished is still
        // false.
        play(20, kOneMatch, LevelText{.move = when == When::Banner ? 1 : 6, .target = "1,3"});
        // The reference keeps the scene alive after it has been left, because its score is read
        // further down.
        RefPtr<GameScene> left(scene);  // the level is left: its scene goes with the next frame
        // The highest level equals the one being played, so a win that counts must raise it from
        // 20 to 21. Five lives make a loss visible.
        data->setMaxLevel(20);
        data->setLifeCount(5);
        if (when == When::GiveUpUnderTheWin) {
            // The quit dialog goes up while the winning move is still falling.
            drag(2, 1, 0, 60);
            run(0.1);
            scene->onBack();
            ASSERT_EQ(count<GameBackLayer>(), 1);
            ASSERT_TRUE(until([&] { return scene->isTargetFinished(); }));
            // Gives the win time to proceed underneath the quit dialog before Give Up is tapped.
            run(0.5);
            GameBackLayer* quit = nullptr;
            // Searched by type instead of taking back(), so the result does not depend on the quit
            // dialog being the last one in the list.
            for (BaseLayer* d : dialogs())
                if (auto* q = dynamic_cast<GameBackLayer*>(d)) quit = q;
            ASSERT_NE(quit, nullptr);
            tapButton(HeadlessTest::buttonIn(quit->layerButtons.get(), 2));
        } else {
            drag(2, 1, 0, 60);
            if (when == When::Banner) {
                ASSERT_TRUE(until([&] { return scene->isFinished; }));
            } else {
                ASSERT_TRUE(until([&] { return scene->isBonusMode; }));
                EXPECT_FALSE(scene->isFinished);
            }
            pressBack();
            ASSERT_EQ(count<PauseLayer>(), 1);
            tapButton(HeadlessTest::buttonIn(static_cast<PauseLayer*>(dialogs().back())->layerButtons.get(), 1));
        }
        EXPECT_EQ(leaves, 1);
        // Five more seconds let pending timers and actions run: none of them may leave a second
        // time or bring up a result dialog.
        run(5);
        EXPECT_EQ(leaves, 1);
        EXPECT_EQ(count<GameFailLayer>(), 0);
        EXPECT_EQ(count<GameWinLayer>(), 0);
        EXPECT_EQ(data->getMaxLevel(), 21);
        EXPECT_EQ(data->getLifeCount(), 5);
        EXPECT_EQ(data->getLevelMaxScore(20), scene->score);
        EXPECT_EQ(data->getCoinsCount(), 1);
        auto finish = named("game_finish_score_20");
        ASSERT_EQ(finish.size(), 1u);
        EXPECT_EQ(finish[0].args["success"], "true");
        EXPECT_TRUE(named("game_finish_fail").empty());
        int completed = 0, failed = 0;
        for (auto& a : analytics) {
            completed += a.name == "onCompleted";
            // Only failures with the cause "fail" are counted; an onFailed event with another
            // cause would not upset the check below.
            failed += a.name == "onFailed" && a.args["cause"] == "fail";
        }
        EXPECT_EQ(completed, 2);
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(GameScene::levelFinishCount, 1);
        // The balance lives in GameData and outlasts the level, so it is emptied for the next pass
        // to end on exactly 1 again.
        data->setCoinsCount(0);
    }
}
