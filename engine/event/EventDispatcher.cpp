/*
 * Keeps a single list of touch and key listeners and works out whom to call afresh at every
 * dispatch. ordered() drops listeners whose node is gone, numbers the nodes of the running scene
 * in draw order and returns a sorted snapshot of one listener type. A began touch walks that
 * snapshot and records its claimers under the touch id; later phases go to those claimers alone
 * and do no sorting. Handlers may add or remove listeners at any point, so each dispatch loop runs
 * over copies and asks stillRegistered() before every call.
 */
#include "event/EventDispatcher.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "app/Director.h"
#include "base/Log.h"
#include "scene/Node.h"
#include "scene/Scene.h"

namespace engine {

// The old location becomes the previous one, so getDelta() covers the latest step only: from (10,
// 10) to (14, 13) it gives (4, 3).
void Touch::setTouchInfo(int id, const Vec2& location) {
    id_ = id;
    previous_ = location_;
    location_ = location;
}

// The listener comes back autoreleased; registering it puts a RefPtr in the list, which keeps it
// alive after the pool drains.
EventListenerTouchOneByOne* EventListenerTouchOneByOne::create() {
    auto* l = new EventListenerTouchOneByOne();
    l->autorelease();
    return l;
}

EventListenerKeyboard* EventListenerKeyboard::create() {
    auto* l = new EventListenerKeyboard();
    l->autorelease();
    return l;
}

struct EventDispatcher::Impl {
    std::vector<RefPtr<EventListener>> listeners;
    unsigned nextOrder = 0;
    // Lives from began to ended or cancelled. Claimers stand in the order in which they were
    // called.
    struct ActiveTouch {
        RefPtr<Touch> touch;
        std::vector<RefPtr<EventListenerTouchOneByOne>> claimers;
    };
    std::map<int, ActiveTouch> touches;

    // Draw order of every node under the running scene: children with z < 0, the node, then the rest.
    static void collectDrawOrder(Node* node, std::unordered_map<const Node*, unsigned>& order, unsigned& counter) {
        const auto& children = node->getChildren();
        // The first loop stops at the first child with z of 0 or more, so this relies on children
        // standing in ascending z order. A node P with children A (-1), B (0) and C (2) is
        // numbered A 0, P 1, B 2, C 3.
        size_t i = 0;
        for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i) collectDrawOrder(children[i], order, counter);
        order[node] = counter++;
        for (; i < children.size(); ++i) collectDrawOrder(children[i], order, counter);
    }

    // Listeners in calling order: fixed < 0, scene graph front-most first, fixed > 0.
    template <class L>
    std::vector<RefPtr<L>> ordered() {
        dropDead();
        // Rebuilt for each call, so a changed z order or parent counts from the next event on.
        std::unordered_map<const Node*, unsigned> drawOrder;
        if (Scene* scene = Director::getInstance().getRunningScene()) {
            unsigned counter = 0;
            collectDrawOrder(scene, drawOrder, counter);
        }
        std::vector<std::pair<std::pair<int, long long>, RefPtr<L>>> keyed;
        for (auto& l : listeners) {
            L* typed = dynamic_cast<L*>(l.get());
            if (!typed || !typed->isEnabled()) continue;
            // The key puts draw order first. Two listeners with order_ 2 and 3 on the node drawn
            // as 5 get -327682 and -327683, so the later one leads. The remainder stays below
            // 65536, so the node drawn as 4 cannot go under -327679 and nodes never mix.
            if (typed->isSceneGraph()) {
                Node* n = typed->getAssociatedNode();
                if (!n || !n->isRunning()) continue;
                auto it = drawOrder.find(n);
                // A node can be running yet stand outside the running scene's tree; it has no draw
                // order and gets no events.
                if (it == drawOrder.end()) continue;
                // Front-most first; among listeners of one node, the later added first.
                keyed.push_back({{0, -static_cast<long long>(it->second) * 65536 - typed->order_ % 65536}, typed});
            } else {
                // Priority 0 cannot occur here, as registration turns it into 1. Priority -2 with
                // order_ 7 gives -1999993, ahead of priority -1 with order_ 3 at -999997; equal
                // priorities go by order of adding.
                int group = typed->getFixedPriority() < 0 ? -1 : 1;
                keyed.push_back({{group, static_cast<long long>(typed->getFixedPriority()) * 1000000 + typed->order_}, typed});
            }
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<RefPtr<L>> out;
        out.reserve(keyed.size());
        for (auto& k : keyed) out.push_back(k.second);
        return out;
    }

    // Clearing registered_ lets a listener that somebody else still holds be added again for
    // another node.
    void dropDead() {
        listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                       [](const RefPtr<EventListener>& l) {
                                           if (l->isSceneGraph() && l->node_.expired()) {
                                               l->registered_ = false;
                                               return true;
                                           }
                                           return false;
                                       }),
                        listeners.end());
    }

    // Asked just before each call, because an earlier handler of the same event may have removed
    // or disabled this listener or taken its node off the stage.
    static bool stillRegistered(EventListener* l) {
        if (!l->registered_ || !l->isEnabled()) return false;
        if (l->isSceneGraph()) {
            Node* n = l->getAssociatedNode();
            return n && n->isRunning();
        }
        return true;
    }
};

