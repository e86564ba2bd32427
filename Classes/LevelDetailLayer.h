/*
 * A dialog built from a layout: through the three engine interfaces the loader hands over nodes,
 * asks for button callbacks and reports the end of loading. getLayer is the way in, and level_ is
 * valid once it has returned.
 */
#pragma once
// The level start dialog: the level's stars and targets, and Play.
#include <vector>

#include "BaseLayer.h"
#include "SlotItem.h"
#include "layout/LayoutReader.h"
#include "scene/Label.h"
#include "scene/Sprite.h"

class LevelDetailLayer : public BaseLayer,
                         public engine::MemberAssigner,
                         public engine::SelectorResolver,
                         public engine::LoadListener {
public:
    static constexpr int kTagTargetRow = 1;

    static LevelDetailLayer* getLayer(int level);
    const char* getClassName() const override { return "LevelDetailLayer"; }

    bool onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) override;
    engine::ControlButton::Callback onResolveControlSelector(engine::Ref* target, const char* selectorName) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void onEnter() override;
    void onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType event);

    int getLevel() const { return level_; }
    const std::vector<engine::RefPtr<SlotItem>>& getTargets() const { return targets_; }

    // The members down to spritePanel are bound by name in onAssignMember. starLayer, layerTargets
    // and lbTitle are checked for null before use.
    engine::RefPtr<engine::Layer> layerButtons;
    engine::RefPtr<engine::Layer> starLayer;
    engine::RefPtr<engine::Label> lbScoreTarget;
    engine::RefPtr<engine::Label> lbTargetType;
    engine::RefPtr<engine::Label> lbTitle;
    engine::RefPtr<engine::Layer> layerTargets;
    engine::RefPtr<engine::Scale9Sprite> spritePanel;

private:
    void showTargets();

    // Feeds the title; stars and targets follow GameData's current level instead.
    int level_ = 0;
    // Rebuilt on load in the order of the stage's target pairs, which is also the order in the
    // row.
    std::vector<engine::RefPtr<SlotItem>> targets_;
};

using LevelDetailLayerLoader = engine::LayerLoaderOf<LevelDetailLayer>;
