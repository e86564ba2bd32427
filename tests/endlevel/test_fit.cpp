// The end-of-level dialogs fit screens from 320 x 480 to 320 x 700: every control and text lies
// on the screen and none covers another.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Candy.h"
#include "DialogStyle.h"
#include "GameApp.h"
#include "GameBackLayer.h"
#include "GameData.h"
#include "GameFailLayer.h"
#include "GameHelpers.h"
#include "GameScene.h"
#include "GuideLayer.h"
#include "GameWinLayer.h"
#include "MainScene.h"
#include "Settings.h"
#include "app/Application.h"
#include "app/Director.h"
#include "app/View.h"
#include "io/FileUtils.h"
#include "platform/headless/Headless.h"
#include "render/Renderer.h"
#include "scene/Label.h"
#include "scene/SpriteFrame.h"
#include "HeadlessFixture.h"
#include "TextBoxes.h"

using namespace engine;

namespace {
struct Item {
    std::string what;
    Rect box;  // on screen
};

void gather(const Node* node, std::vector<Item>& out) {
    for (Node* c : node->getChildren()) {
        if (!c->isVisible()) continue;
        Rect box = c->getParent()->getNodeToWorldTransform().applyRect(c->getBoundingBox());
        if (dynamic_cast<ControlButton*>(c)) {
            out.push_back({std::string("button ") + std::to_string(c->getTag()), box});
            continue;
        }
        if (auto* label = dynamic_cast<Label*>(c); label && !label->getString().empty())
            out.push_back({"text '" + label->getString() + "'", box});
        gather(c, out);
    }
}

bool covers(const Rect& a, const Rect& b) {
    const float edge = 0.5f;
    return a.getMinX() + edge < b.getMaxX() && b.getMinX() + edge < a.getMaxX() && a.getMinY() + edge < b.getMaxY() &&
           b.getMinY() + edge < a.getMaxY();
}

// The quads a node draws, in drawing order, as their bounds.
class QuadRecorder : public Renderer {
public:
    std::vector<Rect> quads;
    void drawQuads(Texture2D* texture, BlendMode blend, const Quad* q, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            const float x0 = std::min({q[i].bl.x, q[i].br.x, q[i].tl.x, q[i].tr.x}),
                        x1 = std::max({q[i].bl.x, q[i].br.x, q[i].tl.x, q[i].tr.x}),
                        y0 = std::min({q[i].bl.y, q[i].br.y, q[i].tl.y, q[i].tr.y}),
                        y1 = std::max({q[i].bl.y, q[i].br.y, q[i].tl.y, q[i].tr.y});
            quads.emplace_back(x0, y0, x1 - x0, y1 - y0);
        }
        Renderer::drawQuads(texture, blend, q, count);
    }
};

// The current level's play scene, run for `seconds` (the intro banner, then the board); null when
// no play scene came up.
GameScene* runPlayScene(double seconds) {
    Scene* scene = GameScene::scene();
    Director::getInstance().runWithScene(scene);
    HeadlessPlatform::getInstance().advance(seconds);
    for (Node* c : scene->getChildren())
        if (auto* g = dynamic_cast<GameScene*>(c)) return g;
    return nullptr;
}
}  // namespace

// Only to carry the device language.
class LanguageApp : public Application {
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

// Screen height, and whether the texts are the Chinese ones.
class DialogFitTest : public ::testing::TestWithParam<std::tuple<int, bool>> {
protected:
    void SetUp() override {
        if (std::get<1>(GetParam())) {
            app = std::make_unique<LanguageApp>();
            app->setCurrentLanguage(LanguageType::CHINESE, "zh");
        }
        boot(std::get<0>(GetParam()));
    }
    // A fresh platform 320 x height points, set up the way the title leaves it.
    void boot(int height) {
        HeadlessOptions o;
        o.contentRoots = {SPROUTLE_CONTENT_DIR};
        o.frameHeightPixels = static_cast<float>(height) * 2;
        HeadlessPlatform::getInstance().start(o);
        View::getInstance().setVisibleHeightRange(GameApp::kMinVisibleHeight, GameApp::kMaxVisibleHeight);
        FileUtils& fu = FileUtils::getInstance();
        fu.setSearchPaths({"./", "share/Localized_en"});
        fu.loadFilenameLookupDictionaryFromFile("fileLookup.plist");
        resetLocalizedTexts();
        MainScene::initLevels();
        SpriteFrameCache::getInstance().addSpriteFramesWithFile("share/candy.plist");
        // The longest texts: a three-digit level, five-digit coins.
        GameData::getInstance()->setCurrentLevel(540);
        GameData::getInstance()->setLevelMaxScore(540, 100000);  // three stars
        GameData::getInstance()->setCoinsCount(99999);
    }
    void TearDown() override {
        HeadlessPlatform::getInstance().shutdown();
        app.reset();
        resetLocalizedTexts();
    }
    std::unique_ptr<LanguageApp> app;

