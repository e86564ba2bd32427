#pragma once
// The message box the host side can raise over whatever the game shows. It carries no text of
// its own: it shows the host's text until any of its buttons is pressed.
#include <optional>
#include <string>

#include "BaseLayer.h"
#include "layout/LayoutReader.h"
#include "scene/Label.h"

class UpModeLockLayer : public BaseLayer,
                        public engine::MemberAssigner,
                        public engine::SelectorResolver,
                        public engine::LoadListener {
public:
    // The dialog keeps its own copy of `text` (null keeps none); not yet added anywhere.
    static UpModeLockLayer* getLayer(const char* text);
    // Adds a dialog with `text` to the running scene; false when there is no text, no running
    // scene or no layout.
    static bool showOnRunningScene(const char* text);
    const char* getClassName() const override { return "UpModeLockLayer"; }

    bool onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) override;
    engine::ControlButton::Callback onResolveControlSelector(engine::Ref* target, const char* selectorName) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void onEnter() override;
    void onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType event);

    const std::optional<std::string>& getMessage() const { return message_; }

    engine::RefPtr<engine::Node> layerButtons;
    engine::RefPtr<engine::Label> lbContent;

private:
    std::optional<std::string> message_;
};

using UpModeLockLayerLoader = engine::LayerLoaderOf<UpModeLockLayer>;
