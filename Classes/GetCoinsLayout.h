#pragma once
// The coin store. Every road to coins ends at the daily check-in: on entering the stage the
// store puts a check-in dialog in its place, before it is ever drawn.
#include "BaseLayer.h"
#include "layout/LayoutReader.h"

class GetCoinsLayout : public BaseLayer,
                       public engine::MemberAssigner,
                       public engine::SelectorResolver,
                       public engine::LoadListener {
public:
    static GetCoinsLayout* getLayer();
    const char* getClassName() const override { return "GetCoinsLayout"; }

    bool onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) override;
    engine::ControlButton::Callback onResolveControlSelector(engine::Ref* target, const char* selectorName) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void onEnter() override;

    void onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType event);
};

using GetCoinsLayoutLoader = engine::LayerLoaderOf<GetCoinsLayout>;
