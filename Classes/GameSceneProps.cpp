// The play layout's prop buttons and the start of a level.
#include <algorithm>
#include <cstdio>

#include "Analytics.h"
#include "DialogStyle.h"
#include "GameBackLayer.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "GameScene.h"
#include "GameSceneEffects.h"
#include "GetCoinsLayout.h"
#include "GuideLayer.h"
#include "NoCoinsLayout.h"
#include "PauseLayer.h"
#include "app/Director.h"

using namespace engine;

namespace {
// Runs a level's surroundings: prop prices and purchases, the opening animation, input listeners,
// the guide and the ways out. onEnter registers the listeners and plays the intro once, whose last
// step calls onShowIn to open input, and onExit undoes the registrations. Button clicks go through
// onButtonClicked, which charges first and then either arms a prop or shuffles. Prices are
// recomputed after clicks, and the guide decides whether they are shown and charged as free.
std::string numberText(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", n);
    return buf;
}

// Indexed by button tag, with slot 0 unused by the props: tag 1 opens at level 6, tag 2 at 10 and
// tag 3 at 17.
constexpr int kPropUnlockLevel[4] = {0, 6, 10, 17};
}  // namespace

// An owned boost makes its prop free until it is used once in the level; then the canUse flag is
// off and the next refresh shows the normal price. Prices are set even when there is no bottom
// layer to display them.
void GameScene::updatePropButtonsCoins() {
    GameData* data = GameData::getInstance();
    hammerPrice = (data->isBoostHave(2) && canUseBoostShovel) ? 0 : 10;
    shufflePrice = (data->isBoostHave(3) && canUseBoostShuffle) ? 0 : 10;
    waterPrice = (data->isBoostHave(4) && canUseBoostWatering) ? 0 : 20;
    if (!layerBottom) return;
    const int prices[4] = {0, hammerPrice, shufflePrice, waterPrice};
    for (int n = 1; n <= 3; ++n) {
        Node* panel = layerBottom->getChildByTag(n);
        if (auto* label = panel ? dynamic_cast<Label*>(panel->getChildByTag(11)) : nullptr)
            label->setString(numberText(prices[n]));
    }
    updateFreePropTags();
}

bool GameScene::arePropsFreeForTutorial() const {
    auto* guide = dynamic_cast<GuideLayer*>(guideLayer.get());
    return guide && guide->hasGuide();
}

// Can be called repeatedly: the word is created the first time it is needed and afterwards only
// shown or hidden.
void GameScene::updateFreePropTags() {
    if (!layerBottom) return;
    const bool free = arePropsFreeForTutorial();
    for (int n = 1; n <= 3; ++n) {
        Node* panel = layerBottom->getChildByTag(n);
        Node* price = panel ? panel->getChildByTag(11) : nullptr;
        if (!price) continue;
        const bool unlocked = level >= kPropUnlockLevel[n];
        Node* tag = panel->getChildByTag(kTagFreeProp);
        if (free && unlocked && !tag) {
            // The price's own pill and place, the word in green.
            Label* word = Label::createWithSystemFont(localizedText("prop_free"), "Arial", 11);
            if (!word) continue;
            word->setColor(Color3B(178, 255, 89));
            word->setFitWidth(36);
            word->setPosition(price->getPosition());
            word->setAnchorPoint(price->getAnchorPoint());
            for (Node* c : price->getChildren()) {
                auto* pill = dynamic_cast<Sprite*>(c);
                // Copies the first sprite found under the price, so both labels share the same
                // background; without one the word stands alone.
                Sprite* copy = pill && pill->getSpriteFrame() ? Sprite::createWithSpriteFrame(pill->getSpriteFrame()) : nullptr;
                if (!copy) continue;
                copy->setScale(pill->getScale());
                copy->setPosition(Vec2(word->getContentSize().width / 2, word->getContentSize().height / 2));
                word->addChild(copy, pill->getLocalZOrder());
                break;
            }
            panel->addChild(word, price->getLocalZOrder() + 1, kTagFreeProp);
            tag = word;
        }
        if (tag) tag->setVisible(free && unlocked);
        // The price stays what it is, out of sight while the word stands over it.
        price->setVisible(unlocked && !(free && tag));
    }
}

