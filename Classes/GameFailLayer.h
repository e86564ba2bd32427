#pragma once
// The level-failed dialog: the goals that were missed and what to do next; retry, the next
// level, or the map.
#include <vector>

#include "BaseLayer.h"
#include "layout/LayoutReader.h"
#include "scene/Label.h"
#include "ui/ControlButton.h"

class GameFailLayer : public BaseLayer,
                      public engine::MemberAssigner,
                      public engine::SelectorResolver,
                      public engine::LoadListener {
public:
    static GameFailLayer* getLayer();
    const char* getClassName() const override { return "GameFailLayer"; }

    bool onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) override;
    engine::ControlButton::Callback onResolveControlSelector(engine::Ref* target, const char* selectorName) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void onEnter() override;
    void onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType event);

    const std::vector<engine::RefPtr<engine::ControlButton>>& getButtons() const { return buttons_; }

    engine::RefPtr<engine::Layer> layerButtons;
    engine::RefPtr<engine::Label> lbTitle;
    engine::RefPtr<engine::Label> lbInfo;        // "goals not reached"
    engine::RefPtr<engine::Layer> layerTargets;  // the play scene's goals, as the quit dialog shows them
    engine::RefPtr<engine::Label> lbTip;         // what to do next, by the lives left

private:
    std::vector<engine::RefPtr<engine::ControlButton>> buttons_;
};

using GameFailLayerLoader = engine::LayerLoaderOf<GameFailLayer>;
