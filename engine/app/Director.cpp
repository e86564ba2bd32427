/*
 * Drives the game one frame at a time and swaps scenes at a fixed point in it. replaceScene only
 * records the next scene, so tasks, timers and actions keep working on the old one until
 * applyPendingScene makes the change. When the visible size changes, the running scene and the
 * overlay are walked from the top, and nodes move or grow by their placement. Only the task queue
 * is guarded by a lock; the scene state has none and belongs to the game thread.
 */
#include "app/Director.h"

#include "scene/Label.h"

#include "action/ActionManager.h"
#include "app/View.h"
#include "base/Scheduler.h"
#include "event/EventDispatcher.h"
#include "io/HttpClient.h"
#include "scene/SpriteFrame.h"
#include "scene/Texture.h"

namespace engine {

namespace {

bool isScreenKind(Node* n) { return dynamic_cast<Layer*>(n) || dynamic_cast<Scene*>(n); }

// A node is placed by its parent's size change, its children by the node's own change, and its
// hook runs after its whole subtree. If the parent goes from 320x480 to 320x568, dy is 88:
// follow.y 0.5 moves the node up by 44, and grow.y 1 makes it 88 taller. before and now stay the
// screen sizes at every depth.
void relayout(Node* n, const Size& parentBefore, const Size& parentNow, const Size& before, const Size& now) {
    // A hook further down may drop the last other reference to this node.
    RefPtr<Node> keep(n);
    const Size own = n->getContentSize();
    const Node::Placement& p = n->getPlacement();
    const float dx = parentNow.width - parentBefore.width, dy = parentNow.height - parentBefore.height;
    if (p.follow.x != 0 || p.follow.y != 0) n->setPosition(n->getPosition() + Vec2(p.follow.x * dx, p.follow.y * dy));
    // Explicit growth wins; otherwise a layer or scene equal to the old screen size takes the new
    // one, and a smaller panel keeps its size.
    if (p.grow.x != 0 || p.grow.y != 0) n->setContentSize(Size(own.width + p.grow.x * dx, own.height + p.grow.y * dy));
    else if (isScreenKind(n) && own == before) n->setContentSize(now);
    const Size ownNow = n->getContentSize();
    // A hook may add or remove children: walk a kept copy, and skip those that left.
    std::vector<RefPtr<Node>> kids(n->getChildren().begin(), n->getChildren().end());
    for (auto& k : kids)
        if (k->getParent() == n) relayout(k.get(), own, ownNow, before, now);
    n->onVisibleSizeChanged(before, now);
}

}  // namespace

Director& Director::getInstance() {
    static Director d;
    return d;
}

Director::Director() = default;

void Director::runWithScene(Scene* scene) {
    if (!scene) return;
    if (running_) {
        replaceScene(scene);
        return;
    }
    running_ = scene;
    scene->onEnter();
    scene->onEnterTransitionDidFinish();
}

void Director::replaceScene(Scene* scene) {
    if (!scene) return;
    if (!running_) {
        runWithScene(scene);
        return;
    }
    // The last request before the change wins.
    next_ = scene;
}

void Director::applyPendingScene() {
    if (!next_) return;
    RefPtr<Scene> old = running_;
    RefPtr<Scene> incoming = next_;
    // Cleared before the callbacks run, so a replaceScene made from onExit or onEnter is kept for
    // the next change instead of being wiped.
    next_ = nullptr;
    if (old) {
        old->onExit();
        old->cleanup();
    }
    running_ = incoming;
    // Made for another screen size (the window changed meanwhile): placed for this one first.
    const Size visible = getVisibleSize(), madeFor = incoming->getContentSize();
    // The scene's own size stands for both the parent's and the screen's old size, so full-screen
    // layers inside it still match and are resized.
    if (!(madeFor == visible)) relayout(incoming.get(), madeFor, visible, madeFor, visible);
    incoming->onEnter();
    incoming->onEnterTransitionDidFinish();
    // old is released here; the scene and what only it held go now.
}

void Director::end() { ended_ = true; }

void Director::mainLoop(float dt) {
    if (ended_ || !animating_) return;
    std::vector<std::function<void()>> tasks;
    {
        // Swapped out under the lock but run outside it: a task can call runOnGameThread without
        // deadlock, and what it queues waits for the next frame.
        std::lock_guard<std::mutex> lock(tasksMutex_);
        tasks.swap(tasks_);
    }
    for (auto& t : tasks) t();
    HttpClient::getInstance().pump();  // replies queued by the default delivery
    Scheduler::getInstance().update(dt);
    ActionManager::getInstance().update(dt);
    // Comes after timers and actions, so a change they ask for happens in this frame, before
    // drawing.
    applyPendingScene();
    if (drawEnabled_) drawScene();
    // Drained after drawing, so objects autoreleased earlier in the frame last until its end.
    AutoreleasePool::getInstance().clear();
    Node::releaseRetiredChildLists();
    ++frames_;
}

void Director::runOnGameThread(std::function<void()> fn) {
    if (!fn) return;
    std::lock_guard<std::mutex> lock(tasksMutex_);
    tasks_.push_back(std::move(fn));
}

Size Director::getVisibleSize() const { return View::getInstance().getVisibleSize(); }

Vec2 Director::getVisibleOrigin() const { return View::getInstance().getVisibleOrigin(); }

Size Director::getWinSize() const { return View::getInstance().getVisibleSize(); }

void Director::relayoutForVisibleSize(const Size& before, const Size& now) {
    if (before == now) return;
    if (running_) relayout(running_.get(), before, now, before, now);
    if (overlay_) relayout(overlay_.get(), before, now, before, now);
}

void Director::setRenderer(std::unique_ptr<Renderer> r) { renderer_ = std::move(r); }

Renderer& Director::getRenderer() {
    if (!renderer_) renderer_ = std::make_unique<NullRenderer>();
    return *renderer_;
}

void Director::drawScene() {
    Renderer& r = getRenderer();
    const View& v = View::getInstance();
    const Size frame = v.getFrameSize();
    const Rect viewport = v.getViewportRect();
    r.setFrameArea(static_cast<int>(frame.width), static_cast<int>(frame.height), static_cast<int>(viewport.getMinX()),
                   static_cast<int>(viewport.getMinY()));
    r.beginFrame(static_cast<int>(viewport.size.width), static_cast<int>(viewport.size.height), v.getScaleX(), clear_);
    if (running_) running_->visit(r, AffineTransform::IDENTITY, false);
    if (overlay_) overlay_->visit(r, AffineTransform::IDENTITY, false);
    r.endFrame();
}

// The order matters. Scenes exit and clean up while listeners, actions and timers are still
// registered. The pool is drained before the caches are emptied, so pending objects let go of
// frames and textures first, and again afterwards for anything autoreleased meanwhile.
void Director::reset() {
    overlay_ = nullptr;
    if (next_) {
        next_->cleanup();
        next_ = nullptr;
    }
    if (running_) {
        RefPtr<Scene> old = running_;
        // Detached first, so getRunningScene() gives null during the exit callbacks.
        running_ = nullptr;
        old->onExit();
        old->cleanup();
    }
    {
        std::lock_guard<std::mutex> lock(tasksMutex_);
        tasks_.clear();
    }
    EventDispatcher::getInstance().removeAllEventListeners();
    ActionManager::getInstance().removeAll();
    Scheduler::getInstance().unscheduleAll();
    AutoreleasePool::getInstance().clear();
    SpriteFrameCache::getInstance().removeAll();
    Label::purgeCaches();  // glyph pages hold textures; they go with the cache
    TextureCache::getInstance().removeAllTextures();
    AutoreleasePool::getInstance().clear();
    Node::releaseRetiredChildLists();
    ended_ = false;
    animating_ = true;
    drawEnabled_ = true;
    frames_ = 0;
}

}  // namespace engine
