#pragma once
// The not-enough-coins prompt. It is never seen: on entering the stage it puts a coin store in
// its place, which in turn gives way to the check-in dialog.
#include "BaseLayer.h"
#include "layout/LayoutReader.h"

class NoCoinsLayout : public BaseLayer,
                      public engine::MemberAssigner,
                      public engine::SelectorResolver,
                      public engine::LoadListener {
public:
    static NoCoinsLayout* getLayer();
    const char* getClassName() const override { return "NoCoinsLayout"; }

    bool onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) override;
    engine::ControlButton::Callback onResolveControlSelector(engine::Ref* target, const char* selectorName) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void onEnter() override;

    // The layout's buttons; they can never be pressed, since the prompt leaves before it is drawn.
    void onConfirmClicked(engine::Ref* sender, engine::ControlButton::EventType event);
    void onCancelClicked(engine::Ref* sender, engine::ControlButton::EventType event);
};

using NoCoinsLayoutLoader = engine::LayerLoaderOf<NoCoinsLayout>;