void GameScene::showPropButtonLock(int n) {
    Node* panel = layerBottom ? layerBottom->getChildByTag(n) : nullptr;
    if (!panel) return;
    if (auto* icon = dynamic_cast<Sprite*>(panel->getChildByTag(0))) {
        // A frame already in the cache is preferred; otherwise the image is loaded as a texture of
        // its own.
        if (SpriteFrameCache::getInstance().getSpriteFrameByName("images/lock.png")) icon->setSpriteFrame("images/lock.png");
        else icon->setTexture("images/lock.png");
    }
    if (Node* price = panel->getChildByTag(11)) price->setVisible(false);
}

void GameScene::updatePropButtonEnable(int n, bool enabled) {
    Node* panel = layerBottom ? layerBottom->getChildByTag(n) : nullptr;
    // The panel and the button inside it carry the same tag, hence the two lookups with n.
    if (auto* button = panel ? dynamic_cast<ControlButton*>(panel->getChildByTag(n)) : nullptr) button->setEnabled(enabled);
}

void GameScene::updateCoins() {
    if (lbCoins) lbCoins->setString(numberText(GameData::getInstance()->getCoinsCount()));
}

// Tag 0 opens the pause dialog, 4 the coin store, and 1 to 3 are props. Nothing reacts before the
// intro has ended or after the level is finished.
void GameScene::onButtonClicked(Ref* sender, ControlButton::EventType) {
    if (!isInputReady || isFinished) return;
    playClickSound();
    int tag = senderTag(sender);
    if (tag == 0) {
        if (PauseLayer* pause = PauseLayer::getLayer()) BaseLayer::showDialog(this, pause);
    } else if (tag == 4) {
        if (GetCoinsLayout* store = GetCoinsLayout::getLayer()) BaseLayer::showDialog(this, store);
        logUmengEvent("click_prop", {{"type", "coins"}});
    }
    if (tag >= 1 && tag <= 3 && canHandleUserGameEvent() && level >= kPropUnlockLevel[tag]) {
        static const char* items[4] = {"", "hammer", "shuffle", "fruit"};
        int price = tag == 1 ? hammerPrice : tag == 2 ? shufflePrice : waterPrice;
        // Overrides the stored price for this purchase only; the members keep the normal values.
        if (arePropsFreeForTutorial()) price = 0;
        GameData* data = GameData::getInstance();
        if (data->getCoinsCount() < price) {
            if (NoCoinsLayout* prompt = NoCoinsLayout::getLayer()) BaseLayer::showDialog(this, prompt);
        } else {
            // Removes shades left from a prop armed earlier, so switching from one to the other
            // does not stack two layers.
            if (effectLayer) effectLayer->removeAllChildren();
            // Uses up the boost before the prices are refreshed below, which is what brings the
            // price back from 0.
            if (tag == 1) canUseBoostShovel = false;
            if (tag == 2) canUseBoostShuffle = false;
            if (tag == 3) canUseBoostWatering = false;
            data->addCoinsCount(-price);
            TDCCItem::onPurchase(items[tag], 1, price);
            if (tag == 1 || tag == 3) {
                activeProp = tag == 1 ? 1 : 2;
                updatePropButtonEnable(tag, false);
                // Only one of the two aimed props is armed at a time, so the other button becomes
                // available again.
                updatePropButtonEnable(tag == 1 ? 3 : 1, true);
                // Packs three counters into one number, two decimal digits each: two hammers, one
                // fruit and one shuffle give 10102.
                propsUsed += tag == 1 ? 1 : 100;
                for (int x = 0; x < kCols; ++x)
                    for (int y = 0; y < kRows; ++y) {
                        Candy* c = candyAt(x, y);
                        if (!c) continue;
                        // Shades the pieces the armed prop is not meant for: the hammer needs a
                        // matchable piece, the fruit a basic one.
                        bool dim = tag == 1 ? !c->isCanMatchType() : !c->isBasicType();
                        if (!dim) continue;
                        auto* shade = LayerColor::create(Color4B(0, 0, 0, 180), 40, 40);
                        // A colour layer is placed by its lower left corner, so half of its 40
                        // units is taken off to centre it on the cell.
                        shade->setPosition(xyToBoxPos(x, y) - Vec2(20, 20));
                        effectLayer->addChild(shade);
                    }
            } else {
                shuffleCandys();
                propsUsed += 10000;
                TDCCItem::onUse("shuffle", 1);
                playEffect("sounds/prop_shuffle.wav");
            }
        }
        updateCoins();
        logUmengEvent("click_prop", {{"type", items[tag]}});
    }
    updatePropButtonsCoins();
    setIsPoping(false);
}

