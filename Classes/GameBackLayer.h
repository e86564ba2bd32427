#pragma once
// One dialog for two moments: the player asks to leave a started level (quit), or the level
// ran out of moves (five more moves can be bought).
#include <vector>

#include "BaseLayer.h"
#include "LevelState.h"
#include "layout/LayoutReader.h"
#include "scene/Label.h"
#include "scene/Sprite.h"
#include "ui/ControlButton.h"

class GameBackLayer : public BaseLayer,
                      public engine::MemberAssigner,
                      public engine::SelectorResolver,
                      public engine::LoadListener {
public:
    static constexpr int kModeQuit = 1;
    static constexpr int kModeOutOfMoves = 2;
    static constexpr int kFiveMovesPrice = 15;
    static constexpr int kTagTargetRow = 1;

    static GameBackLayer* getLayer(int mode, LevelState* state);
    const char* getClassName() const override { return "GameBackLayer"; }

    bool onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) override;
    engine::ControlButton::Callback onResolveControlSelector(engine::Ref* target, const char* selectorName) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void onEnter() override;
    void onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType event);

    // The row of goals shown in `area` (a layer's size): each piece over its "count/goal" and a
    // mark, red or green by whether it is met. The fail dialog shows the same row.
    static engine::Node* makeTargetRow(const std::vector<engine::RefPtr<SlotItem>>& targets, const engine::Size& area);

    // Five more moves: free only for the first purchase of a level with the +5 boost owned.
    int getPrice() const;
    int getMode() const { return mode_; }
    const std::vector<engine::RefPtr<engine::ControlButton>>& getButtons() const { return buttons_; }

    engine::RefPtr<engine::Layer> layerButtons;
    engine::RefPtr<engine::Layer> layerTargets;
    engine::RefPtr<engine::Label> lbText;
    engine::RefPtr<engine::Sprite> lbNeedCoins;
    engine::RefPtr<engine::Sprite> iconRabbit;
    engine::RefPtr<engine::Scale9Sprite> spritePanel;
    engine::RefPtr<engine::Label> lbTitle;

protected:
    // Back keeps playing in the quit dialog and gives up in the out-of-moves offer.
    int getBackButtonTag() const override { return mode_ == kModeQuit ? 1 : 2; }

private:
    static constexpr float kQuitButtonsRise = 40;
    void arrangeForMode();
    void showTargets();

    int mode_ = kModeQuit;
    LevelState* state_ = nullptr;  // the play scene's
    std::vector<engine::RefPtr<engine::ControlButton>> buttons_;
};

using GameBackLayerLoader = engine::LayerLoaderOf<GameBackLayer>;
