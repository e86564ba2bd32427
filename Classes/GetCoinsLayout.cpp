/*
 * Loads the store's layout and, once it enters the stage, adds the check-in dialog to the same
 * parent and removes itself. The click handler is the other way it closes.
 */
#include "GetCoinsLayout.h"

#include <cstring>

#include "CheckinLayer.h"
#include "DialogStyle.h"

GetCoinsLayout* GetCoinsLayout::getLayer() { return loadLayoutLayer<GetCoinsLayout>("GetCoinsLayout", "GetCoinsLayout.ccbi"); }

bool GetCoinsLayout::onAssignMember(engine::Ref*, const char*, engine::Node*) { return false; }

engine::ControlButton::Callback GetCoinsLayout::onResolveControlSelector(engine::Ref* target, const char* selectorName) {
    if (target == this && std::strcmp(selectorName, "onButtonClicked") == 0)
        return [this](engine::Ref* sender, engine::ControlButton::EventType e) { onButtonClicked(sender, e); };
    return {};
}

void GetCoinsLayout::onNodeLoaded(engine::Node*, engine::NodeLoader*) {}

void GetCoinsLayout::onEnter() {
    BaseLayer::onEnter();
    // removeFromParentAndCleanup may drop the last reference while this function is still running;
    // the extra one keeps the object alive until it returns.
    engine::RefPtr<GetCoinsLayout> keep(this);
    if (engine::Node* parent = getParent()) {
        if (CheckinLayer* checkin = CheckinLayer::getLayer()) showDialog(parent, checkin);
    }
    removeFromParentAndCleanup(true);
}

void GetCoinsLayout::onButtonClicked(engine::Ref*, engine::ControlButton::EventType) {
    playClickSound();
    removeFromParentAndCleanup(true);
}