    // Over an empty scene, or over `parent` (a running screen) when given.
    void expectFits(Node* dialog, const std::string& name, Node* parent = nullptr) {
        ASSERT_NE(dialog, nullptr) << name;
        if (parent) {
            parent->addChild(dialog, 200);
        } else {
            Scene* scene = Scene::create();
            scene->addChild(dialog);
            Director::getInstance().runWithScene(scene);
        }
        HeadlessPlatform::getInstance().advance(2);
        Size screen = Director::getInstance().getVisibleSize();
        std::vector<Item> items;
        gather(dialog, items);
        EXPECT_GE(items.size(), 3u) << name;
        for (const auto& fault : textsOutOfTheirBoxes(dialog)) ADD_FAILURE() << name << ": " << fault;
        for (const auto& fault : titlesOffTheirRibbon(dialog)) ADD_FAILURE() << name << ": " << fault;
        for (const auto& fault : buttonsAcrossTheDialogFrame(dialog)) ADD_FAILURE() << name << ": " << fault;
        for (const auto& fault : emptySpaceInTheDialog(dialog, 40)) ADD_FAILURE() << name << ": " << fault;
        for (const auto& fault : emptyBandsInTheDialog(dialog, 40)) ADD_FAILURE() << name << ": " << fault;
        for (auto& i : items)
            EXPECT_TRUE(i.box.getMinX() >= -0.5f && i.box.getMaxX() <= screen.width + 0.5f && i.box.getMinY() >= -0.5f &&
                        i.box.getMaxY() <= screen.height + 0.5f)
                << name << ": " << i.what << " leaves the screen";
        for (size_t a = 0; a < items.size(); ++a)
            for (size_t b = a + 1; b < items.size(); ++b)
                EXPECT_FALSE(covers(items[a].box, items[b].box))
                    << name << ": " << items[a].what << " covers " << items[b].what << " (" << items[a].box.origin.x << ","
                    << items[a].box.origin.y << " " << items[a].box.size.width << "x" << items[a].box.size.height << " / "
                    << items[b].box.origin.x << "," << items[b].box.origin.y << " " << items[b].box.size.width << "x"
                    << items[b].box.size.height << ")";
    }
};

TEST_P(DialogFitTest, EveryEndOfLevelDialog) {
    expectFits(GameWinLayer::getLayer(5), "win");
    expectFits(GameFailLayer::getLayer(), "fail");
    std::vector<RefPtr<SlotItem>> targets = {SlotItem::create(1, 12, 30), SlotItem::create(3, 40, 40),
                                             SlotItem::create(5, 0, 25)};
    RefPtr<LevelState> state(LevelState::create());
    state->targets = &targets;
    for (int mode : {GameBackLayer::kModeQuit, GameBackLayer::kModeOutOfMoves}) {
        GameBackLayer* back = GameBackLayer::getLayer(mode, state.get());
        expectFits(back, "back mode " + std::to_string(mode));
        // Titled on its ribbon like every other dialog, in the banner font (every glyph in it).
        ASSERT_NE(back->lbTitle, nullptr);
        EXPECT_EQ(back->lbTitle->getString(),
                  localizedText(mode == GameBackLayer::kModeQuit ? "back_quit_title" : "back_moves_title"));
        EXPECT_GT(back->lbTitle->getContentSize().width, 40.0f) << "the title draws no glyphs";
    }
}

// Over the play scene the fail dialog shows the level's goals (level 97 has four, at three
// digits) and the win dialog the play's score; both keep them inside their panels.
TEST_P(DialogFitTest, EndOfLevelDialogsOverThePlayScene) {
    GameData::getInstance()->setCurrentLevel(97);
    for (bool win : {false, true}) {
        GameScene* play = runPlayScene(3);
        ASSERT_NE(play, nullptr);
        ASSERT_EQ(play->targetSlots.size(), 4u);
        for (auto& s : play->targetSlots) {
            s->goal = 100;
            s->count = win ? 100 : 99;
        }
        play->score = win ? 999 : 99;
        if (win) {
            GameWinLayer* dialog = GameWinLayer::getLayer(99);
            expectFits(dialog, "win over the play scene", play);
            EXPECT_EQ(dialog->lbPercent->getString(), formatText(localizedText("game_win_score"), 999));
        } else {
            GameFailLayer* dialog = GameFailLayer::getLayer();
            expectFits(dialog, "fail over the play scene", play);
            Node* row = dialog->layerTargets->getChildByTag(GameBackLayer::kTagTargetRow);
            ASSERT_NE(row, nullptr) << "the fail dialog shows no goals";
            int counts = 0;
            for (Node* c : row->getChildren())
                if (auto* l = dynamic_cast<Label*>(c); l && l->getString() == "99/100") ++counts;
            EXPECT_EQ(counts, 4);
            for (const auto& fault : textsOutOfTheirBoxes(dialog)) ADD_FAILURE() << fault;
            const Rect panel = screenRectOf(spritesShowing(dialog, "images/panel_inner.png").at(0));
            for (Node* c : row->getChildren()) {
                const Rect r = screenRectOf(c);
                EXPECT_TRUE(r.getMinX() >= panel.getMinX() && r.getMaxX() <= panel.getMaxX() && r.getMinY() >= panel.getMinY() &&
                            r.getMaxY() <= panel.getMaxY())
                    << "a goal of the fail dialog leaves its panel";
            }
        }
    }
}

// Level 97 has four goals. Every goal at "100/100" and met, five-digit coins.
TEST_P(DialogFitTest, PlaySceneCountsCoinsAndPricesStayInTheirBoxes) {
    GameData::getInstance()->setCurrentLevel(97);
    GameScene* play = runPlayScene(3);
    ASSERT_NE(play, nullptr);
    ASSERT_EQ(play->targetSlots.size(), 4u);
    for (auto& s : play->targetSlots) s->goal = s->count = 100;
    play->updateTargetShow();
    play->updateCoins();
    HeadlessPlatform::getInstance().advance(1.5);

    auto panels = spritesShowing(play, "images/target_panel.png");
    ASSERT_EQ(panels.size(), 1u);
    const Rect panel = screenRectOf(panels[0]);
    // The panel's dividers stand at 142, 280 and 418 of its 560 pixels.
    const float edges[] = {0, 142.f / 560, 280.f / 560, 418.f / 560, 1};
    for (int i = 0; i < 4; ++i) {
        Node* slot = play->layerTargetFruit->getChildByTag(i);
        auto* count = dynamic_cast<Label*>(slot->getChildByTag(0));
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->getString(), "100/100");
        const Rect box = screenRectOf(count);
        const float left = panel.getMinX() + panel.size.width * edges[i],
                    right = panel.getMinX() + panel.size.width * edges[i + 1];
        EXPECT_TRUE(box.getMinX() >= left + 1 && box.getMaxX() <= right - 1 && box.getMinY() >= panel.getMinY() &&
                    box.getMaxY() <= panel.getMaxY())
            << "count " << i << " runs out of its slot";
        Node* mark = slot->getChildByTag(100);
        ASSERT_NE(mark, nullptr) << i;
        const Rect m = screenRectOf(mark);
        EXPECT_FALSE(m.getMinY() + 0.5f < box.getMaxY() && m.getMinX() < box.getMaxX() && box.getMinX() < m.getMaxX())
            << "the check mark of goal " << i << " covers its count";
    }
    // The coin balance sits between the pill's coin and its "+" badge.
    ASSERT_NE(play->lbCoins, nullptr);
    EXPECT_EQ(play->lbCoins->getString(), "99999");
    auto* coinsButton = dynamic_cast<ControlButton*>(play->layerBottom->getChildByTag(4));
    ASSERT_NE(coinsButton, nullptr);
    const Rect pill = screenRectOf(coinsButton), coins = screenRectOf(play->lbCoins.get());
    EXPECT_GE(coins.getMinX(), pill.getMinX() + 22) << "the balance runs onto the coin";
    EXPECT_LE(coins.getMaxX(), pill.getMaxX() - 11) << "the balance runs under the + badge";
    // A four-digit score stays in the room between the moves panel and the score bar.
    ASSERT_NE(play->lbScore, nullptr);
    play->lbScore->setString("9999");
    auto moves = spritesShowing(play, "images/moves_panel.png"), bar = spritesShowing(play, "images/progress_bg.png");
    ASSERT_EQ(moves.size(), 1u);
    ASSERT_EQ(bar.size(), 1u);
    // Its pill (or the text, were the pill missing) against the round panel at the pill's height.
    const Node* badge = dynamic_cast<const Sprite*>(play->lbScore->getParent());
    const Rect score = screenRectOf(badge ? badge : play->lbScore.get()), round = screenRectOf(moves[0]);
    const float r = round.size.width / 2 - 2, dy = score.getMidY() - round.getMidY();  // the picture's margin
    const float panelEdge = round.getMidX() + (std::abs(dy) < r ? std::sqrt(r * r - dy * dy) : 0.f);
    EXPECT_GE(score.getMinX(), panelEdge) << "the score runs onto the moves panel";
    EXPECT_LE(score.getMaxX(), screenRectOf(bar[0]).getMinX()) << "the score runs onto its bar";
    for (const auto& fault : textsOutOfTheirBoxes(play)) ADD_FAILURE() << fault;
}

