/*
 * Builds a centred text layer in code, needing no layout file, and ties the Back key to a callback
 * given by the caller. create() stores the text and callback; the key listener exists only between
 * onEnter and onExit.
 */
#include "MessageLayer.h"

#include "DialogStyle.h"
#include "GameHelpers.h"
#include "app/Director.h"
#include "base/Log.h"
#include "scene/Label.h"

MessageLayer* MessageLayer::create(const std::string& file, std::function<void()> onBack) {
    auto* layer = new MessageLayer();
    if (!layer->init()) {
        delete layer;
        return nullptr;
    }
    // Comes after the init check, because the failure path deletes the layer directly.
    layer->autorelease();
    layer->onBack_ = std::move(onBack);
    layer->text_ = formatText(localizedText("screen_broken"), file);
    ENGINE_LOGE("screen", "%s cannot be read; a message screen stands in for it", file.c_str());
    engine::Size screen = engine::Director::getInstance().getVisibleSize();
    // Text wraps at 280 wide; a height of 0 lets the label grow with its lines.
    engine::Label* label = engine::Label::createWithSystemFont(layer->text_, "Helvetica", 16, engine::Size(280, 0),
                                                               engine::TextHAlignment::CENTER, engine::TextVAlignment::CENTER);
    if (label) {
        label->setColor(engine::Color3B::WHITE);
        label->setPosition(screen.width / 2, screen.height / 2);
        label->setPlacement({engine::Vec2(0.5f, 0.5f), engine::Vec2::ZERO});
        layer->addChild(label);
    }
    return layer;
}

engine::Scene* MessageLayer::scene(const std::string& file, std::function<void()> onBack) {
    engine::Scene* s = engine::Scene::create();
    if (MessageLayer* layer = create(file, std::move(onBack))) s->addChild(layer);
    return s;
}

void MessageLayer::onEnter() {
    Layer::onEnter();
    // Guards against a second registration, which would run onBack_ twice for one key press.
    if (keyListener_) return;
    keyListener_ = engine::EventListenerKeyboard::create();
    keyListener_->onKeyReleased = [this](engine::KeyCode code, engine::Event*) {
        if (code == engine::KeyCode::BACK && onBack_) onBack_();
    };
    engine::EventDispatcher::getInstance().addEventListenerWithSceneGraphPriority(keyListener_.get(), this);
}

void MessageLayer::onExit() {
    if (keyListener_) engine::EventDispatcher::getInstance().removeEventListener(keyListener_.get());
    // Clearing the pointer lets a later onEnter register a fresh listener.
    keyListener_ = nullptr;
    Layer::onExit();
}
