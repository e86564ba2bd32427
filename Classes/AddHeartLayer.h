#pragma once
// The hearts dialog: one heart, full hearts, a higher maximum and unlimited lives, for coins.
#include "BaseLayer.h"
#include "layout/LayoutReader.h"
#include "scene/Label.h"

class AddHeartLayer : public BaseLayer,
                      public engine::MemberAssigner,
                      public engine::SelectorResolver,
                      public engine::LoadListener {
public:
    static AddHeartLayer* getLayer();
    const char* getClassName() const override { return "AddHeartLayer"; }

    bool onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) override;
    engine::ControlButton::Callback onResolveControlSelector(engine::Ref* target, const char* selectorName) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType event);
    void updateButtons();

    engine::RefPtr<engine::Layer> layerButtons;
    engine::RefPtr<engine::Label> lbTitle;
    engine::RefPtr<engine::Label> lbInfo;
    engine::RefPtr<engine::Label> lbHeartOne;
    engine::RefPtr<engine::Label> lbHeartFull;
    engine::RefPtr<engine::Node> nodeTexts;

private:
    engine::ControlButton* buttonByTag(int tag) const;
    void disableHeartButtons();
    // Buys one of the three dearer offers (tags 3 to 5) when it is still offered.
    void buyOffer(int tag);
};

using AddHeartLayerLoader = engine::LayerLoaderOf<AddHeartLayer>;
