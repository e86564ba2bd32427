// The tutorial overlay: its touch rule, step hand-off after a move, geometry and panel.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EndFixture.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "GuideLayer.h"
#include "app/Director.h"
#include "event/EventDispatcher.h"
#include "scene/Texture.h"

using namespace engine;

class GuideTest : public EndTest {
protected:
    GuideLayer* guide() const { return dynamic_cast<GuideLayer*>(scene->guideLayer.get()); }
    void touchDown(Vec2 p) { EventDispatcher::getInstance().dispatchTouch(TouchPhase::Began, 1, p); }
    void touchUp(Vec2 p) { EventDispatcher::getInstance().dispatchTouch(TouchPhase::Ended, 1, p); }
};

// Row y=4 holds 1 2 1 1 from x=2: swapping (2,4) right makes a line inside level 1's first spotlight.
const std::vector<std::string> kSpotMove = {"88888888", "88888888", "88888888", "88121188",
                                            "88888888", "88888888", "88888888", "88888888"};

// The same, with a second move left on the bottom row ((0,0) swapped right), so the board is not
// dead after the first one: a dead board ends the level, and the end takes the tutorial away.
const std::vector<std::string> kSpotMoveAndAnother = {"88888888", "88888888", "88888888", "88121188",
                                                      "88888888", "88888888", "88888888", "12118888"};

TEST_F(GuideTest, LevelOneTakesOnlyTouchesInsideTheSpotlightAndStepsOnAfterTheMove) {
    play(1, kSpotMoveAndAnother, LevelText{.target = "1,30"}, true);
    ASSERT_NE(guide(), nullptr);
    EXPECT_EQ(guide()->getLocalZOrder(), 1000);
    EXPECT_TRUE(guide()->isActive());
    EXPECT_EQ(guide()->getStepIndex(), 1);
    // The spotlight is the 2 x 3 cells from (2, 3).
    Rect spot = guide()->spotRect();
    EXPECT_EQ(spot.origin, guide()->xyToBoxPos(2, 3));
    EXPECT_NEAR(spot.size.width, 2 * 40 * scene->bottomLayer->getScale(), 0.01);
    EXPECT_NEAR(spot.size.height, 3 * 40 * scene->bottomLayer->getScale(), 0.01);
    EXPECT_EQ(guide()->xyToBoxPos(2, 3), cellToScreen(2, 3) - Vec2(20, 20) * scene->bottomLayer->getScale());

    for (Vec2 outside : {cellToScreen(6, 6), cellToScreen(1, 4), cellToScreen(2, 2)}) {
        touchDown(outside);
        EXPECT_EQ(scene->selectedCandy.get(), nullptr);
        touchUp(outside);
    }
    touchDown(cellToScreen(3, 5));
    EXPECT_EQ(scene->selectedCandy.get(), at(3, 5));
    touchUp(cellToScreen(3, 5));
    EXPECT_EQ(guide()->getStepIndex(), 1);  // a sliding hand waits for the move

    drag(2, 4, 60, 0);
    advance(0.3);
    EXPECT_FALSE(guide()->isVisible());  // hidden while the move runs
    settle();
    EXPECT_EQ(scene->movesLeft, 19);
    EXPECT_FALSE(scene->isFinished);
    ASSERT_NE(guide(), nullptr);
    EXPECT_TRUE(guide()->isVisible());
    EXPECT_EQ(guide()->getStepIndex(), 2);
    EXPECT_EQ(guide()->currentStep()->textId, 2);
}

TEST_F(GuideTest, AnInformationStepEndsOnATapThatNeverReachesTheBoard) {
    play(8, kSpotMove, LevelText{.target = "1,30"}, true);
    ASSERT_NE(guide(), nullptr);
    EXPECT_EQ(guide()->currentStep()->handMode, 0);
    EXPECT_TRUE(guide()->getContinueNode()->isVisible());
    EXPECT_FALSE(guide()->getHand()->isVisible());
    touchDown(cellToScreen(3, 4));
    EXPECT_EQ(scene->selectedCandy.get(), nullptr);
    touchUp(cellToScreen(3, 4));
    EXPECT_FALSE(guide()->isActive());
    EXPECT_FALSE(guide()->isVisible());
    // From now on the board is the player's; the overlay goes after the next move.
    drag(2, 4, 60, 0);
    settle();
    EXPECT_EQ(scene->guideLayer.get(), nullptr);
}

