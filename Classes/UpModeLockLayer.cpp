/*
 * Shows a message box over the running scene with text passed in from outside. showOnRunningScene
 * builds the layer through getLayer, which stores the text, and showDialog adds it; onEnter then
 * writes the text into the label the layout bound. A press on any button bound to onButtonClicked
 * removes the box.
 */
#include "UpModeLockLayer.h"

#include <cstring>

#include "DialogStyle.h"
#include "app/Director.h"
#include "scene/Scene.h"

UpModeLockLayer* UpModeLockLayer::getLayer(const char* text) {
    UpModeLockLayer* layer = loadLayoutLayer<UpModeLockLayer>("UpModeLockLayer", "UpModeLockLayer.ccbi");
    // Left unset for null, so onEnter then keeps the label's layout text; an empty string is set
    // and clears it.
    if (layer && text) layer->message_ = std::string(text);
    return layer;
}

bool UpModeLockLayer::showOnRunningScene(const char* text) {
    // Tested before a layer is built, so nothing is loaded when there is nothing to show.
    if (!text) return false;
    engine::Scene* scene = engine::Director::getInstance().getRunningScene();
    if (!scene) return false;
    UpModeLockLayer* layer = getLayer(text);
    if (!layer) return false;
    return showDialog(scene, layer);
}

bool UpModeLockLayer::onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) {
    if (target != this) return false;
    ENGINE_BIND_MEMBER("layerButtons", layerButtons);
    ENGINE_BIND_MEMBER("lbContent", lbContent);
    return false;
}

engine::ControlButton::Callback UpModeLockLayer::onResolveControlSelector(engine::Ref* target, const char* selectorName) {
    if (target == this && std::strcmp(selectorName, "onButtonClicked") == 0)
        return [this](engine::Ref* sender, engine::ControlButton::EventType e) { onButtonClicked(sender, e); };
    return {};
}

void UpModeLockLayer::onNodeLoaded(engine::Node* node, engine::NodeLoader*) {
    if (node != this) return;
    using S = engine::ControlButton::State;
    styleDialogButtons(layerButtons.get(), {S::NORMAL, S::HIGHLIGHTED, S::DISABLED});
}

void UpModeLockLayer::onEnter() {
    BaseLayer::onEnter();
    // The host's text as it came, never looked up as a text key.
    if (message_ && lbContent) lbContent->setString(*message_);
}

void UpModeLockLayer::onButtonClicked(engine::Ref*, engine::ControlButton::EventType) {
    playClickSound();
    // Must stay last: removal may release this layer.
    removeFromParentAndCleanup(true);
}
