// How a level ends: the bonus phase cashing moves and counters, win and fail, rewards, adverts.
#include <algorithm>
#include <thread>

#include "EndFixture.h"
#include "GameBackLayer.h"
#include "GameData.h"
#include "GameFailLayer.h"
#include "GameWinLayer.h"
#include "NativeEntry.h"
#include "SaveNotice.h"
#include "app/Director.h"
#include "../support/FailingStore.h"
#include "event/EventDispatcher.h"
#include "platform/headless/Headless.h"

using namespace engine;

namespace {
// kOneMatch with more colour-1 pieces that form no line: candidates for the bonus phase.
const std::vector<std::string> kSpareOnes = {"18881881", "88888888", "88888113", "88888881",
                                             "88888888", "11288888", "88188888", "88888818"};
}  // namespace

// Holds the frame loop the tests wait in: a test makes its move, then runs until a dialog appears,
// while a callback can sample the scene after each frame.
class FinishTest : public EndTest {
protected:
    // Runs frames until `done` holds (or `limit` seconds pass), calling `each` every frame.
    template <class Done, class Each>
    bool until(Done done, Each each, double limit = 20) {
        // Time is counted in frames, not by the clock. The condition is asked before a frame runs,
        // so one already true costs no frame, and the callback still sees the frame that made it
        // true.
        for (double t = 0; t < limit; t += HeadlessPlatform::kFrame) {
            if (done()) return true;
            HeadlessPlatform::getInstance().frame();
            each();
        }
        return done();
    }
    template <class Done>
    bool until(Done done, double limit = 20) {
        return until(
            done, [] {}, limit);
    }
};

TEST_F(FinishTest, TargetsMetWithMovesLeftCashesThemOneByOneThenWins) {
    // The board holds ten colour-1 pieces. The match takes three and meets the goal, which leaves
    // seven pieces for the three remaining moves to pick from.
    play(7, kSpareOnes, LevelText{.move = 4, .target = "1,3"});
    GameData* data = GameData::getInstance();
    data->setMaxLevel(7);
    drag(2, 1, 0, 60);
    std::vector<int> moves;
    bool bannerSeen = false;
    ASSERT_TRUE(until([&] { return child<GameWinLayer>() != nullptr; },
                      [&] {
                          if (moves.empty() || moves.back() != scene->movesLeft) moves.push_back(scene->movesLeft);
                          // Gathered over all frames, because the flag marks a passing stage and
                          // may be down again when the win dialog is up.
                          bannerSeen |= scene->isBonusStarting;
                      }));
    EXPECT_TRUE(bannerSeen);
    EXPECT_TRUE(scene->isBonusMode);
    // 4 to 3 is the player's own move; the three left are then cashed one at a time.
    EXPECT_EQ(moves, (std::vector<int>{4, 3, 2, 1, 0}));
    // Three picked pieces gained 5 each and were cleared, each credited 6.
    EXPECT_EQ(scene->targetSlots[0]->count, 3 + 3 * 6);
    EXPECT_EQ(data->getMaxLevel(), 8);
    EXPECT_EQ(data->getLifeCount(), 5);  // the newest level's life comes back on a win
    EXPECT_EQ(data->getLevelMaxScore(7), scene->score);
    EXPECT_EQ(child<GameWinLayer>()->getCoins(), 1);
    EXPECT_EQ(data->getCoinsCount(), 1);
    auto finish = named("game_finish_score_7");
    ASSERT_EQ(finish.size(), 1u);
    EXPECT_EQ(finish[0].args["success"], "true");
    EXPECT_EQ(finish[0].args["star"], "3");
    EXPECT_EQ(GameScene::levelFinishCount, 1);
}

TEST_F(FinishTest, MoreMovesThanTargetPiecesDropToZeroWhenTheBonusEnds) {
    // After the match three colour-1 pieces are left; refills are never targets.
    play(7, kOneMatch, LevelText{.move = 11, .target = "1,3"});
    drag(2, 1, 0, 60);
    std::vector<int> moves;
    ASSERT_TRUE(until([&] { return child<GameWinLayer>() != nullptr; },
                      [&] {
                          if (moves.empty() || moves.back() != scene->movesLeft) moves.push_back(scene->movesLeft);
                      }));
    // The drag takes 11 to 10. Six colour-1 pieces less the three matched leave three to cash,
    // down to 7, and the other seven moves go in one step.
    EXPECT_EQ(moves, (std::vector<int>{11, 10, 9, 8, 7, 0}));
    EXPECT_EQ(scene->targetSlots[0]->count, 3 + 3 * 6);
}

