/*
 * Runs one dialog that serves as either a quit question or an offer of five more moves, chosen by
 * the mode given to getLayer(). Loading the layout binds the members and collects the buttons;
 * only then are mode and state stored and the panel arranged, and onEnter() fills in the texts,
 * price and goals. The level state belongs to the play scene and is only borrowed, so it must
 * outlive the dialog. Clicks act on the parent when it is a GameScene; under another parent no
 * moves or coins change.
 */
#include "GameBackLayer.h"

#include <cstdio>
#include <cstring>

#include "Analytics.h"
#include "Candy.h"
#include "DialogStyle.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "GameScene.h"
#include "NoCoinsLayout.h"
#include "app/Audio.h"

GameBackLayer* GameBackLayer::getLayer(int mode, LevelState* state) {
    GameBackLayer* layer = loadLayoutLayer<GameBackLayer>("GameBack", "GameBack.ccbi");
    if (layer) {
        layer->mode_ = mode;
        layer->state_ = state;
        // The arrangement depends on mode_, which is still the default kModeQuit while the layout
        // loads, so this can't move into onNodeLoaded().
        layer->arrangeForMode();
    }
    return layer;
}

bool GameBackLayer::onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) {
    if (target != this) return false;
    ENGINE_BIND_MEMBER("layerButtons", layerButtons);
    ENGINE_BIND_MEMBER("layerTargets", layerTargets);
    ENGINE_BIND_MEMBER("lbText", lbText);
    ENGINE_BIND_MEMBER("lbNeedCoins", lbNeedCoins);
    ENGINE_BIND_MEMBER("iconRabbit", iconRabbit);
    ENGINE_BIND_MEMBER("spritePanel", spritePanel);
    ENGINE_BIND_MEMBER("lbTitle", lbTitle);
    return false;
}

engine::ControlButton::Callback GameBackLayer::onResolveControlSelector(engine::Ref* target, const char* selectorName) {
    if (target == this && std::strcmp(selectorName, "onButtonClicked") == 0)
        return [this](engine::Ref* sender, engine::ControlButton::EventType e) { onButtonClicked(sender, e); };
    return {};
}

void GameBackLayer::onNodeLoaded(engine::Node* node, engine::NodeLoader*) {
    if (node != this) return;
    using S = engine::ControlButton::State;
    styleDialogButtons(layerButtons.get(), {S::NORMAL, S::HIGHLIGHTED});
    collectButtons(layerButtons.get(), buttons_);
    if (lbText) lbText->setString(localizedText("game_unfinish"));
}

void GameBackLayer::arrangeForMode() {
    // The quit case shows no price: its buttons take the price's room and the panel ends below
    // them, or a band would stay empty. The offer keeps its full panel.
    if (mode_ != kModeQuit || !layerButtons) return;
    for (engine::Node* b : layerButtons->getChildren()) b->setPositionY(b->getPositionY() + kQuitButtonsRise);
    fitPanelToButtons(this, spritePanel.get(), layerButtons.get(), 30);
}

int GameBackLayer::getPrice() const {
    // Both conditions must hold for a price of 0; a null state gives the full 15 coins even when
    // the boost is owned.
    bool free = state_ && state_->canUseBoostPlus5 && GameData::getInstance()->isBoostHave(1);
    return free ? 0 : kFiveMovesPrice;
}

void GameBackLayer::onEnter() {
    BaseLayer::onEnter();
    if (layerButtons) {
        if (auto* keep = dynamic_cast<engine::ControlButton*>(layerButtons->getChildByTag(1)))
            keep->setTitleForState(localizedText("game_continue"), engine::ControlButton::State::NORMAL);
    }
    if (lbNeedCoins) {
        if (auto* price = dynamic_cast<engine::Label*>(lbNeedCoins->getChildByTag(0)))
            price->setString(formatText(localizedText("game_continue_coins"), getPrice()));
    }
    if (lbTitle) lbTitle->setString(localizedText(mode_ == kModeQuit ? "back_quit_title" : "back_moves_title"));
    // The layout holds the parts of both modes, so the quit case hides the rabbit and the price
    // here.
    if (mode_ == kModeOutOfMoves) {
        if (lbText) lbText->setString(localizedText("game_unfinish"));
    } else {
        if (lbText) {
            lbText->setString(localizedText("game_sure_quit"));
            lbText->setPositionX(160);
        }
        if (iconRabbit) iconRabbit->setVisible(false);
        if (lbNeedCoins) lbNeedCoins->setVisible(false);
    }
    showTargets();
}