// A boxed piece's counter stays readable: its badge and number draw over the box, not under it.
TEST_P(DialogFitTest, TheCounterOfABoxedPieceDrawsOverItsBox) {
    for (int state : {-1, -2, -3}) {
        SCOPED_TRACE(state);
        RefPtr<Candy> p(Candy::create(2, state));
        ASSERT_NE(p, nullptr);
        p->setNumber(2);
        const Node* box = p->getChildByTag(Candy::kBoxTag);
        ASSERT_NE(box, nullptr);
        QuadRecorder rec;
        rec.beginFrame(640, 960, 2, Color4F(0, 0, 0, 1));
        p->visit(rec, AffineTransform::IDENTITY, true);
        const float boxWidth = box->getBoundingBox().size.width;
        const Rect badge = screenRectOf(p->getNumberBadge());
        int lastBox = -1, firstCounter = -1;
        for (size_t i = 0; i < rec.quads.size(); ++i) {
            const Rect& q = rec.quads[i];
            if (q.size.width >= boxWidth * 0.8f) lastBox = static_cast<int>(i);  // the piece or its box
            else if (firstCounter < 0 && badge.containsPoint(Vec2(q.getMidX(), q.getMidY()))) firstCounter = static_cast<int>(i);
        }
        ASSERT_GE(lastBox, 0);
        ASSERT_GE(firstCounter, 0) << "the counter draws nothing";
        EXPECT_GT(firstCounter, lastBox) << "the box covers the counter";
    }
}

