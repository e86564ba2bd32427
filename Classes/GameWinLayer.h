#pragma once
// The level-won dialog: stars, the coins just paid, and next / replay / map. While it is open a
// completed share of the level pays a one-time reward.
#include <vector>

#include "BaseLayer.h"
#include "ShareCallback.h"
#include "layout/LayoutReader.h"
#include "scene/Label.h"
#include "scene/Sprite.h"
#include "ui/ControlButton.h"

class GameWinLayer : public BaseLayer,
                     public ShareCallback,
                     public engine::MemberAssigner,
                     public engine::SelectorResolver,
                     public engine::LoadListener {
public:
    static constexpr int kShareReward = 3;

    // stored: false when the coins could not be saved (the dialog then says so, not "+coins").
    static GameWinLayer* getLayer(int coins, bool stored = true);
    const char* getClassName() const override { return "GameWinLayer"; }

    bool onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) override;
    engine::ControlButton::Callback onResolveControlSelector(engine::Ref* target, const char* selectorName) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void onEnter() override;
    void onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType event);
    // index: a boxed star number, released here.
    void onShowStar(engine::Node* node, void* index);
    void onUmShared(int code, const char* text) override;

    int getCoins() const { return coins_; }
    const std::vector<engine::RefPtr<engine::ControlButton>>& getButtons() const { return buttons_; }

    engine::RefPtr<engine::Layer> layerButtons;
    engine::RefPtr<engine::Layer> starLayer;
    engine::RefPtr<engine::Label> lbScore;
    engine::RefPtr<engine::Label> lbCoins;
    engine::RefPtr<engine::Label> lbTitle;
    engine::RefPtr<engine::Label> lbPercent;  // this play's score (the best stored one off the play scene)
    engine::RefPtr<engine::Label> lbTotal;    // the coins the player has now
    engine::RefPtr<engine::Scale9Sprite> spritePanel;

private:
    int coins_ = 0;
    bool stored_ = true;
    std::vector<engine::RefPtr<engine::ControlButton>> buttons_;
};

using GameWinLayerLoader = engine::LayerLoaderOf<GameWinLayer>;