EventDispatcher& EventDispatcher::getInstance() {
    static EventDispatcher instance;
    return instance;
}

EventDispatcher::Impl* EventDispatcher::impl() {
    if (!impl_) impl_ = new Impl();
    return impl_;
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
    if (!listener || !node) return;
    // A listener has one node, one priority and one order_, so it can be registered only once at a
    // time.
    if (listener->registered_) {
        ENGINE_LOGW("event", "listener added twice; ignored");
        return;
    }
    // The node is held weakly: registering does not keep it alive, and dropDead() clears up once
    // it is destroyed.
    listener->node_ = node;
    listener->sceneGraph_ = true;
    listener->fixedPriority_ = 0;
    listener->registered_ = true;
    listener->order_ = impl()->nextOrder++;
    impl()->listeners.push_back(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int priority) {
    if (!listener) return;
    if (priority == 0) {
        ENGINE_LOGW("event", "fixed priority 0 is reserved for scene-graph listeners; using 1");
        priority = 1;
    }
    if (listener->registered_) {
        ENGINE_LOGW("event", "listener added twice; ignored");
        return;
    }
    listener->node_ = nullptr;
    listener->sceneGraph_ = false;
    listener->fixedPriority_ = priority;
    listener->registered_ = true;
    listener->order_ = impl()->nextOrder++;
    impl()->listeners.push_back(listener);
}

void EventDispatcher::removeEventListener(EventListener* listener) {
    if (!listener) return;
    auto& v = impl()->listeners;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it->get() == listener) {
            // The flag is cleared before the erase, since the erase may drop the last reference to
            // the listener.
            listener->registered_ = false;
            v.erase(it);
            break;
        }
    }
    // Touches still down forget the listener too, so even if it is added again at once it gets no
    // more of them. Only its address is compared here, as the object may be gone.
    for (auto& [id, t] : impl()->touches) {
        auto& c = t.claimers;
        c.erase(std::remove_if(c.begin(), c.end(), [&](const auto& x) { return x.get() == listener; }), c.end());
    }
}

void EventDispatcher::removeEventListenersForTarget(Node* node, bool recursive) {
    if (!node) return;
    // Matches are gathered first because removeEventListener() erases from the list being walked.
    // The raw pointers hold, as the list keeps its reference to each until its turn comes.
    std::vector<EventListener*> doomed;
    for (auto& l : impl()->listeners) {
        if (!l->isSceneGraph()) continue;
        Node* n = l->getAssociatedNode();
        if (!n) continue;
        bool match = n == node;
        if (!match && recursive) {
            for (Node* p = n->getParent(); p; p = p->getParent())
                if (p == node) {
                    match = true;
                    break;
                }
        }
        if (match) doomed.push_back(l.get());
    }
    for (auto* l : doomed) removeEventListener(l);
}

