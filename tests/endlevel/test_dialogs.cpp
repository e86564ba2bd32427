// The win, fail, out-of-moves and quit dialogs, pressed as a player presses them.
#include <algorithm>

#include "EndFixture.h"
#include "GameBackLayer.h"
#include "GameData.h"
#include "GameFailLayer.h"
#include "GameWinLayer.h"
#include "LevelLayer.h"
#include "ShareCallback.h"
#include "app/Director.h"
#include "platform/headless/Headless.h"

using namespace engine;

// Starts level 7 and opens one dialog at a time over the play scene. Tests find a button by its
// tag, press it through whereAfter and learn from the returned word which scene is running; win
// and back each spend a frame so the dialog is on stage before it is inspected.
class EndDialogTest : public EndTest {
protected:
    void SetUp() override {
        EndTest::SetUp();
        // The goal is thirty colour-1 pieces, and the one match this board offers brings three, so
        // it stays far from met while a dialog is being tested. The figures 30, 60 and 90 are the
        // star scores.
        play(7, kOneMatch, LevelText{.one = 30, .two = 60, .three = 90, .target = "1,30"});
    }
    // What runs after a button: "map", "play" or "same" (the scene was not replaced).
    std::string whereAfter(ControlButton* button) {
        // Scenes are told apart by address, so the old one is noted before the tap; the frame
        // afterwards gives a scene change time to take effect.
        Scene* before = Director::getInstance().getRunningScene();
        tapButton(button);
        frame();
        Scene* now = Director::getInstance().getRunningScene();
        if (now == before) return "same";
        // Loops over several cases take this null as the sign to call play again before opening
        // the next dialog.
        scene = nullptr;  // the old play scene is gone
        for (Node* c : now->getChildren()) {
            if (dynamic_cast<LevelLayer*>(c)) return "map";
            if (dynamic_cast<GameScene*>(c)) return "play";
        }
        return "other";
    }
    void frame() { HeadlessPlatform::getInstance().frame(); }
    template <class T>
    ControlButton* button(T* dialog, int tag) {
        // Gives null when the tag is absent or is not a ControlButton; tapButton then records a
        // failure and returns, and whereAfter carries on.
        return dynamic_cast<ControlButton*>(dialog->layerButtons->getChildByTag(tag));
    }
    GameWinLayer* win(int coins = 2) {
        GameWinLayer* w = GameWinLayer::getLayer(coins);
        EXPECT_NE(w, nullptr);
        if (w) scene->addChild(w, 200);
        frame();
        return w;
    }
    GameBackLayer* back(int mode) {
        GameBackLayer* b = GameBackLayer::getLayer(mode, scene->getLevelState());
        EXPECT_NE(b, nullptr);
        if (b) scene->addChild(b);
        frame();
        return b;
    }
};

TEST_F(EndDialogTest, WinShowsTitleCoinsAndStarsOneAfterAnother) {
    GameData* data = GameData::getInstance();
    // 60 meets the .two value from SetUp but not the 90 of .three. It is stored first, so it is in
    // place when the dialog is built.
    data->setLevelMaxScore(7, 60);  // reaches two stars
    GameWinLayer* w = win(4);
    ASSERT_NE(w, nullptr);
    EXPECT_NE(w->lbTitle->getString().find('7'), std::string::npos);
    EXPECT_NE(w->lbCoins->getString().find(": 4"), std::string::npos);
    EXPECT_EQ(w->getButtons().size(), 3u);
    auto shown = [&] {
        int n = 0;
        for (int tag = 0; tag < 3; ++tag) n += w->starLayer->getChildByTag(tag)->isVisible();
        return n;
    };
    EXPECT_EQ(shown(), 0);
    // The first star is there by 0.32 s and the second by 0.62 s. The further second at the end
    // shows that a third does not follow for a score of 60.
    advance(0.32);
    EXPECT_EQ(shown(), 1);
    EXPECT_EQ(HeadlessPlatform::getInstance().audio().takeEffects().back().file, "sounds/star.wav");
    advance(0.3);
    EXPECT_EQ(shown(), 2);
    advance(1);
    EXPECT_EQ(shown(), 2);
}

