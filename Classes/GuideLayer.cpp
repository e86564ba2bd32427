/*
 * Drives the tutorial overlay from a table of step texts keyed by level number. init builds the
 * nodes and calls next, which parses one text, shifts it for the banner strip and hands it to
 * showStep; that places the hand or the tap prompt, stores the step, rebuilds the dim and lays out
 * the panel. onTouchBegan advances the tutorial, claims a touch, or lets it through the spotlight.
 * New board geometry or bars redraw the stored step, so step_ and stripFree_ must change together.
 */
#include "GuideLayer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "GameData.h"
#include "GameHelpers.h"
#include "GameScene.h"
#include "action/Action.h"
#include "app/Director.h"
#include "io/FileUtils.h"
#include "scene/SpriteFrame.h"

using namespace engine;

namespace {
constexpr float kPanelWidth = 280;
constexpr float kLabelWidth = 240;
// Keeps the hand, panel and tap prompt above the dim, which showStep adds again at the default
// order for each step.
constexpr int kZTop = 10;

// Hand mode 0 and spot mode 0: the panel sits in the middle of the screen and a tap anywhere moves
// on.
std::string infoStep(int textId) { return "0,0,0,0,0,0,0,0,0," + std::to_string(textId) + ",0"; }

// Level number -> its steps.
const std::map<int, std::vector<std::string>>& stepTable() {
    static const std::map<int, std::vector<std::string>> table = [] {
        std::map<int, std::vector<std::string>> t = {
            {1, {"1,2,4,1,1,2,3,2,3,1,0", "1,4,1,2,1,3,1,3,2,2,0", "0,0,0,0,0,0,0,0,0,3,0"}},
            {2, {"1,6,5,1,1,6,3,2,4,4,1"}},
            {3, {"1,3,3,1,1,1,2,4,3,5,0"}},
            {4, {"1,3,1,2,1,1,1,5,2,6,0"}},
            {6, {"2,120,60,3,2,70,60,50,50,20,0", "1,2,2,3,1,2,2,1,1,21,0"}},
            {8, {"0,0,0,0,0,0,0,0,0,7,0"}},
            {10, {"2,190,60,3,2,140,60,50,50,22,0"}},
            {14, {"0,0,0,0,0,0,0,0,0,8,0"}},
            {17, {"2,250,60,3,2,200,60,50,50,23,0", "1,2,2,3,1,2,2,1,1,24,0"}},
            {22, {"0,0,0,0,0,0,0,0,0,9,0"}},
        };
        for (int level : {18, 30, 48, 68}) t[level] = {infoStep(17)};
        const std::array<std::pair<int, int>, 21> info = {
            {{41, 10},  {81, 11},  {92, 12},  {101, 13}, {121, 14},    {161, 15},    {181, 16},
             {221, 18}, {241, 19}, {261, 25}, {281, 26}, {301, 27},    {321, 28},    {361, 29},
             {401, 30}, {441, 31}, {461, 32}, {481, 33}, {1001, 1001}, {1002, 1002}, {1003, 1003}}};
        for (auto [level, text] : info) t[level] = {infoStep(text)};
        return t;
    }();
    return table;
}

// Tries the frame cache first, then a file, and falls back to an empty sprite so that callers can
// position the result even without the picture.
Sprite* spriteFromFrameOrFile(const std::string& name) {
    if (SpriteFrameCache::getInstance().getSpriteFrameByName(name)) return Sprite::createWithSpriteFrameName(name);
    if (Sprite* s = Sprite::create(name)) return s;
    return Sprite::create();
}
}  // namespace

