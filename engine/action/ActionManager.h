#pragma once
// Runs every node's actions once per frame. Actions of a paused target do not advance.
// A node's actions are stopped when it is cleaned up (removed with cleanup).
#include <unordered_map>
#include <vector>

#include "action/Action.h"

namespace engine {

class ActionManager {
public:
    static ActionManager& getInstance();
    void addAction(Action* action, Node* target, bool paused);
    void removeAction(Action* action);
    void removeAllActionsFromTarget(Node* target);
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsByTag(int tag, Node* target);
    Action* getActionByTag(int tag, const Node* target) const;
    size_t getNumberOfRunningActionsInTarget(const Node* target) const;
    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    void update(float dt);
    // Finite actions on unpaused targets (what the driver's settle waits for).
    size_t runningFiniteActions() const;
    size_t runningFiniteActionsUnder(const Node* root) const;
    void removeAll();

private:
    struct Element;
    std::unordered_map<const Node*, Element*> targets_;
    std::vector<Element*> order_;
    Element* current_ = nullptr;
    bool updating_ = false;
    void purge();
};

}  // namespace engine
