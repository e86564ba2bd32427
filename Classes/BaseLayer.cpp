#include "BaseLayer.h"

#include "DialogStyle.h"
#include "event/EventDispatcher.h"

BaseLayer::BaseLayer() {
    // The dispatcher keeps the listener and drops it with the layer.
    auto* modal = engine::EventListenerTouchOneByOne::create();
    modal->setSwallowTouches(true);
    modal->onTouchBegan = [](engine::Touch*, engine::Event*) { return true; };
    engine::EventDispatcher::getInstance().addEventListenerWithSceneGraphPriority(modal, this);
}

void BaseLayer::showToast(const std::string& text, float seconds) { addToast(getParent(), text, seconds); }

void BaseLayer::onToastDismiss(engine::Node* toast) { removeToast(toast); }
