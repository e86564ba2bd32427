#include "GameFailLayer.h"

#include <cstring>

#include "DialogStyle.h"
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

void GameFailLayer::onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType) {
    int tag = senderTag(sender);
    playClickSound();
    GameData* data = GameData::getInstance();
    engine::Director& director = engine::Director::getInstance();
    engine::RefPtr<GameFailLayer> keep(this);
    switch (tag) {
    case 1: director.replaceScene(data->getLifeCount() >= 1 ? GameScene::scene() : LevelLayer::scene()); break;
    case 2: {
        int next = GameData::levelAfter(data->getCurrentLevel());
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
