#pragma once
// The plain screen shown in place of one whose layout cannot be read: one line saying so, in the
// player's language, and Back does what it does on the screen it stands for.
#include <functional>
#include <string>

#include "event/EventDispatcher.h"
#include "layout/LayoutReader.h"
#include "scene/Scene.h"

class MessageLayer : public engine::Layer, public engine::MemberAssigner {
public:
    // `file`: the layout that could not be read; `onBack`: what Back does.
    static MessageLayer* create(const std::string& file, std::function<void()> onBack);
    // A new scene holding the message for `file`.
    static engine::Scene* scene(const std::string& file, std::function<void()> onBack);
    const char* getClassName() const override { return "MessageLayer"; }
    bool onAssignMember(engine::Ref*, const char*, engine::Node*) override { return false; }

    const std::string& getText() const { return text_; }

    void onEnter() override;
    void onExit() override;

private:
    std::string text_;
    std::function<void()> onBack_;
    engine::RefPtr<engine::EventListenerKeyboard> keyListener_;
};