TEST_F(FinishTest, NumberedPiecesPopBeforeTheMovesAreCashed) {
    std::vector<std::string> board = kSpareOnes;
    // Rows are listed from the top, so the second string is y 6 and its fourth character x 3.
    board[1] = "88848888";  // a lone colour-4 piece at (3, 6) carrying a counter
    play(7, board, LevelText{.move = 4, .target = "1,3"});
    at(3, 6)->setNumber(2);
    WeakPtr<Candy> numbered(at(3, 6));
    drag(2, 1, 0, 60);
    int movesWhenPopped = -1;
    // The count is sampled after each frame, so the last value kept is from the frame that
    // destroyed the piece. It is 3: the drag has been paid for and no move cashed yet.
    ASSERT_TRUE(until([&] { return !numbered.get(); }, [&] { movesWhenPopped = scene->movesLeft; }));
    EXPECT_EQ(movesWhenPopped, 3);
    EXPECT_TRUE(scene->isPowerPopDone);
    EXPECT_TRUE(until([&] { return child<GameWinLayer>() != nullptr; }));
    EXPECT_EQ(scene->movesLeft, 0);
}

TEST_F(FinishTest, TargetsMetOnTheLastMoveWinWithoutBonus) {
    onlineConfig["ad_cp_freq"] = "1";  // every finish shows an advert once past level 5
    // The drag spends the single move, so nothing is left to cash: the count stays at 3 instead of
    // rising as in the bonus tests.
    play(7, kOneMatch, LevelText{.move = 1, .target = "1,3"});
    drag(2, 1, 0, 60);
    ASSERT_TRUE(until([&] { return child<GameWinLayer>() != nullptr; }));
    EXPECT_FALSE(scene->isBonusMode);
    EXPECT_EQ(scene->targetSlots[0]->count, 3);
    EXPECT_EQ(child<GameFailLayer>(), nullptr);
    EXPECT_EQ(child<GameWinLayer>()->getLocalZOrder(), BaseLayer::kDialogZOrder);
    EXPECT_EQ(std::count(hostMessages.begin(), hostMessages.end(), "showScreenAd"), 1);
    EXPECT_EQ(std::count(hostMessages.begin(), hostMessages.end(), "startRateInApp"), 0);
    EXPECT_EQ(GameScene::levelFinishCount, 1);
    // Below the newest level: no life moves and the newest level stays.
    EXPECT_EQ(GameData::getInstance()->getMaxLevel(), 17);
    EXPECT_EQ(GameData::getInstance()->getLifeCount(), 5);
}

TEST_F(FinishTest, BackKeyDuringTheIntroOpensSettingsAndPropsWaitForTheBanner) {
    MapText m;
    m.title = allCells();
    m.start = producersOnTop();
    m.candy = kOneMatch;
    // Loaded directly, because play would run the intro to its end and this test needs to act
    // inside it.
    ASSERT_TRUE(load(m, LevelText{}, 8));
    GameData::getInstance()->setCoinsCount(50);
    advance(1);
    // The click is handed straight to the handler during the intro; it must neither arm the prop
    // nor take coins from the 50.
    scene->onButtonClicked(propButton(1), ControlButton::EventType::TOUCH_UP_INSIDE);
    EXPECT_EQ(scene->activeProp, 0);
    EXPECT_EQ(GameData::getInstance()->getCoinsCount(), 50);
    EventDispatcher::getInstance().dispatchKey(KeyCode::BACK, true);
    EventDispatcher::getInstance().dispatchKey(KeyCode::BACK, false);
    bool settings = false;
    for (Node* c : scene->getChildren()) settings |= std::string(c->getClassName()) == "PauseLayer";
    EXPECT_TRUE(settings);
}

TEST_F(FinishTest, OutOfMovesFailsAtOnceBelowLevelFiveAndOffersMovesFromFive) {
    for (int level : {3, 5}) {
        SCOPED_TRACE(level);
        analytics.clear();
        // One match brings three of the thirty pieces, so the single move leaves the goal unmet.
        play(level, kOneMatch, LevelText{.move = 1, .target = "1,30"});
        drag(2, 1, 0, 60);
        settle(5);
        if (level < 5) {
            EXPECT_EQ(child<GameBackLayer>(), nullptr);
            EXPECT_TRUE(until([&] { return child<GameFailLayer>() != nullptr; }));
            EXPECT_EQ(HeadlessPlatform::getInstance().audio().currentMusic(), "sounds/fail.wav");
        } else {
            ASSERT_NE(child<GameBackLayer>(), nullptr);
            EXPECT_EQ(child<GameBackLayer>()->getMode(), GameBackLayer::kModeOutOfMoves);
            EXPECT_EQ(HeadlessPlatform::getInstance().audio().currentMusic(), "sounds/nostep.mp3");
            run(6);
            EXPECT_EQ(child<GameFailLayer>(), nullptr);  // the offer waits for the player
        }
        // Expected on both paths: at level 5 the failure is already reported while the offer is
        // still open.
        auto fail = named("game_finish_fail");
        ASSERT_EQ(fail.size(), 1u);
        EXPECT_EQ(fail[0].args["level"], std::to_string(level));
        EXPECT_EQ(named("game_finish_score_" + std::to_string(level))[0].args["success"], "false");
    }
}

