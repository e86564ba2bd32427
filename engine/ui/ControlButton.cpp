/*
 * Runs a push button whose look is worked out in one place. The setters here store a value or flag
 * and then call needsLayout, which asks getState for the current state, picks that state's title,
 * font, colour and background, and sizes and places them. A touch listener turns touches into
 * highlight changes and control events, which sendActionsForControlEvents hands to the matching
 * callbacks. onEnter installs the listener and onExit removes it, because its handlers hold a
 * plain pointer to the button.
 */
#include "ui/ControlButton.h"

#include <algorithm>

#include "action/Action.h"
#include "event/EventDispatcher.h"

namespace engine {

namespace {
// Marks the zoom action, so a new press or release can stop the running one and leave the button's
// other actions alone.
constexpr int kZoomActionTag = 0x7C0B;
}

ControlButton* ControlButton::create() {
    auto* b = new ControlButton();
    if (!b->init()) {
        delete b;
        return nullptr;
    }
    b->autorelease();
    return b;
}

// Each setter lays the button out again, so their order affects only the layouts in between, not
// the final one.
ControlButton* ControlButton::create(const std::string& title, const std::string& fontName, float fontSize) {
    ControlButton* b = create();
    if (!b) return nullptr;
    b->setTitleTTFForState(fontName, State::NORMAL);
    b->setTitleTTFSizeForState(fontSize, State::NORMAL);
    b->setTitleForState(title, State::NORMAL);
    return b;
}

ControlButton* ControlButton::create(Scale9Sprite* background) {
    ControlButton* b = create();
    if (b) b->setBackgroundSpriteForState(background, State::NORMAL);
    return b;
}

// The NORMAL entries must be stored before needsLayout runs, since every state without its own
// entry falls back to them.
bool ControlButton::init() {
    if (!Node::init()) return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    titleColors_[State::NORMAL] = Color3B::WHITE;
    ttfs_[State::NORMAL] = "Arial";
    ttfSizes_[State::NORMAL] = 14;
    needsLayout();
    return true;
}

// The order of the tests is the precedence: a disabled button reports DISABLED even while
// highlighted, and a selected one reports HIGHLIGHTED while pressed.
ControlButton::State ControlButton::getState() const {
    if (!enabled_) return State::DISABLED;
    if (highlighted_) return State::HIGHLIGHTED;
    if (selected_) return State::SELECTED;
    return State::NORMAL;
}

// Tries the state's own entry, then NORMAL's, then the fallback. With only NORMAL set to "OK",
// HIGHLIGHTED also gives "OK"; an empty string stored for HIGHLIGHTED counts as found and hides
// it. Returns a copy, so a temporary may be passed as fallback.
template <class M, class V>
static V lookup(const M& m, ControlButton::State s, const V& fallback) {
    auto it = m.find(s);
    if (it != m.end()) return it->second;
    it = m.find(ControlButton::State::NORMAL);
    return it != m.end() ? it->second : fallback;
}

void ControlButton::setTitleForState(const std::string& title, State s) {
    titles_[s] = title;
    needsLayout();
}
std::string ControlButton::getTitleForState(State s) const { return lookup(titles_, s, std::string()); }

void ControlButton::setTitleColorForState(const Color3B& c, State s) {
    titleColors_[s] = c;
    needsLayout();
}
Color3B ControlButton::getTitleColorForState(State s) const { return lookup(titleColors_, s, Color3B::WHITE); }

void ControlButton::setTitleBMFontForState(const std::string& fnt, State s) {
    bmfonts_[s] = fnt;
    needsLayout();
}
std::string ControlButton::getTitleBMFontForState(State s) const { return lookup(bmfonts_, s, std::string()); }

void ControlButton::setTitleTTFForState(const std::string& font, State s) {
    ttfs_[s] = font;
    needsLayout();
}
void ControlButton::setTitleTTFSizeForState(float size, State s) {
    ttfSizes_[s] = size;
    needsLayout();
}

// The map keeps a reference, so a background outlives the time it is off screen. A null sprite
// makes the state use the NORMAL background again.
void ControlButton::setBackgroundSpriteForState(Scale9Sprite* sprite, State s) {
    backgrounds_[s] = sprite;
    needsLayout();
}

void ControlButton::setBackgroundSpriteFrameForState(SpriteFrame* frame, State s) {
    if (frame) setBackgroundSpriteForState(Scale9Sprite::createWithSpriteFrame(frame), s);
}

Scale9Sprite* ControlButton::getBackgroundSpriteForState(State s) const {
    auto it = backgrounds_.find(s);
    return it == backgrounds_.end() ? nullptr : it->second.get();
}

void ControlButton::setPreferredSize(const Size& s) {
    preferredSize_ = s;
    needsLayout();
}

void ControlButton::setEnabled(bool e) {
    enabled_ = e;
    needsLayout();
}
void ControlButton::setHighlighted(bool h) {
    highlighted_ = h;
    needsLayout();
    if (zoomOnTouchDown_) {
        // Without this, a quick press and release would leave two scale actions pulling towards
        // 1.1 and 1.0 at once.
        stopActionByTag(kZoomActionTag);
        Action* a = ScaleTo::create(0.05f, h ? 1.1f : 1.0f);
        a->setTag(kZoomActionTag);
        runAction(a);
    }
}
void ControlButton::setSelected(bool s) {
    selected_ = s;
    needsLayout();
}

void ControlButton::needsLayout() {
    State s = getState();
    // Background: the state's own, else the normal one.
    Scale9Sprite* bg = getBackgroundSpriteForState(s);
    if (!bg) bg = getBackgroundSpriteForState(State::NORMAL);
    // Children change only when the sprite differs, so a layout that keeps the background does not
    // detach and add it again.
    if (currentBackground_ != bg) {
        if (currentBackground_) removeChild(currentBackground_, true);
        currentBackground_ = bg;
        if (bg) {
            // One sprite may serve several states or still hang under another node; it has to
            // leave its old parent before it is added here.
            if (bg->getParent()) bg->removeFromParentAndCleanup(false);
            addChild(bg, -1);
        }
    }
    // Title: a bitmap font when the state has one, else the system font.
    std::string title = getTitleForState(s);
    std::string fnt = getTitleBMFontForState(s);
    bool wantBM = !fnt.empty();
    bool haveBM = titleLabel_ && titleLabel_->getKind() == Label::Kind::BMFont;
    // A label cannot change its kind or its bitmap font here, so it is dropped and built anew; a
    // change of system font or text reuses it below.
    if (titleLabel_ && (wantBM != haveBM || (wantBM && titleLabel_->getBMFontFilePath() != fnt))) {
        removeChild(titleLabel_, true);
        titleLabel_ = nullptr;
    }
    if (!titleLabel_) {
        titleLabel_ =
            wantBM ? Label::createWithBMFont(fnt, title, TextHAlignment::CENTER)
                   : Label::createWithSystemFont(title, lookup(ttfs_, s, std::string("Arial")), lookup(ttfSizes_, s, 14.0f),
                                                 Size::ZERO, TextHAlignment::CENTER, TextVAlignment::CENTER);
        if (titleLabel_) addChild(titleLabel_, 1);
    } else {
        if (!wantBM) {
            titleLabel_->setSystemFontName(lookup(ttfs_, s, std::string("Arial")));
            titleLabel_->setSystemFontSize(lookup(ttfSizes_, s, 14.0f));
        }
        titleLabel_->setString(title);
    }
    Color3B c = getTitleColorForState(s);
    if (titleLabel_) {
        titleLabel_->setColor(c);
        titleLabel_->setAnchorPoint(Vec2(0.5f, 0.5f));
    }
    // Size: the preferred size, else the background's, else the title's with a margin.
    Size size = preferredSize_;
    // A preferred size counts only when both sides are positive; otherwise the size is measured
    // from the content.
    if (size.width <= 0 || size.height <= 0) {
        Size t = titleLabel_ ? titleLabel_->getContentSize() : Size::ZERO;
        Size b = bg ? bg->getOriginalSize() : Size::ZERO;
        // The larger of padded title and background wins on each axis: a 50 x 20 title over a 40 x
        // 40 background gives 66 x 40.
        size = Size(std::max(t.width + 16, b.width), std::max(t.height + 8, b.height));
    }
    if (contentSize_ != size) setContentSize(size);
    if (bg) {
        bg->setAnchorPoint(Vec2(0.5f, 0.5f));
        bg->setContentSize(size);
        bg->setPosition(size.width / 2, size.height / 2);
        bg->setColor(s == State::DISABLED ? Color3B(160, 160, 160) : Color3B::WHITE);
    }
    if (titleLabel_) {
        titleLabel_->setPosition(size.width / 2, size.height / 2);
        // A title longer than its button shrinks to stay off the rounded ends and inside the edges.
        const Size t = titleLabel_->getContentSize();
        // Example: a 100 x 40 button keeps max(8, 12) = 12 free on each side, so room is 76 and a
        // title 152 wide gets fit 0.5.
        const float room = size.width - 2 * std::max(8.f, size.height * 0.3f);
        float fit = 1;
        const bool sized = preferredSize_.width > 0 && preferredSize_.height > 0;
        if (sized && t.width > room && room > 0) fit = room / t.width;
        // Tests the height left after the width fit, so this can only shrink the title further.
        if (sized && t.height * fit > size.height - 4 && size.height > 4) fit = (size.height - 4) / t.height;
        titleLabel_->setScale(fit);
    }
}

// An empty callback is dropped here, so the sending loop can call each entry unchecked. Adding the
// same one twice makes it run twice.
void ControlButton::addTargetWithActionForControlEvents(Callback cb, EventType events) {
    if (cb) callbacks_.push_back({events, std::move(cb)});
}

void ControlButton::removeAllTargets() { callbacks_.clear(); }

void ControlButton::sendActionsForControlEvents(EventType e) {
    RefPtr<ControlButton> keep(this);  // a handler may close the dialog holding the button
    // Iterates over a copy, since a handler may add or remove targets; one removed during the loop
    // is still called this time.
    auto cbs = callbacks_;
    for (auto& [events, cb] : cbs)
        if (static_cast<int>(events) & static_cast<int>(e)) cb(this, e);
}

void ControlButton::onEnter() {
    Node::onEnter();
    if (listener_) return;
    listener_ = EventListenerTouchOneByOne::create();
    listener_->setSwallowTouches(true);
    auto inside = [this](Touch* t) {
        Vec2 p = convertToNodeSpace(t->getLocation());
        return Rect(0, 0, contentSize_.width, contentSize_.height).containsPoint(p);
    };
    listener_->onTouchBegan = [this, inside](Touch* t, Event*) {
        if (!enabled_ || !isVisibleOnScreen() || !inside(t)) return false;
        touchInside_ = true;
        setHighlighted(true);
        sendActionsForControlEvents(EventType::TOUCH_DOWN);
        return true;
    };
    listener_->onTouchMoved = [this, inside](Touch* t, Event*) {
        bool now = inside(t);
        // Acts only when the finger crosses the edge, so moves within the button do not restart
        // the zoom or the layout.
        if (now != touchInside_) {
            touchInside_ = now;
            setHighlighted(now);
        }
    };
    listener_->onTouchEnded = [this, inside](Touch* t, Event*) {
        RefPtr<ControlButton> keep(this);
        bool in = inside(t);
        touchInside_ = false;
        // The highlight goes before the handlers run, so they see the button in its resting state.
        setHighlighted(false);
        // A button disabled during the touch loses its highlight but reports no touch up.
        if (!enabled_) return;
        sendActionsForControlEvents(in ? EventType::TOUCH_UP_INSIDE : EventType::TOUCH_UP_OUTSIDE);
    };
    listener_->onTouchCancelled = [this](Touch*, Event*) {
        touchInside_ = false;
        setHighlighted(false);
        sendActionsForControlEvents(EventType::TOUCH_CANCEL);
    };
    EventDispatcher::getInstance().addEventListenerWithSceneGraphPriority(listener_.get(), this);
}

void ControlButton::onExit() {
    if (listener_) {
        EventDispatcher::getInstance().removeEventListener(listener_.get());
        listener_ = nullptr;
    }
    touchInside_ = false;
    highlighted_ = false;
    Node::onExit();
}

}  // namespace engine
