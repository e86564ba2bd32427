/*
 * Shows the failed level's goals and leads on to a retry, the next level or the map. Loading binds
 * the members and sets the title; onEnter() then picks the tip by the lives left and borrows the
 * goal row from GameBackLayer, measuring and fitting it before it is shown. The goals are read
 * from the parent, so the dialog has to be a direct child of the play scene to show them. Each
 * button choice ends by replacing the whole scene.
 */
#include "GameFailLayer.h"

#include <algorithm>
#include <cstring>

#include "DialogStyle.h"
#include "GameBackLayer.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "GameScene.h"
#include "LevelLayer.h"
#include "app/Director.h"

GameFailLayer* GameFailLayer::getLayer() { return loadLayoutLayer<GameFailLayer>("GameFailLayer", "GameFailLayer.ccbi"); }

bool GameFailLayer::onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) {
    if (target != this) return false;
    ENGINE_BIND_MEMBER("layerButtons", layerButtons);
    ENGINE_BIND_MEMBER("lbTitle", lbTitle);
    ENGINE_BIND_MEMBER("lbInfo", lbInfo);
    ENGINE_BIND_MEMBER("layerTargets", layerTargets);
    ENGINE_BIND_MEMBER("lbTip", lbTip);
    return false;
}

engine::ControlButton::Callback GameFailLayer::onResolveControlSelector(engine::Ref* target, const char* selectorName) {
    if (target == this && std::strcmp(selectorName, "onButtonClicked") == 0)
        return [this](engine::Ref* sender, engine::ControlButton::EventType e) { onButtonClicked(sender, e); };
    return {};
}

void GameFailLayer::onNodeLoaded(engine::Node* node, engine::NodeLoader*) {
    if (node != this) return;
    using S = engine::ControlButton::State;
    styleDialogButtons(layerButtons.get(), {S::NORMAL, S::HIGHLIGHTED});
    collectButtons(layerButtons.get(), buttons_);
    if (lbTitle) lbTitle->setString(formatText(localizedText("game_fail_level"), GameData::getInstance()->getCurrentLevel()));
}

void GameFailLayer::onEnter() {
    BaseLayer::onEnter();
    GameData* data = GameData::getInstance();
    if (lbInfo) lbInfo->setString(localizedText("game_fail_goals"));
    if (lbTip) lbTip->setString(localizedText(data->getLifeCount() >= 1 ? "game_fail_tip" : "game_fail_tip_no_life"));
    // The goals come from the play scene under the dialog; elsewhere the row stays empty.
    auto* play = dynamic_cast<GameScene*>(getParent());
    if (!layerTargets || !play) return;
    if (engine::Node* old = layerTargets->getChildByTag(GameBackLayer::kTagTargetRow)) old->removeFromParent();
    const engine::Size area = layerTargets->getContentSize();
    engine::Node* row = GameBackLayer::makeTargetRow(play->targetSlots, area);
    // The marks stand right of their pieces: centre what the row draws, and shrink a row of four
    // goals that would cross the panel's edges.
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    // The first child sets the bounds outright; starting from the zeros would stretch the box to
    // the row's origin even when nothing is drawn there.
    bool first = true;
    for (engine::Node* c : row->getChildren()) {
        const engine::Rect b = c->getBoundingBox();
        minX = first ? b.getMinX() : std::min(minX, b.getMinX());
        maxX = first ? b.getMaxX() : std::max(maxX, b.getMaxX());
        minY = first ? b.getMinY() : std::min(minY, b.getMinY());
        maxY = first ? b.getMaxY() : std::max(maxY, b.getMaxY());
        first = false;
    }
    const engine::Rect drawn(minX, minY, maxX - minX, maxY - minY);
    // A row with nothing drawn keeps the position makeTargetRow() gave it, and the division below
    // never meets a zero width.
    if (!first && drawn.size.width > 0) {
        constexpr float kMargin = 6;
        // The cap of 1 means a row is never enlarged. In an area 200 wide, a row drawn from -20 to
        // 215 is 235 wide and gets (200 - 12) / 235 = 0.8.
        const float scale = std::min(1.0f, (area.width - 2 * kMargin) / drawn.size.width);
        row->setScale(scale);
        // The drawn middle is scaled along with the row: in that example 97.5 * 0.8 = 78, so the
        // row goes to 100 - 78 = 22 and its drawing runs from 6 to 194.
        row->setPosition(area.width / 2 - drawn.getMidX() * scale, area.height / 2 - drawn.getMidY() * scale);
    }
    layerTargets->addChild(row, 0, GameBackLayer::kTagTargetRow);
}

void GameFailLayer::onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType) {
    int tag = senderTag(sender);
    playClickSound();
    GameData* data = GameData::getInstance();
    engine::Director& director = engine::Director::getInstance();
    // Keeps the dialog alive until the handler returns, though case 0 takes it off its parent.
    engine::RefPtr<GameFailLayer> keep(this);
    switch (tag) {
    // A retry needs at least one life; with none left the map opens instead.
    case 1: director.replaceScene(data->getLifeCount() >= 1 ? GameScene::scene() : LevelLayer::scene()); break;
    case 2: {
        int next = GameData::levelAfter(data->getCurrentLevel());
        // Stored before the new scene is made, because GameScene sets up its board from the
        // current level. After level 540, next is 541, which is past the level count, so the map
        // opens.
        data->setCurrentLevel(next);
        director.replaceScene(next > data->getLevelCount() ? LevelLayer::scene() : GameScene::scene());
        break;
    }
    case 0:
        removeFromParentAndCleanup(true);
        director.replaceScene(LevelLayer::scene());
        break;
    default: break;
    }
}