TEST_F(EndDialogTest, WinNextReplayAndClose) {
    GameData* data = GameData::getInstance();
    struct Case {
        int current, max, lives, tag;
        std::string where;
        int currentAfter;
    };
    // Next at level 7 with no lives opens the map and leaves the level at 7, but next at 540 opens
    // the map with the level already moved on to 541.
    const Case cases[] = {
        {7, 20, 5, 1, "play", 8},  // next
        {7, 8, 0, 1, "map", 7},    // the next level is the newest and no lives are left
        {7, 8, 1, 1, "play", 8},  {540, 541, 5, 1, "map", 541}, {7, 20, 5, 2, "play", 7},  // replay
        {7, 20, 5, 0, "map", 7},                                                           // close
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " tag " + std::to_string(c.tag));
        // Each press here replaces the scene, so from the second case on a new level 7 is started,
        // and the row's values are written after it.
        if (!scene) play(7, kOneMatch, LevelText{.target = "1,30"});
        analytics.clear();
        data->setCurrentLevel(c.current);
        data->setMaxLevel(c.max);
        data->setLifeCount(c.lives);
        GameWinLayer* w = win();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(whereAfter(button(w, c.tag)), c.where);
        EXPECT_EQ(data->getCurrentLevel(), c.currentAfter);
        auto clicks = named("game_win_click");
        // Closing sends no click event, nor does a next that falls back to the map at level 7.
        if (c.tag == 0 || (c.where == "map" && c.current == 7)) {
            EXPECT_TRUE(clicks.empty());
        } else if (c.current == 7) {
            EXPECT_EQ(clicks.at(0).args["type"], c.tag == 1 ? "next" : "replay");
        }
    }
}

TEST_F(EndDialogTest, ShareRewardIsPaidOncePerLevel) {
    GameData* data = GameData::getInstance();
    data->setCurrentLevel(7);
    data->setIsLevelShared(7, false);
    data->setCoinsCount(10);
    GameWinLayer* w = win();
    ASSERT_NE(w, nullptr);
    // The failed result pays nothing, the first success pays 3 coins (10 + 3 = 13) and the second
    // finds the level already shared.
    deliverShareResult(500, "failed");
    deliverShareResult(200, "ok");
    deliverShareResult(200, "ok");
    frame();
    EXPECT_EQ(data->getCoinsCount(), 13);
    EXPECT_EQ(scene->lbCoins->getString(), "13");
    EXPECT_TRUE(data->isLevelShared(7));
    EXPECT_EQ(named("onReward").size(), 1u);
    w->removeFromParent();
    frame();
    // A later win dialog of the same level pays nothing; a closed one hears nothing.
    RefPtr<GameWinLayer> again(win());
    ASSERT_NE(again.get(), nullptr);
    deliverShareResult(200, "ok");
    frame();
    EXPECT_EQ(data->getCoinsCount(), 13);
    // Taken while the dialog is alive, since the list holds ShareCallback pointers; after the
    // release this address is compared but not followed.
    ShareCallback* listened = again.get();
    EXPECT_EQ(std::count(g_ShareCallbacks.begin(), g_ShareCallbacks.end(), listened), 1);
    again->removeFromParent();
    // Drops the test's own reference too, as the RefPtr would otherwise keep the removed dialog
    // alive.
    again = nullptr;
    frame();
    EXPECT_EQ(std::count(g_ShareCallbacks.begin(), g_ShareCallbacks.end(), listened), 0);
}

TEST_F(EndDialogTest, FailRetryNextAndClose) {
    GameData* data = GameData::getInstance();
    struct Case {
        int current, lives, tag;
        std::string where;
        int currentAfter;
    };
    // Tag 1 retries, 2 goes on to the next level and 0 closes. A retry with no lives leads to the
    // map, and next from 540 does too, with the level at 541.
    const Case cases[] = {
        {7, 1, 1, "play", 7}, {7, 0, 1, "map", 7}, {539, 5, 2, "play", 540}, {540, 5, 2, "map", 541}, {7, 5, 0, "map", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " tag " + std::to_string(c.tag));
        if (!scene) play(7, kOneMatch, LevelText{.target = "1,30"});
        data->setCurrentLevel(c.current);
        data->setLifeCount(c.lives);
        GameFailLayer* f = GameFailLayer::getLayer();
        ASSERT_NE(f, nullptr);
        scene->addChild(f, 200);
        frame();
        EXPECT_NE(f->lbTitle->getString().find(std::to_string(c.current)), std::string::npos);
        EXPECT_EQ(whereAfter(button(f, c.tag)), c.where);
        EXPECT_EQ(data->getCurrentLevel(), c.currentAfter);
    }
}

