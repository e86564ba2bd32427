#include "BaseLayer.h"

#include <functional>

#include "DialogStyle.h"
#include "app/Director.h"
#include "event/EventDispatcher.h"
#include "ui/ControlButton.h"

namespace {
bool shownOnStage(const engine::Node* node) {
    if (!node->isRunning()) return false;
    for (const engine::Node* n = node; n; n = n->getParent())
        if (!n->isVisible()) return false;
    return true;
}

// Calls `at` on each node in draw order, as Node::visit draws them (children below zero, the
// node, the rest), until it answers true; true when it did.
bool inDrawOrder(engine::Node* node, const std::function<bool(engine::Node*)>& at) {
    const auto& children = node->getChildren();
    size_t i = 0;
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i)
        if (inDrawOrder(children[i], at)) return true;
    if (at(node)) return true;
    for (; i < children.size(); ++i)
        if (inDrawOrder(children[i], at)) return true;
    return false;
}

BaseLayer* asShownDialog(engine::Node* node) {
    auto* dialog = dynamic_cast<BaseLayer*>(node);
    return dialog && shownOnStage(dialog) ? dialog : nullptr;
}

// The button tagged `tag` that belongs to the dialog itself (not to a dialog stacked inside it).
engine::ControlButton* ownButton(engine::Node* node, int tag) {
    for (engine::Node* child : node->getChildren()) {
        if (dynamic_cast<BaseLayer*>(child)) continue;
        if (auto* button = dynamic_cast<engine::ControlButton*>(child); button && button->getTag() == tag) return button;
        if (engine::ControlButton* found = ownButton(child, tag)) return found;
    }
    return nullptr;
}
}  // namespace

BaseLayer::BaseLayer() {
    // The dispatcher keeps the listeners and drops them with the layer.
    auto* modal = engine::EventListenerTouchOneByOne::create();
    modal->setSwallowTouches(true);
    modal->onTouchBegan = [](engine::Touch*, engine::Event*) { return true; };
    engine::EventDispatcher::getInstance().addEventListenerWithSceneGraphPriority(modal, this);

    // Keys reach the front-most node first: the topmost dialog takes Back before the screen does.
    auto* keys = engine::EventListenerKeyboard::create();
    auto onKey = [this](engine::KeyCode code, engine::Event* event, bool released) {
        if (code != engine::KeyCode::BACK || topmostDialog() != this) return;
        event->stopPropagation();
        if (!released) return;
        engine::RefPtr<BaseLayer> keep(this);
        onBackKey();
    };
    keys->onKeyPressed = [onKey](engine::KeyCode code, engine::Event* event) { onKey(code, event, false); };
    keys->onKeyReleased = [onKey](engine::KeyCode code, engine::Event* event) { onKey(code, event, true); };
    engine::EventDispatcher::getInstance().addEventListenerWithSceneGraphPriority(keys, this);
}

bool BaseLayer::showDialog(engine::Node* screen, BaseLayer* dialog) {
    if (!screen || !dialog) return false;
    screen->addChild(dialog, kDialogZOrder);
    return true;
}

void BaseLayer::visit(engine::Renderer& renderer, const engine::AffineTransform& parentTransform, bool parentDirty) {
    // Settled as the frame is drawn, so the first frame is right and a dialog that hands over
    // and leaves in the same callback (not enough coins -> the coin store) no longer counts.
    if (isVisible()) dimOnlyWhenLowest();
    engine::Layer::visit(renderer, parentTransform, parentDirty);
}

bool BaseLayer::dialogDrawnBefore() const {
    engine::Scene* scene = engine::Director::getInstance().getRunningScene();
    if (!scene) return false;
    bool under = false;
    inDrawOrder(scene, [&](engine::Node* n) {
        if (n == this) return true;
        if (asShownDialog(n)) under = true;
        return false;
    });
    return under;
}

void BaseLayer::dimOnlyWhenLowest() {
    const bool under = dialogDrawnBefore();
    if (!under) {
        // The dialog beneath has closed: this one dims the screen again.
        for (auto& dim : hiddenDims_)
            if (dim->getParent() == this) dim->setVisible(true);
        hiddenDims_.clear();
        return;
    }
    const engine::Size screen = getContentSize();
    for (engine::Node* c : getChildren())
        if (dynamic_cast<engine::LayerColor*>(c) && c->isVisible() && c->getContentSize().width >= screen.width &&
            c->getContentSize().height >= screen.height) {
            c->setVisible(false);
            hiddenDims_.emplace_back(c);
        }
}

BaseLayer* BaseLayer::topmostDialog() {
    engine::Scene* scene = engine::Director::getInstance().getRunningScene();
    BaseLayer* top = nullptr;
    // The last shown dialog in draw order is the one on top.
    if (scene)
        inDrawOrder(scene, [&](engine::Node* n) {
            if (BaseLayer* d = asShownDialog(n)) top = d;
            return false;
        });
    return top;
}

void BaseLayer::onBackKey() {
    engine::ControlButton* close = ownButton(this, getBackButtonTag());
    if (close && close->isEnabled() && shownOnStage(close)) {
        close->sendActionsForControlEvents(engine::ControlButton::EventType::TOUCH_UP_INSIDE);
        return;
    }
    removeFromParentAndCleanup(true);
}

void BaseLayer::showToast(const std::string& text, float seconds) { addToast(getParent(), text, seconds); }

void BaseLayer::onToastDismiss(engine::Node* toast) { removeToast(toast); }