void GameBackLayer::showTargets() {
    if (!layerTargets || !state_ || !state_->targets) return;
    // onEnter() runs again when the dialog re-enters the stage; without this removal a second row
    // would be drawn over the first.
    if (engine::Node* old = layerTargets->getChildByTag(kTagTargetRow)) old->removeFromParent();
    layerTargets->addChild(makeTargetRow(*state_->targets, layerTargets->getContentSize()), 0, kTagTargetRow);
}

engine::Node* GameBackLayer::makeTargetRow(const std::vector<engine::RefPtr<SlotItem>>& targets, const engine::Size& area) {
    const float count = static_cast<float>(targets.size());
    engine::Node* row = engine::Node::create();
    row->setContentSize(engine::Size(60 * count, 60));
    // Piece centres stand 60 apart from the row's origin, so moving it left by half their span
    // centres them: three goals in a width of 320 start at 160 - 60 = 100 and stand at 100, 160
    // and 220.
    row->setPosition(area.width / 2 - 30 * (count - 1), area.height / 2);
    for (size_t i = 0; i < targets.size(); ++i) {
        const SlotItem* target = targets[i].get();
        // A null entry still counts in the row's width and leaves its place empty, so the other
        // goals keep their positions.
        if (!target) continue;
        const float x = 60.0f * static_cast<float>(i);
        // Meeting the goal exactly is enough: 10/10 is green, 9/10 is red.
        const bool reached = target->count >= target->goal;
        if (Candy* piece = Candy::create(target->type, 0)) {
            piece->setPosition(x, 0);
            row->addChild(piece);
        }
        char text[32];
        std::snprintf(text, sizeof text, "%d/%d", target->count, target->goal);
        if (engine::Label* label = engine::Label::createWithSystemFont(text, "Arial", 12)) {
            label->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
            label->setColor(reached ? engine::Color3B(127, 195, 0) : engine::Color3B(243, 66, 74));
            label->setPosition(x, -30);
            row->addChild(label);
        }
        if (engine::Sprite* mark = engine::Sprite::create(reached ? "images/complete.png" : "images/no_complete.png")) {
            mark->setPosition(x + 30, 0);
            row->addChild(mark);
        }
    }
    return row;
}

void GameBackLayer::onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType) {
    int tag = senderTag(sender);
    playClickSound();
    // Removing the dialog from its parent may drop the last other reference, and mode_ is still
    // read after that.
    engine::RefPtr<GameBackLayer> keep(this);
    engine::Node* parent = getParent();
    auto* play = dynamic_cast<GameScene*>(parent);
    if (tag == 1 && mode_ == kModeOutOfMoves) {
        GameData* data = GameData::getInstance();
        // One reading of the price serves the check, the charge and the purchase report, so the
        // three agree even if the level state changes in between.
        int price = getPrice();
        // With a price of 15, 14 coins open the prompt and leave this offer on screen, so the
        // player can come back to it; 15 coins are enough.
        if (data->getCoinsCount() < price) {
            if (parent) {
                if (NoCoinsLayout* prompt = NoCoinsLayout::getLayer()) showDialog(parent, prompt);
            }
            logUmengEvent("add_five_step", {{"type", "confirm_no"}});
            return;
        }
        if (play) {
            play->addStep(5);
            data->addCoinsCount(-price);
            play->updateCoins();
            TDCCItem::onPurchase("plus5", 1, price);
            TDCCItem::onUse("plus5", 1);
        }
        removeFromParentAndCleanup(true);
        playMusic("sounds/bg2.mp3", true);
        logUmengEvent("add_five_step", {{"type", play ? "confirm_yes" : "confirm_no"}});
    } else if (tag == 1) {
        // Tag 1 in quit mode means keep playing, so closing the dialog is all it takes.
        removeFromParentAndCleanup(true);
    } else if (tag == 2) {
        if (play) play->giveUp();
        removeFromParentAndCleanup(true);
        if (mode_ == kModeOutOfMoves) logUmengEvent("add_five_step", {{"type", "cancel"}});
    }
}
