/*
 * Holds two touch-driven nodes: a view that scrolls a larger container, and a single-line text
 * field. The scroll view moves its container with the finger, brings it back into range when the
 * touch ends, and clips drawing to its own rectangle. The text field keeps UTF-8 text with a byte
 * offset as cursor; each edit changes these two, then refreshes the label and caret and tells the
 * delegate. A file-wide pointer records the one field being edited. Both nodes install their
 * listener in onEnter and remove it in onExit.
 */
#include "ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "action/Action.h"
#include "event/EventDispatcher.h"
#include "render/Renderer.h"
#include "scene/Label.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"

namespace engine {

namespace {
// Lets a new offset or a touch stop a running scroll without stopping other actions on the
// container.
constexpr int kOffsetActionTag = 0x5C01;
}

ScrollView* ScrollView::create(const Size& viewSize, Node* container) {
    auto* s = new ScrollView();
    if (!s->initWithViewSize(viewSize, container)) {
        delete s;
        return nullptr;
    }
    s->autorelease();
    return s;
}

bool ScrollView::initWithViewSize(const Size& viewSize, Node* container) {
    if (!Node::init()) return false;
    setViewSize(viewSize);
    if (!container) container = Node::create();
    setContainer(container);
    return true;
}

// Null is ignored, so a container once set is not lost. The anchor is forced to the bottom-left
// because the offset is simply the container's position, and the limits below count from that
// corner.
void ScrollView::setContainer(Node* container) {
    if (!container) return;
    if (container_) removeChild(container_, true);
    container_ = container;
    container_->setIgnoreAnchorPointForPosition(false);
    container_->setAnchorPoint(Vec2(0, 0));
    if (container_->getParent()) container_->removeFromParentAndCleanup(false);
    addChild(container_);
}

void ScrollView::setViewSize(const Size& s) {
    viewSize_ = s;
    setContentSize(s);
}

Vec2 ScrollView::getContentOffset() const { return container_ ? container_->getPosition() : Vec2::ZERO; }

// The offset at which the content's top right corner meets the view's. A 300 x 500 container in a
// 300 x 200 view gives (0, -300). Content smaller than the view gives 0, which equals the maximum,
// so it has no room to scroll. Scale is included.
Vec2 ScrollView::minContainerOffset() const {
    if (!container_) return Vec2::ZERO;
    Size c = container_->getContentSize();
    return Vec2(std::min(0.f, viewSize_.width - c.width * container_->getScaleX()),
                std::min(0.f, viewSize_.height - c.height * container_->getScaleY()));
}

Vec2 ScrollView::maxContainerOffset() const { return Vec2::ZERO; }

// Does not clamp: the caller may place the container outside the limits, and it stays there until
// a touch ends.
void ScrollView::setContentOffset(const Vec2& offset, bool animated) {
    if (animated) setContentOffsetInDuration(offset, 0.15f);
    else if (container_) {
        container_->stopActionByTag(kOffsetActionTag);
        container_->setPosition(offset);
    }
}

void ScrollView::setContentOffsetInDuration(const Vec2& offset, float seconds) {
    if (!container_) return;
    // An earlier scroll must stop first, or both would set the position on every frame.
    container_->stopActionByTag(kOffsetActionTag);
    Action* a = MoveTo::create(seconds, offset);
    a->setTag(kOffsetActionTag);
    container_->runAction(a);
}

void ScrollView::setTouchEnabled(bool on) {
    touchEnabled_ = on;
    if (!on && listener_) {
        EventDispatcher::getInstance().removeEventListener(listener_.get());
        listener_ = nullptr;
    } else if (on && isRunning() && !listener_) {
        // The view is already running, so onEnter skips the base call and only installs the
        // listener.
        onEnter();
    }
}

void ScrollView::onEnter() {
    // Guards against entering the children twice when called from setTouchEnabled.
    if (!isRunning()) Node::onEnter();
    if (!touchEnabled_ || listener_) return;
    listener_ = EventListenerTouchOneByOne::create();
    listener_->setSwallowTouches(true);
    listener_->onTouchBegan = [this](Touch* t, Event*) {
        if (!isVisibleOnScreen()) return false;
        Vec2 p = convertToNodeSpace(t->getLocation());
        if (!Rect(0, 0, viewSize_.width, viewSize_.height).containsPoint(p)) return false;
        dragging_ = true;
        // Catches a moving container, so the animation does not pull against the finger.
        if (container_) container_->stopActionByTag(kOffsetActionTag);
        return true;
    };
    listener_->onTouchMoved = [this](Touch* t, Event*) {
        if (!container_) return;
        Vec2 d = t->getDelta();
        if (direction_ == Direction::HORIZONTAL) d.y = 0;
        if (direction_ == Direction::VERTICAL) d.x = 0;
        Vec2 o = container_->getPosition() + d;
        // Without bounce the limits hold during the drag; with it the container may be pulled past
        // them and settles on release.
        if (!bounceable_) {
            Vec2 mn = minContainerOffset(), mx = maxContainerOffset();
            o.x = std::clamp(o.x, mn.x, mx.x);
            o.y = std::clamp(o.y, mn.y, mx.y);
        }
        container_->setPosition(o);
    };
    // Shared by end and cancel, so an interrupted drag also returns. With a minimum y of -300, an
    // offset of -340 slides back to -300; one already in range starts no action.
    auto settle = [this](Touch*, Event*) {
        dragging_ = false;
        if (!container_) return;
        Vec2 mn = minContainerOffset(), mx = maxContainerOffset();
        Vec2 o = container_->getPosition();
        Vec2 c(std::clamp(o.x, mn.x, mx.x), std::clamp(o.y, mn.y, mx.y));
        if (c != o) setContentOffset(c, true);
    };
    listener_->onTouchEnded = settle;
    listener_->onTouchCancelled = settle;
    EventDispatcher::getInstance().addEventListenerWithSceneGraphPriority(listener_.get(), this);
}

void ScrollView::onExit() {
    if (listener_) {
        EventDispatcher::getInstance().removeEventListener(listener_.get());
        listener_ = nullptr;
    }
    dragging_ = false;
    Node::onExit();
}

void ScrollView::visit(Renderer& renderer, const AffineTransform& parentTransform, bool parentDirty) {
    if (!visible_) return;
    if (!clipping_) {
        Node::visit(renderer, parentTransform, parentDirty);
        return;
    }
    // The clip rectangle is given in world coordinates, so the view's own transform is joined to
    // its parent's first.
    AffineTransform world = getNodeToParentTransform();
    world = parentTransform.concat(world);
    renderer.pushScissor(world.applyRect(Rect(0, 0, viewSize_.width, viewSize_.height)));
    Node::visit(renderer, parentTransform, parentDirty);
    // Each push needs its pop after the children are drawn, or the clip would also cut what is
    // drawn next.
    renderer.popScissor();
}

// ---- TextField ----

namespace {
// At most one field is edited at a time. endEditing clears this, and onExit calls it, so a field
// that leaves the scene does not stay recorded.
TextField* g_focused = nullptr;
constexpr float kCaretBlink = 0.5f;  // seconds lit, then as long dark
constexpr const char* kBlinkKey = "caret";

// UTF-8 bytes after the first of a character have the form 10xxxxxx: 0xA9 & 0xC0 is 0x80, while an
// ASCII byte or a lead byte gives another value.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Cuts text to at most n bytes without splitting a UTF-8 character.
std::string cutUtf8(const std::string& s, size_t n) {
    if (s.size() <= n) return s;
    // Steps back while the first byte to be cut off is a continuation. "é" takes two bytes, so
    // "aé" cut to 2 lands inside it and returns "a".
    size_t end = n;
    while (end > 0 && isContinuation(s[end])) --end;
    return s.substr(0, end);
}
}  // namespace

TextField* TextField::create(const Size& size, const std::string& background) {
    auto* t = new TextField();
    if (!t->initWithSize(size, background)) {
        delete t;
        return nullptr;
    }
    t->autorelease();
    return t;
}

bool TextField::initWithSize(const Size& size, const std::string& background) {
    if (!Node::init()) return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(size);
    if (!background.empty()) {
        if (Scale9Sprite* bg = Scale9Sprite::create(background)) {
            bg->setAnchorPoint(Vec2(0, 0));
            bg->setContentSize(size);
            addChild(bg, -1);
        }
    }
    label_ =
        Label::createWithSystemFont("", "Arial", size.height * 0.5f, Size::ZERO, TextHAlignment::LEFT, TextVAlignment::CENTER);
    if (label_) {
        label_->setAnchorPoint(Vec2(0, 0.5f));
        label_->setPosition(6, size.height / 2);
        addChild(label_);
        // Has the same font as the visible label but is not added as a child; it exists to measure
        // pieces of text without changing what is shown.
        measure_ = Label::createWithSystemFont("", "Arial", size.height * 0.5f);
    }
    // For a field 40 high the caret is 2 wide and 22 high; the width never falls below 1.
    caret_ = LayerColor::create(Color4B(0, 0, 0, 255), std::max(1.f, size.height * 0.05f), size.height * 0.55f);
    if (caret_) {
        caret_->setAnchorPoint(Vec2(0, 0));
        caret_->setVisible(false);
        addChild(caret_, 1);
    }
    refreshLabel();
    return true;
}

void TextField::setText(const std::string& text) {
    // The limit counts bytes, not characters, and 0 or less means no limit.
    text_ = maxLength_ > 0 ? cutUtf8(text, static_cast<size_t>(maxLength_)) : text;
    // The old offset could lie beyond the new text or inside a character, so the cursor goes to
    // the end. The delegate is not told about text set this way.
    cursor_ = text_.size();
    refreshLabel();
}

void TextField::setPlaceHolder(const std::string& p) {
    placeholder_ = p;
    refreshLabel();
}

void TextField::setFontColor(const Color3B& c) {
    if (label_) label_->setColor(c);
    if (caret_) caret_->setColor(c);
}

void TextField::setFont(const std::string& name, float size) {
    if (!label_) return;
    label_->setSystemFontName(name);
    label_->setSystemFontSize(size);
    // Both labels must share font and size, or the caret would drift away from the drawn
    // characters.
    measure_->setSystemFontName(name);
    measure_->setSystemFontSize(size);
    if (caret_) caret_->setContentSize(Size(std::max(1.f, size / 10), size * 1.1f));
    refreshLabel();
}

// Shows the placeholder at half opacity while the text is empty. Call it after text_ and cursor_
// agree, since it also moves the caret during editing.
void TextField::refreshLabel() {
    if (!label_) return;
    label_->setString(text_.empty() ? placeholder_ : text_);
    label_->setOpacity(text_.empty() ? 128 : 255);
    if (editing_) showCaret();
}

float TextField::textWidth(const std::string& utf8) const {
    if (!measure_ || utf8.empty()) return 0;
    // A label leaves trailing spaces out of its width; a caret after one must not.
    std::string shown = utf8;
    size_t spaces = 0;
    while (!shown.empty() && shown.back() == ' ') {
        shown.pop_back();
        ++spaces;
    }
    measure_->setString(shown);
    float width = measure_->getContentSize().width;
    if (spaces) {
        // The width of one space is the difference between "x x" and "xx". If these measure 25 and
        // 20, a text ending in two spaces gains 10.
        measure_->setString("x x");
        const float withSpace = measure_->getContentSize().width;
        measure_->setString("xx");
        width += static_cast<float>(spaces) * (withSpace - measure_->getContentSize().width);
    }
    return width;
}

// Measures the text up to each character boundary and keeps the nearest. With the label at 6 and
// boundaries at 0, 10 and 20, x = 17 is 11, 1 and 9 away, so the second wins. On a tie the earlier
// one stays.
size_t TextField::offsetAt(float x) const {
    const float start = label_ ? label_->getPositionX() : 0;
    size_t best = 0;
    float bestDistance = std::abs(x - start);
    for (size_t i = 1; i <= text_.size(); ++i) {
        if (i < text_.size() && isContinuation(text_[i])) continue;
        const float d = std::abs(x - start - textWidth(text_.substr(0, i)));
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

void TextField::showCaret() {
    if (!caret_ || !label_) return;
    const Size& box = caret_->getContentSize();
    // Between two characters it straddles the boundary; before the first it keeps clear of it.
    const float shift = cursor_ == 0 ? box.width : box.width / 2;
    caret_->setPosition(label_->getPositionX() + textWidth(text_.substr(0, cursor_)) - shift,
                        (contentSize_.height - box.height) / 2);
    caret_->setVisible(true);
    // Lit again after each move, so the caret shows where typing goes next.
    schedule([this](float) { caret_->setVisible(editing_ && !caret_->isVisible()); }, kCaretBlink, kBlinkKey);
}

// Keeps the invariant that cursor_ is at most the text's size and at the start of a character,
// which the editing methods rely on.
void TextField::setCursor(size_t offset) {
    offset = std::min(offset, text_.size());
    while (offset > 0 && offset < text_.size() && isContinuation(text_[offset])) --offset;
    if (offset == cursor_) return;
    cursor_ = offset;
    if (editing_) showCaret();
}

// Negative counts go left, positive right, one whole character a step, stopping at either end.
// From the end of "aé", offset 3, a step of -1 passes the byte at 2 and stops at 1.
void TextField::moveCursor(int characters) {
    size_t at = cursor_;
    for (; characters < 0 && at > 0; ++characters) {
        --at;
        while (at > 0 && isContinuation(text_[at])) --at;
    }
    for (; characters > 0 && at < text_.size(); --characters) {
        ++at;
        while (at < text_.size() && isContinuation(text_[at])) ++at;
    }
    setCursor(at);
}

// Removes the whole character after the cursor; the cursor's offset stays valid because only bytes
// behind it go.
void TextField::deleteForward() {
    if (cursor_ >= text_.size()) return;
    size_t end = cursor_ + 1;
    while (end < text_.size() && isContinuation(text_[end])) ++end;
    text_.erase(cursor_, end - cursor_);
    refreshLabel();
    if (delegate_) delegate_->textChanged(this, text_);
}

void TextField::beginEditing() {
    if (editing_) return;
    // The other field finishes first, so its delegate hears the end before this one's hears the
    // beginning.
    if (g_focused && g_focused != this) g_focused->endEditing();
    editing_ = true;
    g_focused = this;
    showCaret();
    if (delegate_) delegate_->editingDidBegin(this);
}

void TextField::endEditing() {
    if (!editing_) return;
    // Cleared before the delegate is called, so a delegate that calls endEditing again returns at
    // once.
    editing_ = false;
    unschedule(kBlinkKey);
    if (caret_) caret_->setVisible(false);
    if (g_focused == this) g_focused = nullptr;
    if (delegate_) delegate_->editingDidEnd(this);
}

void TextField::insertText(const std::string& utf8) {
    std::string typed = utf8;
    if (upperCase_)
        for (char& c : typed)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (maxLength_ > 0) {
        // Tested before subtracting, because the sizes are unsigned and would wrap round. A limit
        // of 10 with 8 bytes present leaves 2, and typing "aé" then adds only "a".
        const size_t room = static_cast<size_t>(maxLength_) > text_.size() ? static_cast<size_t>(maxLength_) - text_.size() : 0;
        typed = cutUtf8(typed, room);
    }
    if (typed.empty()) return;
    text_.insert(cursor_, typed);
    cursor_ += typed.size();
    refreshLabel();
    if (delegate_) delegate_->textChanged(this, text_);
}

// Finds the lead byte of the character before the cursor and erases up to the cursor, so no
// partial character remains.
void TextField::deleteBackward() {
    if (cursor_ == 0) return;
    size_t start = cursor_ - 1;
    while (start > 0 && isContinuation(text_[start])) --start;
    text_.erase(start, cursor_ - start);
    cursor_ = start;
    refreshLabel();
    if (delegate_) delegate_->textChanged(this, text_);
}

void TextField::returnPressed() {
    // The delegate is called while the field is still being edited and can read its text; if it
    // ends the editing itself, the next call does nothing.
    if (delegate_) delegate_->editingReturn(this);
    endEditing();
}

TextField* TextField::getFocused() { return g_focused; }

void TextField::onEnter() {
    Node::onEnter();
    if (listener_) return;
    listener_ = EventListenerTouchOneByOne::create();
    listener_->onTouchBegan = [this](Touch* t, Event*) {
        if (!isVisibleOnScreen()) return false;
        Vec2 p = convertToNodeSpace(t->getLocation());
        bool inside = Rect(0, 0, contentSize_.width, contentSize_.height).containsPoint(p);
        if (inside) {
            beginEditing();
            // beginEditing shows the caret at its old place; this moves it to the boundary nearest
            // the touch.
            setCursor(offsetAt(p.x));
        } else if (editing_) {
            // A touch outside ends editing but is not claimed, so whatever lies under it can still
            // react.
            endEditing();
        }
        return inside;
    };
    EventDispatcher::getInstance().addEventListenerWithSceneGraphPriority(listener_.get(), this);
}

void TextField::onExit() {
    // Runs first, so the blink timer stops and the delegate hears the end before the field leaves
    // the scene.
    endEditing();
    if (listener_) {
        EventDispatcher::getInstance().removeEventListener(listener_.get());
        listener_ = nullptr;
    }
    Node::onExit();
}

}  // namespace engine