// With the banner's strip free (ads removed, or a host without banners) the buttons take the
// strip and their wooden bar goes with them: every button stands on the bar.
TEST_P(DialogFitTest, PlaySceneButtonsStandOnTheirBar) {
    GameData* data = GameData::getInstance();
    data->setCurrentLevel(5);
    struct Case {
        const char* what;
        bool adsRemoved, hostBanner;
    } cases[] = {{"banner shown", false, true}, {"ads removed", true, true}, {"no banner on this host", false, false}};
    for (const Case& c : cases) {
        data->setAdRemoved(c.adsRemoved);
        Settings::get().hostShowsBanner = c.hostBanner;
        GameScene* play = runPlayScene(3);
        ASSERT_NE(play, nullptr) << c.what;
        ASSERT_NE(play->spriteBottomBar, nullptr);
        const Rect bar = screenRectOf(play->spriteBottomBar.get());
        for (Node* n : play->layerBottom->getChildren()) {
            const Rect b = screenRectOf(n);
            EXPECT_TRUE(bar.containsPoint(Vec2(b.getMidX(), b.getMidY())))
                << c.what << ": button " << n->getTag() << " at y " << b.getMidY() << " is off its bar " << bar.getMinY() << ".."
                << bar.getMaxY();
        }
    }
    data->setAdRemoved(false);
    Settings::get().hostShowsBanner = true;
}