// Anywhere means anywhere: a button or the strip below the bar ends the step just as the board
// does, and the button under the tap does nothing.
TEST_F(GuideTest, AnInformationStepEndsOnATapOffTheBoardToo) {
    for (int where = 0; where < 2; ++where) {
        SCOPED_TRACE(where);
        play(8, kSpotMove, LevelText{.target = "1,30"}, true);
        ASSERT_NE(guide(), nullptr);
        ASSERT_TRUE(guide()->isActive());
        ControlButton* pause = dynamic_cast<ControlButton*>(scene->layerBottom->getChildByTag(0));
        ASSERT_NE(pause, nullptr);
        tapPoint(where == 0 ? HeadlessTest::centreOf(pause) : Vec2(160, 30));
        EXPECT_FALSE(guide()->isActive());
        EXPECT_FALSE(guide()->isVisible());
        run(0.5);
        for (Node* c : scene->getChildren()) EXPECT_STRNE(c->getClassName(), "PauseLayer") << "the tap reached the pause button";
    }
}

TEST_F(GuideTest, LevelFiveHasNoStepsAndTakesNoTouches) {
    play(5, kSpotMove, LevelText{.target = "1,30"}, true);
    ASSERT_NE(guide(), nullptr);
    EXPECT_FALSE(guide()->isActive());
    EXPECT_FALSE(guide()->hasGuide());
    touchDown(cellToScreen(3, 4));
    EXPECT_EQ(scene->selectedCandy.get(), at(3, 4));
    touchUp(cellToScreen(3, 4));
}

TEST_F(GuideTest, LevelSixHammerIsFreeUntilTheOverlayGoes) {
    GameData* data = GameData::getInstance();
    data->setCoinsCount(0);
    std::vector<std::string> board = kSpotMove;
    board[5] = "88388888";  // a piece the hammer can hit at (2, 2)
    play(6, board, LevelText{.target = "1,30"}, true);
    ASSERT_NE(guide(), nullptr);
    ASSERT_TRUE(guide()->hasGuide());
    EXPECT_EQ(guide()->spotRect().origin, Vec2(70, 60));
    {
        // The dim darkens every point of the screen once, but none of the spotlight.
        const Rect spot = guide()->spotRect();
        const Size screen = Director::getInstance().getVisibleSize();
        auto layersOver = [&](Vec2 p) {
            LayerShade* dim = guide()->getDim();
            int n = 0;
            for (const Rect& piece : dim->getPieces())
                n += dim->getNodeToWorldTransform().applyRect(piece).containsPoint(p) ? 1 : 0;
            return n;
        };
        EXPECT_EQ(layersOver(Vec2(spot.getMidX(), spot.getMidY())), 0);
        for (Vec2 p : {Vec2(spot.getMinX() - 1, spot.getMidY()), Vec2(spot.getMaxX() + 1, spot.getMidY()),
                       Vec2(spot.getMidX(), spot.getMinY() - 1), Vec2(spot.getMidX(), spot.getMaxY() + 1), Vec2(1, 1),
                       Vec2(screen.width - 1, screen.height - 1), Vec2(spot.getMinX() - 1, spot.getMaxY() + 1)})
            EXPECT_EQ(layersOver(p), 1) << p.x << ", " << p.y;
    }

    // The button under the spotlight gets the tap, and the tutorial moves on to the cell.
    tapButton(propButton(1));
    EXPECT_EQ(scene->activeProp, 1);
    EXPECT_EQ(data->getCoinsCount(), 0);
    EXPECT_EQ(guide()->getStepIndex(), 2);
    EXPECT_EQ(guide()->spotRect().origin, guide()->xyToBoxPos(2, 2));
    // Anything but that cell is held back.
    tapPoint(cellToScreen(5, 5));
    EXPECT_EQ(scene->activeProp, 1);
    tapPoint(cellToScreen(2, 2));
    EXPECT_FALSE(guide()->isActive());
    EXPECT_NE(typeAt(2, 2), 3);
    settle();
    EXPECT_EQ(scene->guideLayer.get(), nullptr);
    EXPECT_EQ(scene->movesLeft, 20);

    // Without the overlay the hammer has its price again, and shows it.
    const Node* panel = propButton(1)->getParent();
    const Node* word = panel->getChildByTag(GameScene::kTagFreeProp);
    ASSERT_NE(word, nullptr) << "the price never read free";
    EXPECT_FALSE(word->isVisible());
    EXPECT_TRUE(panel->getChildByTag(11)->isVisible());
    scene->onButtonClicked(propButton(1), ControlButton::EventType::TOUCH_UP_INSIDE);
    EXPECT_EQ(scene->activeProp, 0);
    EXPECT_EQ(data->getCoinsCount(), 0);
}

