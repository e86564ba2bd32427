/*
 * Keeps a tree of nodes and carries transforms, opacity, colour, stage callbacks and drawing down
 * through it. A parent retains its children, while a child holds a plain pointer back that is
 * cleared when the two part. Child lists are sorted lazily by z order and then arrival, and they
 * are replaced rather than edited in place when children are removed or sorted, so a loop on the
 * old buffer stays valid. The transform is cached until a setter marks it stale, whereas displayed
 * opacity and colour are pushed down as soon as they change. Actions and timers live in shared
 * managers under the node's address, so the destructor has to clear them there.
 */
#include "scene/Node.h"

#include <algorithm>
#include <cmath>

#include "action/ActionManager.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "render/Renderer.h"
#include "scene/Scene.h"

namespace engine {

namespace {
// Child lists replaced during the frame. Someone may still be walking one (a loop over
// getChildren() that removes children), so they live until the frame ends.
std::vector<std::vector<Node*>>& retiredLists() {
    static std::vector<std::vector<Node*>> lists;
    return lists;
}
// Total capacity of the parked lists, in pointers, so the limit can be checked without going
// through them.
size_t retiredPointers = 0;
int walking = 0;  // depth of the engine's own walks over child lists
// Without a director nobody ends frames: past this many, lists are freed when nobody walks.
constexpr size_t kRetiredLimit = 1u << 20;

// Counts up for the length of a scope, early returns included. While the count is above zero,
// replaceChildren frees no parked list.
struct WalkGuard {
    WalkGuard() { ++walking; }
    ~WalkGuard() { --walking; }
};

// Copies the list and retains each child, so callbacks may add, remove or release children while
// the copy is walked. A child in the copy may have left the parent by the time its turn comes,
// hence the parent_ checks in the callers.
std::vector<RefPtr<Node>> snapshot(const std::vector<Node*>& kids) { return std::vector<RefPtr<Node>>(kids.begin(), kids.end()); }
}  // namespace

// Call this when no loop still runs over an old child list. The lists hold plain pointers, so
// freeing them releases no node.
void Node::releaseRetiredChildLists() {
    retiredLists().clear();
    retiredPointers = 0;
}

// Moving a vector hands over its buffer without copying it, so iterators into the old list stay
// valid in the parking place. It is const because the const getters sort lazily through it.
void Node::replaceChildren(std::vector<Node*>&& next) const {
    if (retiredPointers > kRetiredLimit && walking == 0) releaseRetiredChildLists();
    retiredPointers += children_.capacity();
    retiredLists().push_back(std::move(children_));
    children_ = std::move(next);
}

Node* Node::create() {
    auto* n = new Node();
    if (!n->init()) {
        delete n;
        return nullptr;
    }
    n->autorelease();
    return n;
}

Node::Node() = default;

// Children get no onExit or cleanup from here. One that is retained elsewhere lives on as a root,
// which is why its parent_ is cleared before the release.
Node::~Node() {
    ActionManager::getInstance().removeAllActionsFromTarget(this);
    Scheduler::getInstance().unscheduleAllForTarget(this);
    for (Node* c : children_) {
        c->parent_ = nullptr;
        c->release();
    }
    children_.clear();
    if (userObject_) userObject_->release();
}

bool Node::init() { return true; }

// ---- tree ----

void Node::addChild(Node* child) {
    if (child) addChild(child, child->zOrder_, child->tag_);
}

void Node::addChild(Node* child, int zOrder) {
    if (child) addChild(child, zOrder, child->tag_);
}

// A child that already has a parent is left where it is, so callers must remove it first. The
// retain here is paired with the release in removeChild, removeAllChildrenWithCleanup or the
// destructor.
void Node::addChild(Node* child, int zOrder, int tag) {
    if (!child || child == this) return;
    if (child->parent_) {
        ENGINE_LOGW("Node", "addChild: the child already has a parent; not added");
        return;
    }
    child->retain();
    child->parent_ = this;
    child->zOrder_ = zOrder;
    child->tag_ = tag;
    child->arrival_ = nextArrival_++;
    // Comparing with the last child is enough while the list is sorted. After z orders 0 and 5,
    // adding another 5 keeps the order, since its arrival is later, but adding 3 marks the list
    // for sorting.
    if (!children_.empty()) {
        const Node* last = children_.back();
        if (childrenDirty_ || zOrder < last->zOrder_) childrenDirty_ = true;
    }
    if (children_.size() == children_.capacity()) {
        // Growing would free the buffer under anyone walking it: grow into a new one.
        std::vector<Node*> grown;
        grown.reserve(std::max<size_t>(4, children_.size() * 2));
        grown.assign(children_.begin(), children_.end());
        grown.push_back(child);
        replaceChildren(std::move(grown));
    } else {
        // There is spare capacity, so no element moves and running loops keep their iterators.
        // They stop at their old end and do not see the new child.
        children_.push_back(child);
    }
    // The child takes over the parent's displayed look at once, running or not; 255 and white
    // leave its own values unchanged.
    child->updateDisplayedOpacity(cascadeOpacity_ ? displayedOpacity_ : 255);
    child->updateDisplayedColor(cascadeColor_ ? displayedColor_ : Color3B::WHITE);
    // A parent already on stage brings the newcomer on stage immediately. Otherwise the child
    // enters later, with the parent's own onEnter.
    if (running_) {
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
}

// With duplicate tags the child with the lowest z order wins, then the earliest arrival, because
// the list is sorted first.
Node* Node::getChildByTag(int tag) const {
    sortChildrenIfNeeded();
    for (Node* c : children_)
        if (c->tag_ == tag) return c;
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const {
    sortChildrenIfNeeded();
    for (Node* c : children_)
        if (c->name_ == name) return c;
    return nullptr;
}

const std::vector<Node*>& Node::getChildren() const {
    sortChildrenIfNeeded();
    return children_;
}

void Node::sortChildrenIfNeeded() const {
    if (!childrenDirty_) return;
    std::vector<Node*> sorted(children_);
    // std::sort does not keep equal elements in order, so the arrival number settles ties. Z
    // orders 2, 0, 2 with arrivals 0, 1, 2 come out as arrivals 1, 0, 2.
    std::sort(sorted.begin(), sorted.end(), [](const Node* a, const Node* b) {
        return a->zOrder_ != b->zOrder_ ? a->zOrder_ < b->zOrder_ : a->arrival_ < b->arrival_;
    });
    replaceChildren(std::move(sorted));
    childrenDirty_ = false;
}

void Node::removeFromParent() { removeFromParentAndCleanup(true); }

void Node::removeFromParentAndCleanup(bool cleanup) {
    if (parent_) parent_->removeChild(this, cleanup);
}

// Callbacks run while the child is still attached, so onExit and cleanup can reach the parent. The
// release comes last because it may destroy the child.
void Node::removeChild(Node* child, bool cleanup) {
    if (!child || child->parent_ != this) return;
    // The child's own state, not ours: a parent in the middle of its onExit is no longer
    // running while its children still are.
    if (child->running_) child->onExit();
    if (cleanup) child->cleanup();
    // The callbacks above may have moved it already.
    if (child->parent_ != this) return;
    // Erasing in place would shift elements under a running loop. The copy keeps the order, so
    // childrenDirty_ stays correct, and keeps the capacity, so the next additions need not grow
    // the list.
    std::vector<Node*> rest;
    rest.reserve(children_.capacity());
    for (Node* c : children_)
        if (c != child) rest.push_back(c);
    replaceChildren(std::move(rest));
    child->parent_ = nullptr;
    child->release();
}

void Node::removeChildByTag(int tag, bool cleanup) {
    if (Node* c = getChildByTag(tag)) removeChild(c, cleanup);
}

void Node::removeAllChildren() { removeAllChildrenWithCleanup(true); }

void Node::removeAllChildrenWithCleanup(bool cleanup) {
    if (children_.empty()) return;
    // The list is emptied before the callbacks run, so children they add go into the fresh list
    // and are not swept away here.
    std::vector<Node*> gone(children_);
    replaceChildren({});
    childrenDirty_ = false;
    for (Node* c : gone) {
        if (c->running_) c->onExit();
        if (cleanup) c->cleanup();
        c->parent_ = nullptr;
    }
    // Released in a second pass, so the siblings are all still alive while the callbacks run.
    for (Node* c : gone) c->release();
}

// The new arrival number puts the child after siblings of equal z order, even when its own z order
// is unchanged. setLocalZOrder differs: it returns early for an equal value and keeps the place.
void Node::reorderChild(Node* child, int zOrder) {
    if (!child || child->parent_ != this) return;
    child->zOrder_ = zOrder;
    child->arrival_ = nextArrival_++;
    childrenDirty_ = true;
}

void Node::setLocalZOrder(int z) {
    if (z == zOrder_) return;
    if (parent_) parent_->reorderChild(this, z);
    else zOrder_ = z;
}

// Climbs to the root, which may be this node itself, and gives null when the root is not a Scene.
Scene* Node::getScene() const {
    const Node* n = this;
    while (n->parent_) n = n->parent_;
    return dynamic_cast<Scene*>(const_cast<Node*>(n));
}

// ---- geometry ----

void Node::setPosition(const Vec2& p) {
    if (p == position_) return;
    position_ = p;
    transformDirty_ = true;
}

void Node::setAnchorPoint(const Vec2& a) {
    if (a == anchor_) return;
    anchor_ = a;
    transformDirty_ = true;
}

void Node::setIgnoreAnchorPointForPosition(bool ignore) {
    if (ignore == ignoreAnchor_) return;
    ignoreAnchor_ = ignore;
    transformDirty_ = true;
}

// The size is stored and the transform marked stale before the hook runs, so an override already
// reads the new geometry.
void Node::setContentSize(const Size& s) {
    if (s == contentSize_) return;
    contentSize_ = s;
    transformDirty_ = true;
    onContentSizeChanged();
}

void Node::setScale(float s) { setScale(s, s); }

void Node::setScale(float sx, float sy) {
    scaleX_ = sx;
    scaleY_ = sy;
    transformDirty_ = true;
}

void Node::setScaleX(float sx) {
    scaleX_ = sx;
    transformDirty_ = true;
}

void Node::setScaleY(float sy) {
    scaleY_ = sy;
    transformDirty_ = true;
}

void Node::setRotation(float degrees) {
    rotation_ = degrees;
    transformDirty_ = true;
}

// In the parent's coordinates, from this node's content size alone; children that reach outside it
// are not counted.
Rect Node::getBoundingBox() const {
    return getNodeToParentTransform().applyRect(Rect(0, 0, contentSize_.width, contentSize_.height));
}

AffineTransform Node::getNodeToParentTransform() const {
    if (!transformDirty_) return transform_;
    const Vec2 ap = getAnchorPointInPoints();
    float x = position_.x, y = position_.y;
    // Shifting by the anchor makes the position mean the unscaled corner, while scale and rotation
    // still turn about the anchor. With position 10, ap.x 50 and scale 2, x becomes 60 and tx is
    // 60 - 100 = -40, so the anchor lands on 60.
    if (ignoreAnchor_) {
        x += ap.x;
        y += ap.y;
    }
    float cx = 1, sx = 0;
    if (rotation_ != 0) {
        // Clockwise in degrees, as the screen shows it.
        const float rad = -rotation_ * 3.14159265358979f / 180.0f;
        cx = std::cos(rad);
        sx = std::sin(rad);
    }
    AffineTransform t;
    // Scale applies first, then rotation: (a, b) is where the x axis goes and (c, d) the y axis.
    // At 90 degrees and scale 1, the x axis goes to (0, -1), a clockwise turn with y pointing up.
    t.a = cx * scaleX_;
    t.b = sx * scaleX_;
    t.c = -sx * scaleY_;
    t.d = cx * scaleY_;
    // The anchor point sits at the position: translate by -anchor before scale and rotation.
    t.tx = x - (t.a * ap.x + t.c * ap.y);
    t.ty = y - (t.b * ap.x + t.d * ap.y);
    transform_ = t;
    transformDirty_ = false;
    return t;
}

AffineTransform Node::getNodeToWorldTransform() const {
    AffineTransform t = getNodeToParentTransform();
    // Each ancestor goes on the left, so the node's own transform applies first and the root's
    // last. The result is not cached, and the cost grows with depth.
    for (const Node* p = parent_; p; p = p->parent_) t = p->getNodeToParentTransform().concat(t);
    return t;
}

AffineTransform Node::getWorldToNodeTransform() const { return getNodeToWorldTransform().inverse(); }

Vec2 Node::convertToWorldSpace(const Vec2& p) const { return getNodeToWorldTransform().apply(p); }

Vec2 Node::convertToNodeSpace(const Vec2& p) const { return getWorldToNodeTransform().apply(p); }

// The AR variants measure the node-side point from the anchor instead of the content's origin.
Vec2 Node::convertToWorldSpaceAR(const Vec2& p) const { return convertToWorldSpace(p + getAnchorPointInPoints()); }

Vec2 Node::convertToNodeSpaceAR(const Vec2& p) const { return convertToNodeSpace(p) - getAnchorPointInPoints(); }

// ---- look ----

bool Node::isVisibleOnScreen() const {
    // Needs this node and its ancestors visible, and the root to be a running Scene. Opacity and
    // position on the screen play no part.
    const Node* n = this;
    for (;;) {
        if (!n->visible_) return false;
        if (!n->parent_) break;
        n = n->parent_;
    }
    const Scene* s = dynamic_cast<const Scene*>(n);
    return s && s->isRunning();
}

void Node::setOpacity(uint8_t o) {
    opacity_ = o;
    updateDisplayedOpacity(parent_ && parent_->cascadeOpacity_ ? parent_->displayedOpacity_ : 255);
}

void Node::setColor(const Color3B& c) {
    color_ = c;
    updateDisplayedColor(parent_ && parent_->cascadeColor_ ? parent_->displayedColor_ : Color3B::WHITE);
}

// The product is scaled back to 0..255 and rounded down: 128 under a parent at 128 gives 16384 /
// 255 = 64. Without cascading the walk stops here, since the children do not depend on this value.
void Node::updateDisplayedOpacity(uint8_t parentOpacity) {
    displayedOpacity_ = static_cast<uint8_t>(opacity_ * parentOpacity / 255);
    if (!cascadeOpacity_) return;
    for (Node* c : children_) c->updateDisplayedOpacity(displayedOpacity_);
}

void Node::updateDisplayedColor(const Color3B& p) {
    displayedColor_ = Color3B(static_cast<uint8_t>(color_.r * p.r / 255), static_cast<uint8_t>(color_.g * p.g / 255),
                              static_cast<uint8_t>(color_.b * p.b / 255));
    if (!cascadeColor_) return;
    for (Node* c : children_) c->updateDisplayedColor(displayedColor_);
}

void Node::setCascadeOpacityEnabled(bool on) {
    cascadeOpacity_ = on;
    // Switching off has to push 255 down once, or the children would keep the dimming they last
    // received.
    for (Node* c : children_) c->updateDisplayedOpacity(on ? displayedOpacity_ : 255);
}

void Node::setCascadeColorEnabled(bool on) {
    cascadeColor_ = on;
    for (Node* c : children_) c->updateDisplayedColor(on ? displayedColor_ : Color3B::WHITE);
}

// ---- stage ----

void Node::onEnter() {
    // Set before the walk, so a child added by a callback enters straight away through addChild.
    // The !running_ check below keeps children from entering twice.
    running_ = true;
    resume();
    WalkGuard g;
    for (auto& c : snapshot(children_))
        if (c->parent_ == this && !c->running_) c->onEnter();
}

void Node::onEnterTransitionDidFinish() {
    WalkGuard g;
    for (auto& c : snapshot(children_))
        if (c->parent_ == this) c->onEnterTransitionDidFinish();
}

void Node::onExit() {
    pause();
    // Cleared before the children exit, so a child added by one of their callbacks is not brought
    // on stage by a parent that is leaving.
    running_ = false;
    WalkGuard g;
    for (auto& c : snapshot(children_))
        if (c->parent_ == this && c->running_) c->onExit();
}

// Stops actions and timers in the whole subtree but leaves the children attached.
void Node::cleanup() {
    stopAllActions();
    unscheduleAllCallbacks();
    WalkGuard g;
    for (auto& c : snapshot(children_))
        if (c->parent_ == this) c->cleanup();
}

// ---- actions ----

Action* Node::runAction(Action* action) {
    // An action started on a paused node is added paused.
    if (action) ActionManager::getInstance().addAction(action, this, timersPaused());
    return action;
}

void Node::stopAllActions() { ActionManager::getInstance().removeAllActionsFromTarget(this); }

void Node::stopAction(Action* action) { ActionManager::getInstance().removeAction(action); }

void Node::stopActionByTag(int tag) { ActionManager::getInstance().removeActionByTag(tag, this); }

void Node::stopAllActionsByTag(int tag) { ActionManager::getInstance().removeAllActionsByTag(tag, this); }

Action* Node::getActionByTag(int tag) const { return ActionManager::getInstance().getActionByTag(tag, this); }

size_t Node::getNumberOfRunningActions() const { return ActionManager::getInstance().getNumberOfRunningActionsInTarget(this); }

// ---- timers ----

void Node::schedule(std::function<void(float)> cb, float interval, const std::string& key) {
    schedule(std::move(cb), interval, kRepeatForever, 0, key);
}

void Node::schedule(std::function<void(float)> cb, float interval, unsigned repeat, float delay, const std::string& key) {
    Scheduler::getInstance().schedule(std::move(cb), this, interval, repeat, delay, timersPaused(), key);
}

void Node::scheduleOnce(std::function<void(float)> cb, float delay, const std::string& key) {
    // A repeat count of 0 makes the callback fire once, after the delay.
    schedule(std::move(cb), 0, 0, delay, key);
}

void Node::unschedule(const std::string& key) { Scheduler::getInstance().unschedule(key, this); }

void Node::unscheduleAllCallbacks() { Scheduler::getInstance().unscheduleAllForTarget(this); }

bool Node::isScheduled(const std::string& key) const {
    return Scheduler::getInstance().isScheduled(key, const_cast<Node*>(this));
}

// Affects this node alone; children are paused by their own onExit.
void Node::pause() {
    paused_ = true;
    Scheduler::getInstance().pauseTarget(this);
    ActionManager::getInstance().pauseTarget(this);
}

void Node::resume() {
    paused_ = false;
    Scheduler::getInstance().resumeTarget(this);
    ActionManager::getInstance().resumeTarget(this);
}

// ---- drawing ----

void Node::visitChildren(Renderer& renderer, const AffineTransform& world, Node* const* kids, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
        Node* c = kids[i];
        // Holds the child through its visit, because its draw may remove it from the tree and drop
        // the last other reference.
        c->retain();
        c->visit(renderer, world, true);
        c->release();
    }
}

void Node::visit(Renderer& renderer, const AffineTransform& parentTransform, bool parentDirty) {
    // Hides the whole subtree, since the children are reached from here.
    if (!visible_) return;
    const AffineTransform world = parentTransform.concat(getNodeToParentTransform());
    // Must come before the buffer is taken below, because sorting replaces it.
    sortChildrenIfNeeded();
    if (children_.empty()) {
        draw(renderer, world);
        return;
    }
    // The buffer stays valid even if a draw changes the children (see replaceChildren).
    WalkGuard g;
    Node* const* kids = children_.data();
    const size_t n = children_.size();
    size_t i = 0;
    while (i < n && kids[i]->zOrder_ < 0) ++i;
    // Negative z orders draw behind this node and the rest in front: -1, 0 and 2 give -1, the node
    // itself, 0, 2. The count was taken earlier, so children added while drawing wait for the next
    // visit.
    visitChildren(renderer, world, kids, 0, i);
    draw(renderer, world);
    visitChildren(renderer, world, kids, i, n);
}

void Node::draw(Renderer&, const AffineTransform&) {}

void Node::setUserObject(Ref* o) {
    if (o == userObject_) return;
    // The new object is retained before the old one is released, in case the old one holds the
    // last reference to it.
    if (o) o->retain();
    if (userObject_) userObject_->release();
    userObject_ = o;
}

}  // namespace engine