TEST_F(FinishTest, CoinRewardBands) {
    // The coins expected are the removed pieces divided by 100, rounded down and capped at 5: 199
    // gives 1, 450 gives 4 and 900 gives 5.
    const std::pair<int, int> bands[] = {{133, 1}, {199, 1}, {200, 2}, {450, 4}, {599, 5}, {900, 5}};
    play(7, kOneMatch, LevelText{});
    for (auto [removed, coins] : bands) {
        SCOPED_TRACE(removed);
        GameData::getInstance()->setCoinsCount(10);
        scene->removedCount = removed;
        // stageWin is called on the same scene for every row, so the coins are reset before it and
        // the dialog is removed after it; a leftover would mix with the next row's.
        scene->stageWin();
        GameWinLayer* win = nullptr;
        for (Node* c : scene->getChildren())
            if (auto* w = dynamic_cast<GameWinLayer*>(c)) win = w;
        ASSERT_NE(win, nullptr);
        EXPECT_EQ(win->getCoins(), coins);
        EXPECT_EQ(win->getLocalZOrder(), BaseLayer::kDialogZOrder);
        EXPECT_EQ(GameData::getInstance()->getCoinsCount(), 10 + coins);
        EXPECT_EQ(scene->lbCoins->getString(), std::to_string(10 + coins));
        win->removeFromParent();
    }
}

TEST_F(FinishTest, AWinWhoseCoinsWereNotSavedClaimsNoneAndSaysSo) {
    play(7, kOneMatch, LevelText{});
    GameData::getInstance()->setCoinsCount(10);
    auto failing = std::make_unique<FailingStore>(engine::createMemoryStore());
    // Written before failing is switched on and before the store is handed over, so the new store
    // starts with the balance of 10 and later writes fail.
    failing->setInt("coins", 10);
    failing->failing = true;
    engine::Store::install(std::move(failing));
    installSaveNotice();
    scene->stageWin();
    run(0.1);
    GameWinLayer* win = child<GameWinLayer>();
    ASSERT_NE(win, nullptr);
    // With nothing saved, the dialog claims no coins and its coin label carries the notice in
    // place of a sum.
    EXPECT_EQ(win->getCoins(), 0);
    EXPECT_EQ(win->lbCoins->getString(), "Progress could not be saved");
    EXPECT_EQ(GameData::getInstance()->getCoinsCount(), 10);
    EXPECT_EQ(HeadlessTest::toastsOn(engine::Director::getInstance().getRunningScene()),
              std::vector<std::string>{"Progress could not be saved"});
    // Listener and store are shared by the whole process, so both are put back before the next
    // test.
    engine::Store::setWriteFailureListener(nullptr);
    engine::Store::useInMemory();
}

TEST_F(FinishTest, ANoticeDroppedUnrunDoesNotSilenceTheNextFailure) {
    play(7, kOneMatch, LevelText{});
    FailingStoreInstalled disk;
    installSaveNotice();
    disk.store->failing = true;
    EXPECT_FALSE(GameData::getInstance()->setCoinsCount(1));  // queues the notice for the next frame
    engine::Director::getInstance().reset();                  // which drops it unrun
    // The reset gives up the play scene, so the pointer is cleared; the empty scene run next is
    // where the second notice appears.
    scene = nullptr;
    engine::Director::getInstance().runWithScene(engine::Scene::create());
    run(21);  // past the quiet spell of any notice shown before
    EXPECT_FALSE(GameData::getInstance()->setCoinsCount(2));
    run(0.1);
    EXPECT_EQ(HeadlessTest::toastsOn(engine::Director::getInstance().getRunningScene()),
              std::vector<std::string>{"Progress could not be saved"});
}

