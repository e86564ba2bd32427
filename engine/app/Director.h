#pragma once
// The director runs the scenes and the main loop. One frame: run queued game-thread tasks
// (input from other threads, HTTP replies, host calls) -> timers -> actions -> scene change
// if one is pending -> visit and draw -> drain the autorelease pool. The platform advances the
// Clock before each mainLoop call.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Geometry.h"
#include "base/Ref.h"
#include "render/Renderer.h"
#include "scene/Scene.h"

namespace engine {

class Director {
public:
    static Director& getInstance();

    void runWithScene(Scene* scene);
    // The new scene takes over at the start of the next frame (or at once via applyPendingScene).
    void replaceScene(Scene* scene);
    void applyPendingScene();
    Scene* getRunningScene() const { return running_.get(); }
    // A scene handed to replaceScene that has not taken over yet.
    bool hasPendingScene() const { return next_ != nullptr; }
    void end();  // ends the main loop after this frame
    bool isEnded() const { return ended_; }

    // One frame of dt seconds (the hosts call it; headless runs pass exactly 1/60).
    void mainLoop(float dt);
    void stopAnimation() { animating_ = false; }  // frames are skipped while stopped
    void startAnimation() { animating_ = true; }
    bool isAnimating() const { return animating_; }
    void setAnimationInterval(double seconds) { interval_ = seconds; }
    double getAnimationInterval() const { return interval_; }
    unsigned long getTotalFrames() const { return frames_; }

    // Thread-safe: runs fn on the game thread at the start of the next frame.
    void runOnGameThread(std::function<void()> fn);

    // Design resolution and the screen (see View).
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    Size getWinSize() const;  // the design size after the policy (same as visible for fixed width)
    // The view calls it when the visible size changed: the running scene (and the overlay) are
    // placed again for the new size, each node by its placement, then told through
    // Node::onVisibleSizeChanged. Layers and scenes that were the size of the screen keep
    // being so. A scene waiting to take over is placed again when it does.
    void relayoutForVisibleSize(const Size& before, const Size& now);
    float getContentScaleFactor() const { return contentScale_; }
    void setContentScaleFactor(float s) { contentScale_ = s; }

    void setRenderer(std::unique_ptr<Renderer> r);
    Renderer& getRenderer();
    void setClearColor(const Color4F& c) { clear_ = c; }
    void drawScene();  // visit and draw the running scene now (screenshots)
    // A node drawn above every scene, kept across scene changes (a marker the player must always
    // see); null for none. Dropped by reset().
    void setOverlay(Node* node) { overlay_ = node; }
    Node* getOverlay() const { return overlay_.get(); }
    // Frames without drawing, for headless runs that look at nothing (the driver without --gl).
    void setDrawEnabled(bool on) { drawEnabled_ = on; }
    bool isDrawEnabled() const { return drawEnabled_; }
    void reset();  // tears down scenes, caches and listeners (tests)

private:
    Director();
    RefPtr<Scene> running_, next_;
    RefPtr<Node> overlay_;
    bool ended_ = false, animating_ = true, drawEnabled_ = true;
    double interval_ = 1.0 / 60;
    unsigned long frames_ = 0;
    float contentScale_ = 1;
    Color4F clear_{0, 0, 0, 1};
    std::unique_ptr<Renderer> renderer_;
    std::mutex tasksMutex_;
    std::vector<std::function<void()>> tasks_;
};

}  // namespace engine