TEST_F(EndDialogTest, FiveMoreMovesWithAndWithoutTheBoostAndWithoutCoins) {
    GameData* data = GameData::getInstance();
    scene->movesLeft = 0;
    scene->isFinished = true;

    // 10 coins, no boost: 15 is asked and the coin road opens; the offer stays.
    data->setCoinsCount(10);
    GameBackLayer* offer = back(GameBackLayer::kModeOutOfMoves);
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->getPrice(), 15);
    EXPECT_TRUE(offer->iconRabbit->isVisible());
    auto* priceLabel = dynamic_cast<Label*>(offer->lbNeedCoins->getChildByTag(0));
    ASSERT_NE(priceLabel, nullptr);
    EXPECT_NE(priceLabel->getString().find("15"), std::string::npos);
    EXPECT_EQ(whereAfter(button(offer, 1)), "same");
    EXPECT_EQ(offer->getParent(), scene);
    EXPECT_EQ(scene->movesLeft, 0);
    EXPECT_EQ(named("add_five_step").back().args["type"], "confirm_no");
    // Walks a copy, because removeFromParent changes the child list. It takes away the coin
    // dialogs opened by the press and leaves the offer and the GuideLayer.
    for (Node* c : std::vector<Node*>(scene->getChildren().begin(), scene->getChildren().end()))
        if (c != offer && std::string(c->getClassName()) != "GuideLayer" && dynamic_cast<BaseLayer*>(c)) c->removeFromParent();
    offer->removeFromParent();

    // The +5 boost owned and nothing bought yet: free, five moves, play goes on.
    data->setIsBoostHave(1, true);
    offer = back(GameBackLayer::kModeOutOfMoves);
    RefPtr<GameBackLayer> keep(offer);  // the dialog closes itself: look at it afterwards
    EXPECT_EQ(offer->getPrice(), 0);
    EXPECT_EQ(whereAfter(button(offer, 1)), "same");
    EXPECT_EQ(offer->getParent(), nullptr);
    EXPECT_EQ(scene->movesLeft, 5);
    EXPECT_FALSE(scene->isFinished);
    EXPECT_EQ(data->getCoinsCount(), 10);
    EXPECT_TRUE(data->isBoostHave(1));  // the boost is not used up
    EXPECT_EQ(named("add_five_step").back().args["type"], "confirm_yes");
    EXPECT_EQ(HeadlessPlatform::getInstance().audio().currentMusic(), "sounds/bg2.mp3");

    // A second purchase in the level always costs 15.
    scene->movesLeft = 0;
    // Twenty coins cover the 15 and leave 5. This offer is not held by a RefPtr, so after the
    // press the test reads the scene and the data, not the dialog.
    data->setCoinsCount(20);
    offer = back(GameBackLayer::kModeOutOfMoves);
    EXPECT_EQ(offer->getPrice(), 15);
    whereAfter(button(offer, 1));
    EXPECT_EQ(scene->movesLeft, 5);
    EXPECT_EQ(data->getCoinsCount(), 5);
    ASSERT_FALSE(named("onPurchase").empty());
    EXPECT_EQ(named("onPurchase").back().args["item"], "plus5");
}

TEST_F(EndDialogTest, GivingUpOutOfMovesLeadsToTheFailBannerAndDialog) {
    scene->movesLeft = 0;
    scene->isFinished = true;
    RefPtr<GameBackLayer> offer(back(GameBackLayer::kModeOutOfMoves));
    ASSERT_NE(offer.get(), nullptr);
    whereAfter(button(offer.get(), 2));
    EXPECT_EQ(offer->getParent(), nullptr);
    EXPECT_EQ(named("add_five_step").back().args["type"], "cancel");
    advance(4);
    EXPECT_NE(child<GameFailLayer>(), nullptr);
}

TEST_F(EndDialogTest, QuitDialogShowsNoPriceAndKeepPlayingOnlyCloses) {
    // One match is made first: it starts the level and puts 3 of 30 on the goal, which the target
    // row shows at the end.
    drag(2, 1, 0, 60);
    settle();
    ASSERT_TRUE(scene->isLevelStarted);
    scene->onBack();
    GameBackLayer* quit = child<GameBackLayer>();
    ASSERT_NE(quit, nullptr);
    frame();
    EXPECT_EQ(quit->getMode(), GameBackLayer::kModeQuit);
    EXPECT_FALSE(quit->iconRabbit->isVisible());
    EXPECT_FALSE(quit->lbNeedCoins->isVisible());
    EXPECT_FLOAT_EQ(quit->lbText->getPositionX(), 160);
    EXPECT_EQ(named("onFailed").size(), 2u);  // level and mission, cause "quit"
    int moves = scene->movesLeft;
    EXPECT_EQ(whereAfter(button(quit, 1)), "same");
    EXPECT_EQ(child<GameBackLayer>(), nullptr);
    EXPECT_EQ(scene->movesLeft, moves);
    EXPECT_FALSE(scene->isFinished);
    // The target row shows each goal with its count.
    scene->onBack();
    quit = child<GameBackLayer>();
    frame();
    Node* row = quit->layerTargets->getChildByTag(GameBackLayer::kTagTargetRow);
    ASSERT_NE(row, nullptr);
    bool found = false;
    for (Node* c : row->getChildren())
        if (auto* l = dynamic_cast<Label*>(c)) found |= l->getString() == "3/30";
    EXPECT_TRUE(found);
}
