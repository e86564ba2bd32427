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
    next_ = scene;
}

void Director::applyPendingScene() {
    if (!next_) return;
    RefPtr<Scene> old = running_;
    RefPtr<Scene> incoming = next_;
    next_ = nullptr;
    if (old) {
        old->onExit();
        old->cleanup();
    }
    running_ = incoming;
    incoming->onEnter();
    incoming->onEnterTransitionDidFinish();
    // old is released here; the scene and what only it held go now.
}

void Director::end() { ended_ = true; }

void Director::mainLoop(float dt) {
    if (ended_ || !animating_) return;
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(tasksMutex_);
        tasks.swap(tasks_);
    }
    for (auto& t : tasks) t();
    HttpClient::getInstance().pump();  // replies queued by the default delivery
    Scheduler::getInstance().update(dt);
    ActionManager::getInstance().update(dt);
    applyPendingScene();
    if (drawEnabled_) drawScene();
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

void Director::setRenderer(std::unique_ptr<Renderer> r) { renderer_ = std::move(r); }

Renderer& Director::getRenderer() {
    if (!renderer_) renderer_ = std::make_unique<NullRenderer>();
    return *renderer_;
}

void Director::drawScene() {
    Renderer& r = getRenderer();
    const View& v = View::getInstance();
    const Size frame = v.getFrameSize();
    r.beginFrame(static_cast<int>(frame.width), static_cast<int>(frame.height), v.getScaleX(), clear_);
    if (running_) running_->visit(r, AffineTransform::IDENTITY, false);
    if (overlay_) overlay_->visit(r, AffineTransform::IDENTITY, false);
    r.endFrame();
}

void Director::reset() {
    overlay_ = nullptr;
    if (next_) {
        next_->cleanup();
        next_ = nullptr;
    }
    if (running_) {
        RefPtr<Scene> old = running_;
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