TEST_F(GuideTest, WhilePropsAreFreeTheirPricesReadFree) {
    struct Case {
        int level;
        bool guide;
        bool tagged[3];  // hammer, shuffle, water
    };
    const Case cases[] = {{6, true, {true, false, false}},
                          {17, true, {true, true, true}},
                          {8, true, {true, false, false}},  // a tutorial of no prop: still free
                          {17, false, {false, false, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << (c.guide ? " with" : " without") << " its tutorial");
        play(c.level, kSpotMove, LevelText{.target = "1,30"}, c.guide);
        ASSERT_EQ(scene->arePropsFreeForTutorial(), c.guide);
        for (int n = 1; n <= 3; ++n) {
            const Node* panel = propButton(n)->getParent();
            const auto* price = dynamic_cast<const Label*>(panel->getChildByTag(11));
            ASSERT_NE(price, nullptr);
            const auto* word = dynamic_cast<const Label*>(panel->getChildByTag(GameScene::kTagFreeProp));
            const bool shown = word && word->isVisible();
            EXPECT_EQ(shown, c.tagged[n - 1]) << "prop " << n;
            if (shown) {
                EXPECT_EQ(word->getString(), localizedText("prop_free"));
                EXPECT_EQ(word->getPosition(), price->getPosition());
                EXPECT_FALSE(price->isVisible()) << "the price under the word";
            }
            // The label keeps the price the rules give, free or not.
            EXPECT_EQ(price->getString(), n == 3 ? "20" : "10");
        }
    }
}

TEST_F(GuideTest, WithAdsRemovedScreenStepsSitFiftyPointsLower) {
    play(6, kSpotMove, LevelText{.target = "1,30"}, false);
    for (bool removed : {false, true}) {
        SCOPED_TRACE(removed);
        GameData::getInstance()->setAdRemoved(removed);
        GuideLayer* g = GuideLayer::create(6, scene->bottomLayer->getScale(), Vec2(0, 0), 40);
        ASSERT_NE(g, nullptr);
        float y = removed ? 10 : 60;
        EXPECT_EQ(g->getHand()->getPosition(), Vec2(120, y));
        Rect spot = g->spotRect();
        EXPECT_EQ(spot.origin, Vec2(70, y));
        EXPECT_EQ(spot.size, Size(50, 50));
    }
}

TEST_F(GuideTest, AStepOnShowFollowsTheBottomRowWhenAdsAreRemoved) {
    struct Shown {
        Rect spot;
        Vec2 hand, panel;
        float buttonY;
    };
    auto shown = [this] {
        return Shown{guide()->spotRect(), guide()->getHand()->getPosition(), guide()->getPanel()->getPosition(),
                     HeadlessTest::centreOf(propButton(1)).y};
    };
    // The shovel step as a level started with ads removed shows it.
    GameData::getInstance()->setAdRemoved(true);
    play(6, kSpotMove, LevelText{.target = "1,30"}, true);
    ASSERT_TRUE(guide() && guide()->hasGuide());
    const Shown made = shown();

    GameData::getInstance()->setAdRemoved(false);
    play(6, kSpotMove, LevelText{.target = "1,30"}, true);
    ASSERT_TRUE(guide() && guide()->hasGuide());
    ASSERT_NE(shown().buttonY, made.buttonY);
    // Ads go while the step shows: the row drops, and the step with it, twice asked or once.
    GameData::getInstance()->setAdRemoved(true);
    for (int i = 0; i < 2; ++i) {
        scene->followBannerStrip();
        const Shown now = shown();
        EXPECT_EQ(now.buttonY, made.buttonY);
        EXPECT_EQ(now.spot.origin, made.spot.origin);
        EXPECT_EQ(now.spot.size, made.spot.size);
        EXPECT_EQ(now.hand, made.hand);
        EXPECT_EQ(now.panel, made.panel);
        EXPECT_TRUE(now.spot.containsPoint(HeadlessTest::centreOf(propButton(1))));
    }
}

TEST_F(GuideTest, PanelMakesRoomForThePictureOrFallsBackToTextAlone) {
    play(7, kSpotMove, LevelText{.target = "1,30"}, false);
    GuideLayer* withPicture = GuideLayer::create(8, 1, Vec2(0, 0), 40);
    ASSERT_NE(withPicture, nullptr);
    ASSERT_TRUE(withPicture->getPicture()->isVisible());
    float w = withPicture->getPicture()->getContentSize().width;
    EXPECT_FLOAT_EQ(withPicture->getTextLabel()->getDimensions().width, 240 - (w + 10));
    EXPECT_FLOAT_EQ(withPicture->getPanel()->getContentSize().width, 280);
    // An information step sits in the middle of the screen.
    EXPECT_EQ(withPicture->getPanel()->getPosition(), Vec2(160, scene->getContentSize().height / 2));

    GuideLayer* textOnly = GuideLayer::create(1001, 1, Vec2(0, 0), 40);
    ASSERT_NE(textOnly, nullptr);
    EXPECT_FALSE(textOnly->getPicture()->isVisible());
    EXPECT_FLOAT_EQ(textOnly->getTextLabel()->getDimensions().width, 240);
    EXPECT_FLOAT_EQ(textOnly->getPanel()->getContentSize().height, textOnly->getTextLabel()->getContentSize().height + 40);
}

TEST(GuideSteps, TableAndParsing) {
    EXPECT_EQ(GuideLayer::stepsForLevel(1).size(), 3u);
    EXPECT_EQ(GuideLayer::stepsForLevel(5).size(), 0u);
    EXPECT_EQ(GuideLayer::stepsForLevel(48), std::vector<std::string>{"0,0,0,0,0,0,0,0,0,17,0"});
    EXPECT_EQ(GuideLayer::stepsForLevel(261), std::vector<std::string>{"0,0,0,0,0,0,0,0,0,25,0"});
    EXPECT_EQ(GuideLayer::stepsForLevel(1003), std::vector<std::string>{"0,0,0,0,0,0,0,0,0,1003,0"});
    EXPECT_TRUE(GuideLayer::stepsForLevel(1006).empty());
    GuideStep s = GuideStep::parse("2,120,60,3,2,70,60,50,50,20,0");
    EXPECT_EQ(s.handMode, 2);
    EXPECT_EQ(s.handX, 120);
    EXPECT_EQ(s.spotWidth, 50);
    EXPECT_EQ(s.textId, 20);
    GuideStep partial = GuideStep::parse("1, 7x,");
    EXPECT_EQ(partial.handMode, 1);
    EXPECT_EQ(partial.handX, 7);
    EXPECT_EQ(partial.textId, 0);
}

// The hand is placed by its finger's tip: the picture's tip must be where the overlay thinks,
// the opaque point farthest up and left in it.
TEST(GuideHand, TheFingerTipIsThePicturesTopLeftMostPoint) {
    std::ifstream in(std::string(SPROUTLE_CONTENT_DIR) + "/images/hand.png", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Image image;
    std::string error;
    ASSERT_TRUE(image.decode(file.data(), file.size(), error)) << error;
    const float scale = 2;  // pixels per point
    auto alpha = [&](int x, int y) { return image.rgba[static_cast<size_t>((y * image.width + x) * 4 + 3)]; };
    const int tipX = static_cast<int>(GuideLayer::kFingerTipX * scale), tipY = static_cast<int>(GuideLayer::kFingerTipY * scale);
    EXPECT_GT(alpha(tipX, tipY), 128) << "no finger at the tip";
    int foremost = image.width + image.height;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (alpha(x, y) > 128) foremost = std::min(foremost, x + y);
    EXPECT_NEAR(foremost, tipX + tipY, 3) << "the finger reaches past its tip";
}
