/*
 * Swaps itself for the coin store as soon as it enters a parent. onEnter shows the store on that
 * parent and then removes the prompt, while the two button handlers only click and close.
 */
#include "NoCoinsLayout.h"

#include <cstring>

#include "DialogStyle.h"
#include "GetCoinsLayout.h"

NoCoinsLayout* NoCoinsLayout::getLayer() { return loadLayoutLayer<NoCoinsLayout>("NoCoinsLayout", "NoCoinsLayout.ccbi"); }

bool NoCoinsLayout::onAssignMember(engine::Ref*, const char*, engine::Node*) { return false; }

engine::ControlButton::Callback NoCoinsLayout::onResolveControlSelector(engine::Ref* target, const char* selectorName) {
    if (target != this) return {};
    if (std::strcmp(selectorName, "onConfirmClicked") == 0)
        return [this](engine::Ref* sender, engine::ControlButton::EventType e) { onConfirmClicked(sender, e); };
    if (std::strcmp(selectorName, "onCancelClicked") == 0)
        return [this](engine::Ref* sender, engine::ControlButton::EventType e) { onCancelClicked(sender, e); };
    return {};
}

void NoCoinsLayout::onNodeLoaded(engine::Node*, engine::NodeLoader*) {}

void NoCoinsLayout::onEnter() {
    BaseLayer::onEnter();
    // Removal may drop the last outside reference while this method is still running; this one
    // holds the object until it returns.
    engine::RefPtr<NoCoinsLayout> keep(this);
    if (engine::Node* parent = getParent()) {
        // The store goes on before the prompt comes off, since removal clears the parent. If no
        // store can be made, the prompt still leaves.
        if (GetCoinsLayout* store = GetCoinsLayout::getLayer()) showDialog(parent, store);
    }
    removeFromParentAndCleanup(true);
}

void NoCoinsLayout::onConfirmClicked(engine::Ref*, engine::ControlButton::EventType) {
    playClickSound();
    removeFromParentAndCleanup(true);
}

void NoCoinsLayout::onCancelClicked(engine::Ref*, engine::ControlButton::EventType) {
    playClickSound();
    removeFromParentAndCleanup(true);
}
