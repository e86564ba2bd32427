#pragma once
// The settings dialog: music, sound and reminder switches, and a back/quit button whose meaning
// depends on the screen below (title, map or play scene).
#include "BaseLayer.h"
#include "layout/LayoutReader.h"
#include "scene/Label.h"
#include "scene/Sprite.h"

class PauseLayer : public BaseLayer, public engine::MemberAssigner, public engine::SelectorResolver, public engine::LoadListener {
public:
    static PauseLayer* getLayer();
    const char* getClassName() const override { return "PauseLayer"; }

    bool onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) override;
    engine::ControlButton::Callback onResolveControlSelector(engine::Ref* target, const char* selectorName) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void onEnter() override;
    void onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType event);
    void updateToggleButtons();

    engine::RefPtr<engine::Layer> layerButtons;
    engine::RefPtr<engine::Label> lbTitle;
    engine::RefPtr<engine::Scale9Sprite> spritePanel;  // ends below the last button shown
};

using PauseLayerLoader = engine::LayerLoaderOf<PauseLayer>;
