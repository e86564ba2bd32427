#pragma once
// The boost shop: four permanent boosts bought with coins, each offered until it is owned.
#include <string>

#include "BaseLayer.h"
#include "layout/LayoutReader.h"
#include "scene/Label.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"

class ShopLayer : public BaseLayer, public engine::MemberAssigner, public engine::SelectorResolver, public engine::LoadListener {
public:
    static constexpr int kBoostCount = 4;

    struct Boost {
        const char* item;  // analytics item
        int price;         // coins
    };
    // By boost number (1 to 4); entry 0 is unused.
    static const Boost kBoosts[kBoostCount + 1];

    static ShopLayer* getLayer();
    const char* getClassName() const override { return "ShopLayer"; }

    bool onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) override;
    engine::ControlButton::Callback onResolveControlSelector(engine::Ref* target, const char* selectorName) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType event);
    // The buy buttons and the map's coin count, read again from the player data.
    void updateBuyButtonShow();

    engine::RefPtr<engine::Node> nodes;
    engine::RefPtr<engine::Label> lbTitle;
    engine::RefPtr<engine::Label> lbInfo;
    engine::RefPtr<engine::Label> lbFeedback;
    engine::RefPtr<engine::Layer> layerRoot;
    engine::RefPtr<engine::Scale9Sprite> spritePanel;

private:
    void buy(int boost);
};

using ShopLayerLoader = engine::LayerLoaderOf<ShopLayer>;
