/*
 * Steps the listed actions once per frame and lets callbacks add or remove actions in the middle
 * of that walk. An element groups one node's actions: targets_ finds it by node, while order_ owns
 * it and fixes the stepping order. While updating_ is set, removal only nulls slots or marks
 * elements dead, and purge clears both away after the walk. The list holds one reference to an
 * action from addAction until its removal.
 */
#include "action/ActionManager.h"

#include <algorithm>

#include "base/Log.h"
#include "scene/Node.h"

namespace engine {

// The target pointer is not retained, so it may be stale once dead is set. Check dead before
// following it.
struct ActionManager::Element {
    Node* target = nullptr;
    std::vector<Action*> actions;  // retained; a null slot was removed while updating
    bool paused = false;
    bool dead = false;  // removed while updating; freed after the update
};

ActionManager& ActionManager::getInstance() {
    static ActionManager m;
    return m;
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
    if (!action || !target) return;
    // One action object drives one node: starting it again elsewhere would tear it away
    // from the node it is moving.
    Node* owner = action->getOriginalTarget();
    // Only a listing that still exists blocks the call; an action that has finished on its old
    // node may be started on a new one.
    if (owner && owner != target) {
        auto other = targets_.find(owner);
        if (other != targets_.end() &&
            std::find(other->second->actions.begin(), other->second->actions.end(), action) != other->second->actions.end()) {
            ENGINE_LOGW("Action", "runAction: the action already runs on another node; run a clone() instead");
            return;
        }
    }
    Element* e;
    auto it = targets_.find(target);
    if (it == targets_.end()) {
        e = new Element();
        e->target = target;
        e->paused = paused;
        targets_[target] = e;
        order_.push_back(e);
    } else {
        // An existing element keeps its own paused state and the argument is ignored. Adding an
        // action that is already listed changes nothing and does not restart it.
        e = it->second;
        if (std::find(e->actions.begin(), e->actions.end(), action) != e->actions.end()) return;
    }
    action->retain();
    e->actions.push_back(action);
    // Comes last, so that code run by the start already finds the action listed and retained.
    action->startWithTarget(target);
}

namespace {
// Takes the action out of its slot: stopped, then released. While updating, the slot is
// nulled rather than erased so the walk over the list stays valid.
void drop(std::vector<Action*>& actions, size_t i, bool updating) {
    Action* a = actions[i];
    // The slot is emptied before stop runs, so code called from stop cannot find this action and
    // release it a second time.
    if (updating) actions[i] = nullptr;
    else actions.erase(actions.begin() + static_cast<long>(i));
    a->stop();
    a->release();
}
}  // namespace

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    // An action that was never started has a null original target. addAction refuses null nodes,
    // so the lookup then finds nothing.
    auto it = targets_.find(action->getOriginalTarget());
    if (it == targets_.end()) return;
    auto& acts = it->second->actions;
    auto pos = std::find(acts.begin(), acts.end(), action);
    if (pos == acts.end()) return;
    drop(acts, static_cast<size_t>(pos - acts.begin()), updating_);
    if (!updating_) purge();
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    auto it = targets_.find(target);
    if (it == targets_.end()) return;
    Element* e = it->second;
    // Unlinked before any stop call, so an action added from there gets a new element instead of
    // joining the dead one.
    targets_.erase(it);
    e->dead = true;
    // Stopping may run code that adds actions to the same target: take the list first.
    std::vector<Action*> acts;
    acts.swap(e->actions);
    for (Action* a : acts) {
        if (!a) continue;
        a->stop();
        a->release();
    }
    if (!updating_) purge();
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    auto it = targets_.find(target);
    if (it == targets_.end()) return;
    auto& acts = it->second->actions;
    for (size_t i = 0; i < acts.size(); ++i) {
        if (acts[i] && acts[i]->getTag() == tag) {
            // Only the earliest added match goes; later actions with the same tag keep running.
            drop(acts, i, updating_);
            break;
        }
    }
    if (!updating_) purge();
}

void ActionManager::removeAllActionsByTag(int tag, Node* target) {
    auto it = targets_.find(target);
    if (it == targets_.end()) return;
    Element* e = it->second;
    for (size_t i = 0; i < e->actions.size();) {
        Action* a = e->actions[i];
        if (a && a->getTag() == tag) {
            drop(e->actions, i, updating_);
            // A nulled slot stays in place, so the index must move on. After an erase the next
            // action has slid into slot i: with tags 5, 5, 7, removing 5 looks at index 0 three
            // times.
            if (updating_) ++i;
        } else {
            ++i;
        }
    }
    if (!updating_) purge();
}