// Fills the fields in the order of the list below. "1,3" gives handMode 1 and handX 3 and leaves
// the rest at 0; numbers after the eleventh are ignored.
GuideStep GuideStep::parse(const std::string& text) {
    GuideStep s;
    int* fields[11] = {&s.handMode, &s.handX,     &s.handY,      &s.handMove, &s.spotMode,  &s.spotX,
                       &s.spotY,    &s.spotWidth, &s.spotHeight, &s.textId,   &s.panelPlace};
    size_t at = 0;
    for (int* f : fields) {
        // A trailing comma leaves at equal to the size, which substr still accepts; the empty item
        // then reads as 0.
        if (at > text.size()) break;
        size_t comma = text.find(',', at);
        std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        *f = std::atoi(item.c_str());
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return s;
}

// The reference points into static data, so it stays valid after the call, also for a level
// without steps.
const std::vector<std::string>& GuideLayer::stepsForLevel(int level) {
    static const std::vector<std::string> none;
    auto it = stepTable().find(level);
    return it == stepTable().end() ? none : it->second;
}

GuideLayer* GuideLayer::create(int level, float scale, Vec2 origin, float cellSize) {
    auto* layer = new GuideLayer();
    if (!layer->init(level, scale, origin, cellSize)) {
        layer->release();
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

bool GuideLayer::init(int level, float scale, Vec2 origin, float cellSize) {
    if (!Layer::init()) return false;
    // Kept zero-based; the lookups add 1 again to get the level number.
    row_ = level - 1;
    scale_ = scale;
    origin_ = origin;
    cellSize_ = cellSize;
    Size screen = Director::getInstance().getVisibleSize();

    listener_ = EventListenerTouchOneByOne::create();
    listener_->setSwallowTouches(true);
    listener_->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    EventDispatcher::getInstance().addEventListenerWithSceneGraphPriority(listener_.get(), this);

    dim_ = LayerShade::create(200);
    addChild(dim_.get());

    hand_ = spriteFromFrameOrFile("images/hand.png");
    // Anchored at the top-left corner because the fingertip offsets are measured from there.
    hand_->setAnchorPoint(Vec2(0, 1));
    hand_->setVisible(false);
    addChild(hand_.get(), kZTop);

    // The frame's inner rectangle (19, 19, 252 x 59) leaves 19 points on every side.
    SpriteFrame* frame = SpriteFrameCache::getInstance().getSpriteFrameByName("images/bg_guide_small.png");
    Scale9Sprite* nine = frame ? Scale9Sprite::createWithSpriteFrame(frame, Rect(19, 19, 19, 19))
                               : Scale9Sprite::create("images/bg_guide_small.png");
    if (nine) nine->setCapInsets(Rect(19, 19, 19, 19));
    panel_ = nine ? static_cast<Node*>(nine) : Node::create();
    panel_->setAnchorPoint(Vec2(0.5f, 0.5f));
    addChild(panel_.get(), kZTop);
    text_ = Label::createWithSystemFont("", "Arial", 14, Size::ZERO, TextHAlignment::LEFT, TextVAlignment::TOP);
    text_->setTextColor(Color4B(104, 32, 15, 255));
    panel_->addChild(text_.get());
    picture_ = Sprite::create();
    panel_->addChild(picture_.get());

    // Only carries the prompt's label as a child; clearPanelY measures the children, not this
    // sprite.
    continue_ = spriteFromFrameOrFile("transparent.png");
    continue_->setPosition(Vec2(screen.width / 2, 150));
    if (Label* tap = Label::createWithSystemFont(localizedText("guide_continue"), "Arial", 14)) {
        tap->setAnchorPoint(Vec2(0.5f, 0.5f));
        Size cs = continue_->getContentSize();
        tap->setPosition(Vec2(cs.width / 2, cs.height / 2));
        continue_->addChild(tap);
    }
    continue_->setVisible(false);
    addChild(continue_.get(), kZTop);

    // Must come last: showing a step uses row_, the geometry and every node made above. For a
    // level without steps this hides the layer and switches its listener off at once.
    next();
    return true;
}

void GuideLayer::onExit() {
    // The listener's callback captures this, so it must not outlive the layer's time on stage.
    if (listener_) EventDispatcher::getInstance().removeEventListener(listener_.get());
    listener_ = nullptr;
    Layer::onExit();
}

bool GuideLayer::hasGuide() const { return !stepsForLevel(row_ + 1).empty(); }

void GuideLayer::hide() { setVisible(false); }

Vec2 GuideLayer::xyToBoxPos(int x, int y) const {
    // Takes half a cell off the board position to get from centre to corner, then scales and
    // shifts it. With cell size 40, scale 0.5 and origin (10, 20), a board position of (60, 100)
    // becomes (40, 80), then (30, 60).
    Vec2 board = GameScene::xyToBoxPos(x, y) - Vec2(cellSize_ / 2, cellSize_ / 2);
    return Vec2(board.x * scale_, board.y * scale_) + origin_;
}

Rect GuideLayer::spotRect() const {
    if (!step_) return Rect();
    const GuideStep& s = *step_;
    if (s.spotMode == 1) {
        // The far corner is the lower-left corner of the cell just past the area. Level 1's first
        // step has 2,3,2,3: from cell (2, 3) to the corner of (4, 6), so columns 2 to 3 and rows 3
        // to 5.
        Vec2 a = xyToBoxPos(s.spotX, s.spotY), b = xyToBoxPos(s.spotX + s.spotWidth, s.spotY + s.spotHeight);
        return Rect(a.x, a.y, b.x - a.x, b.y - a.y);
    }
    if (s.spotMode == 2)
        return Rect(static_cast<float>(s.spotX), static_cast<float>(s.spotY), static_cast<float>(s.spotWidth),
                    static_cast<float>(s.spotHeight));
    return Rect();
}

std::optional<GuideStep> GuideLayer::next() {
    const std::vector<std::string>& steps = stepsForLevel(row_ + 1);
    if (index_ >= kMaxSteps || index_ >= static_cast<int>(steps.size())) {
        hide();
        if (listener_) listener_->setEnabled(false);
        // step_ still holds the last step after the end, so this flag is what stops the setters
        // from drawing it again.
        active_ = false;
        return std::nullopt;
    }
    setVisible(true);
    GuideStep s = GuideStep::parse(steps[static_cast<size_t>(index_)]);
    // Freshly parsed points are those for a shown banner. Without this reset, a flag left true by
    // the step before would make followStrip skip the shift.
    stripFree_ = false;
    followStrip(s);
    showStep(s);
    ++index_;
    return s;
}

void GuideLayer::setBoardGeometry(float scale, Vec2 origin) {
    scale_ = scale;
    origin_ = origin;
    // The step on show is drawn again where the board now is.
    if (!step_ || !active_) return;
    const GuideStep shown = *step_;
    showStep(shown);
}

void GuideLayer::followStrip(GuideStep& s) {
    const bool free = isBannerStripFree();
    // Shifts only on a change, so repeated calls don't add up. Level 6's first step has its hand
    // at height 60: a freed strip moves it to 10, a strip taken again moves it back to 60.
    if (free == stripFree_) return;
    // Without the banner ad the bottom bar sits 50 points lower.
    const int dy = free ? -50 : 50;
    // Only screen points move here; board cells follow the scale and origin instead.
    if (s.handMode == 2) s.handY += dy;
    if (s.spotMode == 2) s.spotY += dy;
    stripFree_ = free;
}

void GuideLayer::setPlayScreen(const PlayScreen& screen) {
    // Stored even when no step is active. The first step is shown from init, before this can be
    // called, and so starts with the table's placement.
    play_ = screen;
    if (!step_ || !active_) return;
    // The bars may have moved because the strip was freed or taken: the step's screen points go with them.
    GuideStep shown = *step_;
    followStrip(shown);
    showStep(shown);
}

Vec2 GuideLayer::getFingerTip() const {
    // The offset counts down from the picture's top while screen heights go up, hence the minus.
    // At scale 1 a hand at (100, 200) has its tip at (106.5, 191).
    return hand_->getPosition() + Vec2(kFingerTipX * hand_->getScaleX(), -kFingerTipY * hand_->getScaleY());
}

void GuideLayer::showStep(const GuideStep& s) {
    // The animations repeat forever, so those of the step before must be stopped or they would run
    // on beside the new ones.
    hand_->stopAllActions();
    continue_->stopAllActions();

    if (s.handMode == 0) {
        hand_->setVisible(false);
        continue_->setVisible(true);
        continue_->setOpacity(255);
        continue_->runAction(RepeatForever::create(Sequence::create(FadeIn::create(0.5f), FadeOut::create(0.5f))));
    } else {
        // Raises the hand from the cell's bottom edge to mid-height. With a 40-point cell at scale
        // 1 and its corner at (0, 0), the hand stands at (0, 20) and its tip at (6.5, 11), inside
        // the cell.
        const float lift = cellSize_ * scale_ / 2;
        Vec2 start = s.handMode == 1 ? xyToBoxPos(s.handX, s.handY) + Vec2(0, lift) : screenHandPoint(s);
        // Any handMove other than 1 or 2 leaves target equal to start, so the hand stays in place.
        Vec2 target = start;
        if (s.handMove == 1) target = xyToBoxPos(s.handX + 1, s.handY) + Vec2(0, lift);
        else if (s.handMove == 2) target = xyToBoxPos(s.handX, s.handY + 1) + Vec2(0, lift);
        hand_->setPosition(start);
        hand_->setVisible(true);
        continue_->setVisible(false);
        hand_->runAction(RepeatForever::create(
            Sequence::create(MoveTo::create(1, target), DelayTime::create(1), MoveTo::create(1, start), DelayTime::create(1))));
    }

    // Set before the dim and the panel are made: spotRect, used for both, reads step_ and not the
    // argument.
    step_ = s;
    // The dim darkens what is drawn under it rather than covering the screen again (a shade);
    // the spotlight is its hole.
    if (dim_) dim_->removeFromParent();
    Size screen = Director::getInstance().getVisibleSize();
    dim_ = LayerShade::create(200, screen.width, screen.height);
    Rect spot = spotRect();
    if ((s.spotMode == 1 || s.spotMode == 2) && spot.size.width > 0 && spot.size.height > 0) dim_->setHoles({spot});
    addChild(dim_.get());

    // Needs the prompt's visibility set above, since a visible prompt takes room from the panel.
    layoutPanel(s);
}

void GuideLayer::layoutPanel(const GuideStep& s) {
    char key[32], file[48];
    std::snprintf(key, sizeof key, "guide_%d", s.textId);
    std::snprintf(file, sizeof file, "share/yd1/%d.png", s.textId);
    // Lifts the old wrapping before the new text goes in; the width set further down wraps it
    // again, with height 0 letting it grow as needed.
    text_->setDimensions(0, 0);
    text_->setString(localizedText(key));

    bool withPicture = FileUtils::getInstance().isFileExist(file) && picture_->setTexture(std::string(file));
    picture_->setVisible(withPicture);
    Size pic = withPicture ? picture_->getContentSize() : Size();
    // A picture 60 wide leaves 240 - 70 = 170 points for the text. The text is then centred at 105
    // (20 to 190) and the picture at 225 (195 to 255), so they don't touch.
    float labelWidth = withPicture ? kLabelWidth - (pic.width + 10) : kLabelWidth;
    text_->setDimensions(labelWidth, 0);
    Size label = text_->getContentSize();
    // The taller of text and picture, plus 20 points above and below.
    float height = (withPicture ? std::max(label.height, pic.height) : label.height) + 40;
    panel_->setContentSize(Size(kPanelWidth, height));
    text_->setAnchorPoint(Vec2(0.5f, 0.5f));
    if (withPicture) {
        picture_->setPosition(Vec2(kPanelWidth - 20 - (pic.width / 2 + 5), height / 2));
        text_->setPosition(Vec2((kPanelWidth - (pic.width + 10)) / 2, height / 2));
    } else {
        text_->setPosition(Vec2(kPanelWidth / 2, height / 2));
    }

    Size screen = Director::getInstance().getVisibleSize();
    // The prompt goes to the opposite end of the screen from the panel.
    continue_->setPosition(Vec2(screen.width / 2, s.panelPlace == 0 ? 150 : screen.height - 150));
    if (s.spotMode == 0) {
        panel_->setPosition(Vec2(screen.width / 2, screen.height / 2));
        return;
    }
    // Fallback from the table: the panel's top edge 30 points below the screen's top, or its
    // bottom edge 80 above the bottom. It stands when clearPanelY finds no room or knows no bars.
    float y = s.panelPlace == 0 ? screen.height - height / 2 - 30 : height / 2 + 80;
    if (std::optional<float> clear = clearPanelY(height, s.panelPlace == 0)) y = *clear;
    panel_->setPosition(Vec2(screen.width / 2, y));
}

Vec2 GuideLayer::screenHandPoint(const GuideStep& s) const {
    const Vec2 point(static_cast<float>(s.handX), static_cast<float>(s.handY));
    // The table's point is the spotlight's lower-right corner, off the button the spotlight
    // holds: the finger's tip goes onto that button instead.
    Rect spot;
    // Read from the argument because step_ still holds the step before when showStep calls this.
    if (s.spotMode == 2)
        spot = Rect(static_cast<float>(s.spotX), static_cast<float>(s.spotY), static_cast<float>(s.spotWidth),
                    static_cast<float>(s.spotHeight));
    for (const Rect& b : play_.buttons) {
        // A button counts only if its centre lies in the spotlight; with no such button the
        // table's point is used.
        if (!spot.containsPoint(Vec2(b.getMidX(), b.getMidY()))) continue;
        // On the plate right of and below the picture, above the price.
        const Vec2 tip(b.getMidX() + b.size.width * 0.2f, b.getMidY() - b.size.height * 0.1f);
        // The reverse of getFingerTip. A 50 x 50 button centred at (95, 85) gives tip (105, 80),
        // so at scale 1 the hand's corner goes to (98.5, 89).
        return tip - Vec2(kFingerTipX * hand_->getScaleX(), -kFingerTipY * hand_->getScaleY());
    }
    return point;
}

// Collects the taken heights, finds the gaps between them and picks the first that fits. With bars
// at 50 and 450 and a spotlight from 200 to 250, the gaps are 54 to 196 and 254 to 446; a panel
// 100 high is centred at 396 when high, else at 104.
std::optional<float> GuideLayer::clearPanelY(float height, bool high) const {
    if (play_.high <= play_.low) return std::nullopt;
    constexpr float kGap = 4;
    const float left = Director::getInstance().getVisibleSize().width / 2 - kPanelWidth / 2, right = left + kPanelWidth;
    // Heights the panel must keep off: the spotlight and the blinking "Tap to continue".
    std::vector<std::pair<float, float>> taken;
    // A spotlight wholly to the left or right of the panel's column doesn't restrict its height.
    const Rect spot = spotRect();
    if (spot.size.width > 0 && spot.size.height > 0 && spot.getMinX() < right && left < spot.getMaxX())
        taken.emplace_back(spot.getMinY() - kGap, spot.getMaxY() + kGap);
    if (continue_->isVisible())
        for (Node* c : continue_->getChildren()) {
            const float y = continue_->getPositionY(), h = c->getContentSize().height;
            taken.emplace_back(y - h / 2 - kGap, y + h / 2 + kGap);
        }
    // The sweep below goes upwards once, so it needs the ranges ordered by their lower end.
    std::sort(taken.begin(), taken.end());
    // The free stretches between the bars, lowest first.
    std::vector<std::pair<float, float>> free;
    float from = play_.low + kGap;
    for (auto [a, b] : taken) {
        if (a > from) free.emplace_back(from, std::min(a, play_.high - kGap));
        // max, because a range lying inside an earlier one must not pull the start back down.
        from = std::max(from, b);
    }
    if (from < play_.high - kGap) free.emplace_back(from, play_.high - kGap);
    if (high) std::reverse(free.begin(), free.end());
    // As near the panel's own edge of the screen as the stretches allow.
    for (auto [a, b] : free)
        if (b - a >= height) return high ? b - height / 2 : a + height / 2;
    return std::nullopt;
}

bool GuideLayer::onTouchBegan(Touch* touch, Event*) {
    if (!step_) return false;
    // An information step ends on a tap anywhere, and the tap is claimed so that nothing beneath
    // reacts to it.
    if (step_->handMode == 0) {
        next();
        return true;
    }
    if (step_->spotMode == 0) return true;
    Rect spot = spotRect();
    // Claiming a touch outside the spotlight blocks it; inside, the false at the end lets it reach
    // the board or button below.
    if (!spot.containsPoint(touch->getLocation())) return true;
    // Here the touch itself completes the step. Board steps with handMove 1 or 2 stay until next
    // is called from elsewhere, as a single touch doesn't finish the move.
    if (step_->spotMode == 2 || step_->handMove == 3) next();
    return false;
}