void EventDispatcher::removeAllEventListeners() {
    for (auto& l : impl()->listeners) l->registered_ = false;
    impl()->listeners.clear();
    // Fingers still on the screen lose their entries, so their later moved and ended phases are
    // ignored.
    impl()->touches.clear();
}

size_t EventDispatcher::listenerCount() const { return impl_ ? impl_->listeners.size() : 0; }

void EventDispatcher::dispatchTouch(TouchPhase phase, int touchId, const Vec2& location) {
    Impl* d = impl();
    if (phase == TouchPhase::Began) {
        // A began for a touch still down (a lost release) cancels the old one first.
        if (d->touches.count(touchId)) dispatchTouch(TouchPhase::Cancelled, touchId, d->touches[touchId].touch->getLocation());
        auto* touch = new Touch();
        touch->autorelease();
        // setStart() must come first: setTouchInfo() copies the current location into the previous
        // one, so the first delta is zero.
        touch->setStart(location);
        touch->setTouchInfo(touchId, location);
        Impl::ActiveTouch active;
        active.touch = touch;
        for (auto& l : d->ordered<EventListenerTouchOneByOne>()) {
            if (!Impl::stillRegistered(l.get()) || !l->onTouchBegan) continue;
            Event ev;
            ev.currentTarget_ = l->getAssociatedNode();
            // Swallowing takes effect only together with a claim; a listener that returns false
            // lets the touch go on. stopPropagation() ends the walk either way and keeps a claim
            // just made.
            if (l->onTouchBegan(touch, &ev)) {
                active.claimers.push_back(l);
                if (l->isSwallowTouches()) break;
            }
            if (ev.isStopped()) break;
        }
        // Stored even with no claimers, since the entry is what marks this id as down.
        d->touches[touchId] = std::move(active);
        return;
    }
    auto it = d->touches.find(touchId);
    if (it == d->touches.end()) return;
    // This reference keeps the touch alive once its entry is erased below.
    RefPtr<Touch> touch = it->second.touch;
    touch->setTouchInfo(touchId, location);
    auto claimers = it->second.claimers;  // handlers may add or remove listeners
    // Erased before the handlers run, so one that starts a new touch with the same id meets no old
    // entry. The iterator is not used after this.
    if (phase != TouchPhase::Moved) d->touches.erase(touchId);
    for (auto& l : claimers) {
        if (!Impl::stillRegistered(l.get())) continue;
        Event ev;
        ev.currentTarget_ = l->getAssociatedNode();
        switch (phase) {
        case TouchPhase::Moved:
            if (l->onTouchMoved) l->onTouchMoved(touch.get(), &ev);
            break;
        case TouchPhase::Ended:
            if (l->onTouchEnded) l->onTouchEnded(touch.get(), &ev);
            break;
        case TouchPhase::Cancelled:
            if (l->onTouchCancelled) l->onTouchCancelled(touch.get(), &ev);
            break;
        default: break;
        }
        if (ev.isStopped()) break;
    }
}

// Keys have no claiming: press and release are each offered down the whole order until a handler
// stops the event, so a release can reach a listener that never saw the press.
void EventDispatcher::dispatchKey(KeyCode code, bool pressed) {
    for (auto& l : impl()->ordered<EventListenerKeyboard>()) {
        if (!Impl::stillRegistered(l.get())) continue;
        Event ev;
        ev.currentTarget_ = l->getAssociatedNode();
        auto& fn = pressed ? l->onKeyPressed : l->onKeyReleased;
        if (fn) fn(code, &ev);
        if (ev.isStopped()) break;
    }
}

}  // namespace engine