void GameScene::onEnter() {
    Layer::onEnter();
    if (!setupDone_) {
        leaveLevel();
        return;
    }
    // The null checks let onEnter run again after onExit without registering twice. The callbacks
    // capture this, which is why onExit has to remove them.
    if (!touchListener_) {
        touchListener_ = EventListenerTouchOneByOne::create();
        touchListener_->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
        touchListener_->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
        touchListener_->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
        touchListener_->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
        EventDispatcher::getInstance().addEventListenerWithFixedPriority(touchListener_.get(), 1);
    }
    if (!keyListener_) {
        keyListener_ = EventListenerKeyboard::create();
        keyListener_->onKeyReleased = [this](KeyCode code, Event* e) { onKeyReleased(code, e); };
        EventDispatcher::getInstance().addEventListenerWithSceneGraphPriority(keyListener_.get(), this);
    }
    // The coin label follows the balance while the level is shown, whatever changed it (a
    // purchase, a reward, the host from its own thread): told by GameData, not polled.
    if (!coinWatch_) coinWatch_ = GameData::getInstance()->watchCoins([this] { updateCoins(); });
    if (isInputReady) return;  // back on the stage after a dialog: the level is already running
    playMusic("sounds/bg2.mp3", true);

    for (Node* n : {bottomLayer.get(), static_cast<Node*>(clipNode.get())}) {
        if (!n) continue;
        // The final position is read before the node is moved aside, since it is the target of the
        // slide.
        float home = n->getPositionX();
        n->setPositionX(320);
        n->runAction(EaseBackOut::create(MoveTo::create(0.5f, Vec2(home, n->getPositionY()))));
    }

    Size screen = Director::getInstance().getVisibleSize();
    Sprite* banner = Sprite::create("images/bg_guide.png");
    // An empty sprite stands in for a missing image, because the banner's action is what later
    // calls onShowIn and opens input.
    if (!banner) banner = Sprite::create();
    Size bs = banner->getContentSize();
    const ScreenFlight::Point above = aboveTheScreen(bs.height / 2);
    banner->setPosition(above(screen));
    banner->setPlacement({Vec2(0.5f, 0.5f), Vec2::ZERO});
    bannerLayer->addChild(banner);
    if (Label* title = Label::createWithBMFont("font/banner.fnt", localizedText("game_target_title"))) {
        title->setAnchorPoint(Vec2(0.5f, 0.5f));
        title->setPosition(Vec2(bs.width / 2, bs.height - 20));
        banner->addChild(title);
    }
    int targets = static_cast<int>(targetSlots.size());
    Node* row = Node::create();
    row->setContentSize(Size(60.0f * targets, 60));
    // Centres the row: with three targets it starts 60 left of the middle, and the icons at 0, 60
    // and 120 fall evenly around it.
    row->setPosition(Vec2(bs.width / 2 - 30.0f * (targets - 1), bs.height / 2));
    banner->addChild(row);
    for (int i = 0; i < targets; ++i) {
        int type = targetSlots[static_cast<size_t>(i)]->type;
        if (Candy* piece = Candy::create(type, type == 35 ? 3 : 0)) {
            piece->setPosition(Vec2(60.0f * i, 0));
            row->addChild(piece);
        }
        if (Label* goal = Label::createWithSystemFont(numberText(targetSlots[static_cast<size_t>(i)]->goal), "Arial", 12)) {
            goal->setAnchorPoint(Vec2(0.5f, 0.5f));
            goal->setColor(Color3B(104, 32, 15));
            goal->setPosition(Vec2(60.0f * i, -30));
            row->addChild(goal);
        }
    }
    WeakPtr<Sprite> wb(banner);
    // Takes 4 seconds in all: 0.5 waiting, 0.5 in, 2.5 on display and 0.5 out. Input stays closed
    // until then.
    banner->runAction(
        Sequence::create(DelayTime::create(0.5f), EaseBackOut::create(ScreenFlight::create(0.5f, above, screenMiddle())),
                         DelayTime::create(2.5f), EaseBackIn::create(ScreenFlight::create(0.5f, screenMiddle(), above)),
                         CallFunc::create([this, wb] { onShowIn(wb.get()); })));

    Sprite* rabbit = Sprite::create("images/icon_rabbit_guide.png");
    if (rabbit) {
        rabbit->setAnchorPoint(Vec2(0, 0));
        Vec2 hidden(-10 - rabbit->getContentSize().width, 100);
        rabbit->setPosition(hidden);
        bannerLayer->addChild(rabbit);
        // Ends after 3.5 seconds, half a second before the banner, and removes itself because
        // nothing else keeps track of it.
        rabbit->runAction(Sequence::create(DelayTime::create(1.0f), EaseIn::create(MoveTo::create(0.5f, Vec2(10, 100)), 2),
                                           DelayTime::create(1.5f), EaseIn::create(MoveTo::create(0.5f, hidden), 2),
                                           RemoveSelf::create()));
    }
}