// The result is borrowed, not retained; a caller that keeps it beyond the action's run must retain
// it.
Action* ActionManager::getActionByTag(int tag, const Node* target) const {
    auto it = targets_.find(target);
    if (it == targets_.end()) return nullptr;
    for (Action* a : it->second->actions)
        if (a && a->getTag() == tag) return a;
    return nullptr;
}

// Paused and endless actions count here, unlike in runningFiniteActions.
size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
    auto it = targets_.find(target);
    if (it == targets_.end()) return 0;
    size_t n = 0;
    for (Action* a : it->second->actions)
        if (a) ++n;
    return n;
}

// Has no effect on a node without listed actions, and nothing is remembered for actions added
// later.
void ActionManager::pauseTarget(Node* target) {
    auto it = targets_.find(target);
    if (it != targets_.end()) it->second->paused = true;
}

void ActionManager::resumeTarget(Node* target) {
    auto it = targets_.find(target);
    if (it != targets_.end()) it->second->paused = false;
}

void ActionManager::update(float dt) {
    updating_ = true;
    // Elements and actions added by callbacks start next frame.
    const size_t count = order_.size();
    for (size_t i = 0; i < count; ++i) {
        Element* e = order_[i];
        if (e->dead || e->paused) continue;
        // Held for the walk: a callback may remove the node, which would otherwise free it here.
        RefPtr<Node> holdTarget(e->target);
        current_ = e;
        const size_t n = e->actions.size();
        // Dead is tested before the slot is read, since removing the whole target leaves the list
        // empty while n keeps its old value.
        for (size_t j = 0; j < n && !e->dead && !e->paused; ++j) {
            Action* a = e->actions[j];
            if (!a) continue;
            // The step may remove this very action and drop the list's reference; this extra one
            // keeps the object alive for the checks that follow.
            a->retain();
            a->step(dt);
            // If the slot no longer holds the action, it was removed during the step and has
            // already been stopped and released.
            if (!e->dead && e->actions[j] == a && a->isDone()) {
                e->actions[j] = nullptr;
                a->stop();
                a->release();
            }
            a->release();
        }
        current_ = nullptr;
    }
    updating_ = false;
    purge();
}

void ActionManager::purge() {
    for (Element* e : order_) {
        auto& acts = e->actions;
        acts.erase(std::remove(acts.begin(), acts.end(), nullptr), acts.end());
    }
    order_.erase(std::remove_if(order_.begin(), order_.end(),
                                [this](Element* e) {
                                    if (!e->dead && !e->actions.empty()) return false;
                                    // A dead element was unlinked earlier, and its node may have a
                                    // newer element by now. Erasing by node here would unlink that
                                    // one.
                                    if (!e->dead) targets_.erase(e->target);
                                    delete e;
                                    return true;
                                }),
                 order_.end());
}

size_t ActionManager::runningFiniteActions() const {
    size_t n = 0;
    for (const Element* e : order_) {
        if (e->dead || e->paused) continue;
        for (const Action* a : e->actions)
            if (a && a->isFinite()) ++n;
    }
    return n;
}

size_t ActionManager::runningFiniteActionsUnder(const Node* root) const {
    size_t n = 0;
    for (const Element* e : order_) {
        if (e->dead || e->paused) continue;
        bool under = false;
        // The walk starts at the node itself, so actions on root count too. A null root matches
        // nothing and gives 0.
        for (const Node* p = e->target; p; p = p->getParent())
            if (p == root) {
                under = true;
                break;
            }
        if (!under) continue;
        for (const Action* a : e->actions)
            if (a && a->isFinite()) ++n;
    }
    return n;
}

void ActionManager::removeAll() {
    std::vector<Element*> all;
    all.swap(order_);
    targets_.clear();
    for (Element* e : all) {
        // References are dropped without calling stop, so stop overrides do not run on this path.
        for (Action* a : e->actions)
            if (a) a->release();
        e->actions.clear();
        e->dead = true;
    }
    if (updating_) {
        // Putting the same elements back keeps the indexes of the running walk valid; it skips
        // them because they are marked dead.
        order_ = std::move(all);  // freed once the update in progress has finished
    } else {
        for (Element* e : all) delete e;
    }
}

}  // namespace engine