namespace {
std::string rectText(const Rect& r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.1f,%.1f %.1fx%.1f)", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return buf;
}
bool apart(const Rect& a, const Rect& b) {
    return a.getMaxX() <= b.getMinX() + 0.5f || b.getMaxX() <= a.getMinX() + 0.5f || a.getMaxY() <= b.getMinY() + 0.5f ||
           b.getMaxY() <= a.getMinY() + 0.5f;
}
bool within(const Rect& inner, const Rect& outer) {
    return inner.getMinX() >= outer.getMinX() - 0.5f && inner.getMaxX() <= outer.getMaxX() + 0.5f &&
           inner.getMinY() >= outer.getMinY() - 0.5f && inner.getMaxY() <= outer.getMaxY() + 0.5f;
}
// What the player reads on the play scene's bars: the bar pictures, moves, goals, score bar and
// the bottom row's buttons and texts.
std::vector<Item> barParts(GameScene* play) {
    std::vector<Item> out;
    for (const char* picture : {"images/top_bar.png", "images/bottom_bar.png", "images/moves_panel.png",
                                "images/target_panel.png", "images/progress_bg.png"})
        for (const Node* n : spritesShowing(play, picture)) out.push_back({picture, screenRectOf(n)});
    gather(play->layerBottom.get(), out);
    gather(play->layerTargetFruit.get(), out);
    if (play->movesLabel) out.push_back({"the moves", screenRectOf(play->movesLabel.get())});
    if (play->layerStars) out.push_back({"the score stars", screenRectOf(play->layerStars.get())});
    return out;
}
}  // namespace