void GameScene::onExit() {
    // The watch captures this, so it must end with the stage. Zero marks it as absent, and onEnter
    // then starts a new one.
    if (coinWatch_) GameData::getInstance()->unwatchCoins(coinWatch_);
    coinWatch_ = 0;
    if (touchListener_) {
        EventDispatcher::getInstance().removeEventListener(touchListener_.get());
        touchListener_ = nullptr;
    }
    if (keyListener_) {
        EventDispatcher::getInstance().removeEventListener(keyListener_.get());
        keyListener_ = nullptr;
    }
    Layer::onExit();
}

void GameScene::onShowIn(Node* banner) {
    if (banner) banner->removeFromParent();
    // The search runs before input opens, so a board with no swap is already marked busy when the
    // first touch can arrive.
    findSolutionRetry();
    isInputReady = true;
    if (level < 1006 && GameData::getInstance()->getGuideLevel() < level) showGuideLayer(level);
}

void GameScene::showGuideLayer(int n) {
    if (guideLayer) guideLayer->removeFromParent();
    guideLayer = nullptr;
    float s = bottomLayer ? bottomLayer->getScale() : 1.0f;
    Vec2 corner;
    if (bottomLayer) {
        Size size = bottomLayer->getContentSize();
        // The layer is placed by its centre, so half its scaled size is subtracted to get the
        // lower left corner the guide measures from.
        corner = bottomLayer->getPosition() - Vec2(size.width * s / 2, size.height * s / 2);
    }
    GuideLayer* guide = GuideLayer::create(n, s, corner, kCellSize);
    if (!guide) return;
    guide->setPlayScreen(guideScreen());
    addChild(guide, BaseLayer::kTutorialZOrder);
    guideLayer = guide;
    // Must follow the assignment of guideLayer, which is where the free-prop test looks.
    updateFreePropTags();
}

