#pragma once
// Touches and keys. One-touch listeners: fixed priorities (lower first) and scene-graph
// priorities (front-most node first, ahead of fixed priorities above 0, after those below 0).
// A listener whose began returns true claims the touch: moved, ended and cancelled reach only
// it. A swallowing claimer stops the touch from reaching listeners after it. Listeners of nodes
// off the stage (not running) are not called, and a listener whose node is destroyed is dropped;
// visibility is the handler's business (menus and buttons ignore touches while hidden).
// Locations are in design points, origin at the bottom left of the screen.
#include <functional>
#include <vector>

#include "base/Geometry.h"
#include "base/Ref.h"

namespace engine {

class Node;

class Touch : public Ref {
public:
    int getId() const { return id_; }
    Vec2 getLocation() const { return location_; }
    Vec2 getStartLocation() const { return start_; }
    Vec2 getPreviousLocation() const { return previous_; }
    Vec2 getDelta() const { return location_ - previous_; }
    void setTouchInfo(int id, const Vec2& location);  // keeps the previous location
    void setStart(const Vec2& s) {
        start_ = s;
        previous_ = s;
        location_ = s;
    }

private:
    int id_ = 0;
    Vec2 location_, start_, previous_;
};

class Event {
public:
    void stopPropagation() { stopped_ = true; }
    bool isStopped() const { return stopped_; }
    Node* getCurrentTarget() const { return currentTarget_; }
    Node* currentTarget_ = nullptr;
    bool stopped_ = false;
};

enum class KeyCode { NONE = 0, BACK = 6, ENTER = 35, SPACE = 59, ESCAPE = 6, OTHER = 1000 };

class EventListener : public Ref {
public:
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    Node* getAssociatedNode() const { return node_.get(); }
    int getFixedPriority() const { return fixedPriority_; }
    bool isSceneGraph() const { return sceneGraph_; }

    WeakPtr<Node> node_;
    int fixedPriority_ = 0;
    bool sceneGraph_ = false;
    bool enabled_ = true;
    bool registered_ = false;
    unsigned order_ = 0;
};

class EventListenerTouchOneByOne : public EventListener {
public:
    static EventListenerTouchOneByOne* create();
    void setSwallowTouches(bool s) { swallow_ = s; }
    bool isSwallowTouches() const { return swallow_; }
    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    std::function<void(Touch*, Event*)> onTouchCancelled;

private:
    bool swallow_ = false;
};

class EventListenerKeyboard : public EventListener {
public:
    static EventListenerKeyboard* create();
    std::function<void(KeyCode, Event*)> onKeyPressed;
    std::function<void(KeyCode, Event*)> onKeyReleased;
};

enum class TouchPhase { Began, Moved, Ended, Cancelled };

class EventDispatcher {
public:
    static EventDispatcher& getInstance();
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    void addEventListenerWithFixedPriority(EventListener* listener, int priority);  // priority != 0
    void removeEventListener(EventListener* listener);
    void removeEventListenersForTarget(Node* node, bool recursive = false);
    void removeAllEventListeners();
    size_t listenerCount() const;

    // Called by the hosts (and tests) on the game thread.
    void dispatchTouch(TouchPhase phase, int touchId, const Vec2& location);
    void dispatchKey(KeyCode code, bool pressed);

private:
    struct Impl;
    Impl* impl();
    Impl* impl_ = nullptr;
};

}  // namespace engine