// Every tutorial step shows what it talks about: its spotlight holds the prop (button and
// price) or the cells its hand names, and the panel covers neither the spotlight, the
// "Tap to continue" line nor what the bars show, with ads shown and removed.
TEST_P(DialogFitTest, EveryTutorialStepShowsWhatItNames) {
    GameData* data = GameData::getInstance();
    for (bool adsRemoved : {false, true}) {
        data->setAdRemoved(adsRemoved);
        for (int level = 1; level <= GuideLayer::kLastLevel; ++level) {
            if (GuideLayer::stepsForLevel(level).empty()) continue;
            // Levels with maps play their own board (its columns may be centred); the rest
            // only show texts and borrow level 1's.
            data->setCurrentLevel(level <= 540 ? level : 1);
            GameScene* play = runPlayScene(6);  // the intro banner, then the board
            ASSERT_NE(play, nullptr) << level;
            RefPtr<GuideLayer> guide(dynamic_cast<GuideLayer*>(play->guideLayer.get()));
            if (level > 540) {
                if (guide) guide->removeFromParent();
                const Vec2 corner = play->bottomLayer->getPosition() -
                                    Vec2(play->bottomLayer->getContentSize().width, play->bottomLayer->getContentSize().height) *
                                        (play->bottomLayer->getScale() / 2);
                guide = GuideLayer::create(level, play->bottomLayer->getScale(), corner, 40);
                play->addChild(guide.get(), 1000);
            }
            ASSERT_NE(guide, nullptr) << level;
            const Size screen = Director::getInstance().getVisibleSize();
            const float cell = 40 * play->bottomLayer->getScale();
            const std::vector<Item> bars = barParts(play);
            ASSERT_GE(bars.size(), 10u) << level;
            for (int index = 0; guide->isActive(); ++index, guide->next()) {
                const GuideStep& step = *guide->currentStep();
                const std::string where = "level " + std::to_string(level) + " step " + std::to_string(index + 1) +
                                          (adsRemoved ? " without ads" : "") + " at " +
                                          std::to_string(static_cast<int>(screen.height));
                const Rect panel = screenRectOf(guide->getPanel());
                const Rect spot = guide->spotRect();
                EXPECT_TRUE(within(panel, Rect(0, 0, screen.width, screen.height))) << where << ": the panel leaves the screen";
                for (const Item& part : bars)
                    EXPECT_TRUE(apart(panel, part.box))
                        << where << ": the panel " << rectText(panel) << " covers " << part.what << " " << rectText(part.box);
                if (step.spotMode != 0) {
                    EXPECT_TRUE(apart(panel, spot))
                        << where << ": the panel " << rectText(panel) << " covers the spotlight " << rectText(spot);
                }
                if (guide->getContinueNode()->isVisible()) {
                    for (Node* c : guide->getContinueNode()->getChildren())
                        EXPECT_TRUE(apart(panel, screenRectOf(c))) << where << ": the panel " << rectText(panel)
                                                                   << " covers \"Tap to continue\" " << rectText(screenRectOf(c));
                }
                if (step.handMode == 1) {
                    // The cell the hand starts on and, for a move, the one it slides to.
                    std::vector<Vec2> cells = {guide->xyToBoxPos(step.handX, step.handY)};
                    if (step.handMove == 1) cells.push_back(guide->xyToBoxPos(step.handX + 1, step.handY));
                    if (step.handMove == 2) cells.push_back(guide->xyToBoxPos(step.handX, step.handY + 1));
                    for (Vec2 c : cells)
                        EXPECT_TRUE(within(Rect(c.x, c.y, cell, cell), spot))
                            << where << ": a named cell is outside the spotlight";
                }
                if (step.handMode == 2) {
                    // The prop the step is about, the one centred in the spotlight: its button and price.
                    bool found = false;
                    for (int n = 1; n <= 3; ++n) {
                        Node* prop = play->layerBottom->getChildByTag(n);
                        Node* button = prop ? prop->getChildByTag(n) : nullptr;
                        if (!button) continue;
                        const Rect b = screenRectOf(button);
                        if (!spot.containsPoint(Vec2(b.getMidX(), b.getMidY()))) continue;
                        found = true;
                        // The finger's tip rests on the button's face, off its rounded corners.
                        Rect face = b;
                        face.origin += Vec2(4, 4);
                        face.size = Size(b.size.width - 8, b.size.height - 8);
                        EXPECT_TRUE(face.containsPoint(guide->getFingerTip()))
                            << where << ": the finger's tip (" << guide->getFingerTip().x << "," << guide->getFingerTip().y
                            << ") is off prop " << n << " " << rectText(b);
                        EXPECT_TRUE(within(screenRectOf(button), spot))
                            << where << ": the spotlight " << rectText(spot) << " cuts prop " << n << " "
                            << rectText(screenRectOf(button));
                        for (Node* part : prop->getChildren()) {
                            auto* price = dynamic_cast<Label*>(part);
                            if (!price || !price->isVisible()) continue;
                            for (Node* pill : price->getChildren())
                                EXPECT_TRUE(within(screenRectOf(pill), spot))
                                    << where << ": the spotlight cuts prop " << n << "'s price " << rectText(screenRectOf(pill));
                        }
                    }
                    EXPECT_TRUE(found) << where << ": no prop stands in the spotlight " << rectText(spot);
                }
            }
        }
    }
    data->setAdRemoved(false);
}