TEST_F(FinishTest, InterstitialFrequencyAndRatePrompt) {
    play(7, kOneMatch, LevelText{});
    GameData* data = GameData::getInstance();
    struct Case {
        std::string freq;
        int maxLevel;
        std::vector<bool> shows;
    };
    // An advert is due when the finishes so far plus one divide by the frequency: with "2" at
    // counts 1 and 3, with "3x", read as 3, at count 2. An empty setting or a newest level of 4
    // gives none.
    const Case cases[] = {{"2", 8, {false, true, false, true}},
                          {"2", 4, {false, false, false, false}},
                          {"", 8, {false, false, false, false}},
                          {"3x", 8, {false, false, true, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freq + " / " + std::to_string(c.maxLevel));
        onlineConfig["ad_cp_freq"] = c.freq;
        data->setMaxLevel(c.maxLevel);
        GameScene::levelFinishCount = 0;
        for (bool shows : c.shows) {
            EXPECT_EQ(scene->isShouldShowInterstitialAdWhenLevelFinish(), shows) << GameScene::levelFinishCount;
            ++GameScene::levelFinishCount;
        }
    }
    data->setAdRemoved(true);
    // With a count of 1 and a frequency of 2 the advert would be due, so the false below comes
    // from the ads being removed.
    GameScene::levelFinishCount = 1;
    onlineConfig["ad_cp_freq"] = "2";
    EXPECT_FALSE(scene->isShouldShowInterstitialAdWhenLevelFinish());
}

TEST_F(FinishTest, ReachingLevel41WithoutAnAdvertAsksForARating) {
    for (int level : {39, 40, 41}) {
        SCOPED_TRACE(level);
        hostMessages.clear();
        play(level, kOneMatch, LevelText{.move = 1, .target = "1,3"});
        // Each level is made the newest, so the win moves on by one: 39 to 40, 40 to 41, 41 to 42.
        // The prompt is expected for the middle one.
        GameData::getInstance()->setMaxLevel(level);
        drag(2, 1, 0, 60);
        ASSERT_TRUE(until([&] { return child<GameWinLayer>() != nullptr; }));
        EXPECT_EQ(GameData::getInstance()->getMaxLevel(), level + 1);
        bool asked = std::count(hostMessages.begin(), hostMessages.end(), "startRateInApp") == 1;
        EXPECT_EQ(asked, level + 1 == 41);
    }
}

TEST_F(FinishTest, PropsWithTooFewCoinsOpenThePromptAndArmNothing) {
    play(8, kOneMatch, LevelText{});
    GameData::getInstance()->setCoinsCount(9);
    scene->onButtonClicked(propButton(1), ControlButton::EventType::TOUCH_UP_INSIDE);
    EXPECT_EQ(scene->activeProp, 0);
    EXPECT_EQ(GameData::getInstance()->getCoinsCount(), 9);
    // The prompt hands over to the coin store and the check-in at once: one of the chain is up.
    bool prompted = false;
    for (Node* c : scene->getChildren())
        for (const char* name : {"NoCoinsLayout", "GetCoinsLayout", "CheckinLayer"})
            prompted |= name == std::string(c->getClassName());
    EXPECT_TRUE(prompted);
    ASSERT_EQ(named("click_prop").size(), 1u);
    EXPECT_EQ(named("click_prop")[0].args["type"], "hammer");
}

TEST_F(FinishTest, TheCoinLabelFollowsChangesFromAnyThreadAfterTheNextFrame) {
    play(8, kOneMatch, LevelText{});
    auto oneFrame = [] { HeadlessPlatform::getInstance().frame(); };
    GameData* data = GameData::getInstance();
    data->setCoinsCount(20);
    oneFrame();
    ASSERT_EQ(scene->lbCoins->getString(), "20");
    auto hostAdds = [](int coins) {
        // A real second thread makes the call. Joining it at once means the coins are added before
        // the next line, while the label still waits for a frame.
        std::thread host([coins] { Java_org_quillon_game_MainActivity_addCoins(nullptr, nullptr, coins); });
        host.join();
    };
    hostAdds(5);
    EXPECT_EQ(scene->lbCoins->getString(), "20") << "the host's thread leaves the label to the game thread";
    oneFrame();
    EXPECT_EQ(scene->lbCoins->getString(), "25");
    // Changes from both sides within one frame: the label shows where they end.
    hostAdds(3);
    // 25 + 3 - 1 = 27, and a single frame shows both changes.
    data->addCoinsCount(-1);
    oneFrame();
    EXPECT_EQ(scene->lbCoins->getString(), "27");

    // Off the stage the scene is told nothing more.
    engine::RefPtr<GameScene> kept(scene);
    engine::Director::getInstance().replaceScene(engine::Scene::create());
    oneFrame();
    // The balance goes from 27 to 37, but the label keeps the 27 it had when the scene left.
    hostAdds(10);
    oneFrame();
    EXPECT_EQ(data->getCoinsCount(), 37);
    EXPECT_EQ(scene->lbCoins->getString(), "27");
}