void GameScene::followBannerStrip() {
    const bool free = isBannerStripFree();
    // The shift below is relative, so it may run only when the strip changes hands; repeated calls
    // would otherwise move the bar 55 units each time.
    if (free == stripTaken_) return;
    stripTaken_ = free;
    // The buttons take the banner's strip, and their bar goes with them.
    const float dy = free ? -55.0f : 55.0f;
    if (layerBottom) layerBottom->setPositionY(layerBottom->getPositionY() + dy);
    if (spriteBottomBar) spriteBottomBar->setPositionY(spriteBottomBar->getPositionY() + dy);
    // The guide holds measurements of the old layout and needs new ones after the buttons have
    // moved.
    if (auto* guide = dynamic_cast<GuideLayer*>(guideLayer.get())) guide->setPlayScreen(guideScreen());
}

// Measures the free band between the lower and upper controls and the visible buttons' rectangles,
// all in world coordinates. low rises to the highest edge below, high sinks to the lowest edge
// above.
GuideLayer::PlayScreen GameScene::guideScreen() const {
    const Size screen = Director::getInstance().getVisibleSize();
    float low = 0, high = screen.height;
    // A bounding box is relative to the parent, so the parent's transform is applied. The node
    // must have a parent, which the callers check for the bars.
    auto onScreen = [](const Node* n) { return n->getParent()->getNodeToWorldTransform().applyRect(n->getBoundingBox()); };
    GuideLayer::PlayScreen out;
    if (spriteBottomBar && spriteBottomBar->getParent()) low = std::max(low, onScreen(spriteBottomBar.get()).getMaxY());
    if (layerBottom)
        for (Node* c : layerBottom->getChildren()) {
            // Hidden controls neither narrow the band nor offer a button to point at.
            if (!c->isVisible()) continue;
            low = std::max(low, onScreen(c).getMaxY());
            // A prop is a node holding its button.
            if (dynamic_cast<ControlButton*>(c)) out.buttons.push_back(onScreen(c));
            for (Node* part : c->getChildren())
                if (part->isVisible() && dynamic_cast<ControlButton*>(part)) out.buttons.push_back(onScreen(part));
        }
    if (spriteTopBar && spriteTopBar->getParent()) high = std::min(high, onScreen(spriteTopBar.get()).getMinY());
    // The score bar and its stars hang below the top bar.
    if (layerStars && layerStars->getParent()) high = std::min(high, onScreen(layerStars.get()).getMinY());
    if (scoreBar && scoreBar->getParent()) high = std::min(high, onScreen(scoreBar.get()).getMinY());
    out.low = low;
    out.high = high;
    return out;
}

void GameScene::onKeyReleased(KeyCode code, Event*) {
    if (code != KeyCode::BACK) return;
    if (PauseLayer* pause = PauseLayer::getLayer()) BaseLayer::showDialog(this, pause);
}

// The order of the tests matters: a failed setup leaves at once, a decided level keeps its
// outcome, and only a started, undecided one is reported as failed and asks through the quit
// dialog.
void GameScene::onBack() {
    if (!setupDone_) {
        leaveLevel();
        return;
    }
    // Once every target is collected the level is won; once it is over it stays as it ended.
    if (isFinished || isTargetFinished()) {
        leaveDecidedLevel();
        return;
    }
    if (isLevelStarted) {
        char name[32];
        // The stage's own id is preferred to the level number. The failure is reported under two
        // names, for example level12 and mission12.
        int id = stageInfo ? stageInfo->stageid : level;
        std::snprintf(name, sizeof name, "level%d", id);
        TDCCMission::onFailed(name, "quit");
        std::snprintf(name, sizeof name, "mission%d", id);
        TDCCMission::onFailed(name, "quit");
        if (GameBackLayer* quit = GameBackLayer::getLayer(GameBackLayer::kModeQuit, getLevelState()))
            BaseLayer::showDialog(this, quit);
        return;
    }
    leaveLevel();  // the screen the level was opened from: the map, in the game
}