TEST_P(DialogFitTest, AResizeMidLevelLaysThePlaySceneAndItsTutorialOutAsIfMadeForTheNewSize) {
    const int to = std::get<0>(GetParam()) == 700 ? 480 : 700;
    auto playLevelOne = [] {
        GameData::getInstance()->setCurrentLevel(1);
        GameScene* play = runPlayScene(6);  // the intro banner, the board, the first step
        return play;
    };
    GameScene* play = playLevelOne();
    ASSERT_NE(play, nullptr);
    View::getInstance().setFrameSize(640, static_cast<float>(to) * 2);
    HeadlessPlatform::getInstance().frame();
    auto* guide = dynamic_cast<GuideLayer*>(play->guideLayer.get());
    ASSERT_NE(guide, nullptr);
    // The hand starts its demonstration again from the first cell it names, wherever that went;
    // as it moves on its own time, it is left out of the comparison below.
    const GuideStep step = *guide->currentStep();
    const Vec2 handAt = guide->xyToBoxPos(step.handX, step.handY) + Vec2(0, 20 * play->bottomLayer->getScale());
    EXPECT_NEAR(guide->getHand()->getPositionX(), handAt.x, 1);  // one frame into its slide
    EXPECT_NEAR(guide->getHand()->getPositionY(), handAt.y, 1);
    guide->getHand()->setVisible(false);
    const std::vector<std::string> resized = screenLooks(play->getParent());

    // What the dim darkens and the spotlight tile the whole new screen.
    ASSERT_NE(guide->getDim(), nullptr);
    const Rect screenRect(0, 0, 320, static_cast<float>(to));
    double area = guide->spotRect().size.width * guide->spotRect().size.height;
    for (const Rect& piece : guide->getDim()->getPieces()) {
        const Rect r = guide->getDim()->getNodeToWorldTransform().applyRect(piece);
        EXPECT_TRUE(within(r, screenRect)) << rectText(r);
        EXPECT_TRUE(apart(r, guide->spotRect())) << rectText(r);
        area += static_cast<double>(r.size.width) * r.size.height;
    }
    EXPECT_NEAR(area, 320.0 * to, 1) << "the dim covers the whole new screen but the spotlight";
    // The spotlight stays on its cells, wherever the board went.
    const float s = play->bottomLayer->getScale();
    const Vec2 cell = play->bottomLayer->convertToWorldSpace(GameScene::xyToBoxPos(2, 3) - Vec2(20, 20));
    EXPECT_NEAR(guide->spotRect().getMinX(), cell.x, 0.01);
    EXPECT_NEAR(guide->spotRect().getMinY(), cell.y, 0.01);
    EXPECT_NEAR(guide->spotRect().size.height, 3 * 40 * s, 0.01);

    boot(to);
    GameScene* fresh = playLevelOne();
    ASSERT_NE(fresh, nullptr);
    HeadlessPlatform::getInstance().frame();
    if (auto* g = dynamic_cast<GuideLayer*>(fresh->guideLayer.get())) g->getHand()->setVisible(false);
    EXPECT_EQ(firstDifference(resized, screenLooks(fresh->getParent())), "") << "resized | made for the size";
}

// A banner flying when the window changes shape flies on as if the level had been started at
// the new size: into the new screen's middle and out past its top edge.
TEST_P(DialogFitTest, ABannerFlyingThroughAResizeKeepsToTheNewScreen) {
    const int from = std::get<0>(GetParam()), to = from == 700 ? 480 : 700;
    struct Case {
        const char* what;
        int level;
        double settle;  // how long the level runs before the banner starts
        std::function<void(GameScene*)> start;
        std::vector<double> samples;  // seconds after the resize
    } cases[] = {
        {"the goals banner", 5, 0, [](GameScene*) {}, {0.15, 0.75, 2.9, 3.15}},
        {"the win banner", 5, 6, [](GameScene* play) { play->showFinishBar(true); }, {0.15, 0.75, 1.5, 1.65}},
        {"the fail banner", 5, 6, [](GameScene* play) { play->showFinishBar(false); }, {0.15, 1.6}},
    };
    for (const Case& c : cases) {
        auto flight = [&](bool resize) {
            boot(resize ? from : to);
            GameData::getInstance()->setCurrentLevel(c.level);
            GameScene* play = runPlayScene(c.settle);
            std::vector<std::string> seen;
            if (!play) return seen;
            c.start(play);
            HeadlessPlatform::getInstance().advance(0.75);  // half-way into the flight in
            if (resize) View::getInstance().setFrameSize(640, static_cast<float>(to) * 2);
            double at = 0;
            for (double t : c.samples) {
                HeadlessPlatform::getInstance().advance(t - at);
                at = t;
                for (Node* n : play->bannerLayer->getChildren())
                    seen.push_back(std::to_string(t) + " " + rectText(screenRectOf(n)));
            }
            return seen;
        };
        const std::vector<std::string> resized = flight(true), made = flight(false);
        ASSERT_FALSE(made.empty()) << c.what;
        EXPECT_EQ(resized, made) << c.what << ": resized from " << from << " to " << to;
    }
}

INSTANTIATE_TEST_SUITE_P(HeightsAndLanguages, DialogFitTest,
                         ::testing::Combine(::testing::Values(480, 568, 700), ::testing::Bool()));
