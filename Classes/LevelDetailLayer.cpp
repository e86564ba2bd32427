/*
 * Fills the start dialog from GameData and answers its close and play buttons. Loading binds the
 * layout's nodes to members, then onNodeLoaded works out stars and targets for GameData's current
 * level, not for level_, which getLayer stores after loading has returned. A caller therefore has
 * to set the current level before asking for the dialog, as LevelLayer does. The title waits for
 * onEnter, when level_ is known.
 */
#include "LevelDetailLayer.h"

#include <cstring>
#include <string>

#include "Candy.h"
#include "DialogStyle.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "GameScene.h"
#include "app/Director.h"

// Can give null, so callers check the result before showing it.
LevelDetailLayer* LevelDetailLayer::getLayer(int level) {
    LevelDetailLayer* layer = loadLayoutLayer<LevelDetailLayer>("LevelDetailLayer", "LevelDetailLayer.ccbi");
    if (layer) layer->level_ = level;
    return layer;
}

bool LevelDetailLayer::onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) {
    if (target != this) return false;
    ENGINE_BIND_MEMBER("layerButtons", layerButtons);
    ENGINE_BIND_MEMBER("starLayer", starLayer);
    ENGINE_BIND_MEMBER("lbScoreTarget", lbScoreTarget);
    ENGINE_BIND_MEMBER("lbTargetType", lbTargetType);
    ENGINE_BIND_MEMBER("lbTitle", lbTitle);
    ENGINE_BIND_MEMBER("layerTargets", layerTargets);
    ENGINE_BIND_MEMBER("spritePanel", spritePanel);
    return false;
}

engine::ControlButton::Callback LevelDetailLayer::onResolveControlSelector(engine::Ref* target, const char* selectorName) {
    if (target == this && std::strcmp(selectorName, "onButtonClicked") == 0)
        return [this](engine::Ref* sender, engine::ControlButton::EventType e) { onButtonClicked(sender, e); };
    return {};
}

void LevelDetailLayer::onNodeLoaded(engine::Node* node, engine::NodeLoader*) {
    if (node != this) return;
    using S = engine::ControlButton::State;
    styleDialogButtons(layerButtons.get(), {S::NORMAL, S::HIGHLIGHTED});

    GameData* data = GameData::getInstance();
    int level = data->getCurrentLevel();
    const StageInfo* record = data->getStageInfo(level);
    // A level without a stage record shows no stars and, further down, gets no targets.
    int stars = record ? record->starsForScore(data->getLevelMaxScore(level)) : 0;
    if (starLayer) {
        // With 2 stars, the nodes tagged 0 and 1 are shown and tag 2 is hidden.
        for (int tag = 0; tag < 3; ++tag)
            if (engine::Node* star = starLayer->getChildByTag(tag)) star->setVisible(tag < stars);
    }

    // Emptied first, so loading again would not list the targets twice.
    targets_.clear();
    if (record) {
        for (auto [type, goal] : record->targetPairs()) targets_.emplace_back(SlotItem::create(type, 0, goal));
    }
    showTargets();
    fitPanelToButtons(this, spritePanel.get(), layerButtons.get(), 30);
}

void LevelDetailLayer::showTargets() {
    if (!layerTargets) return;
    const engine::Size area = layerTargets->getContentSize();
    const float count = static_cast<float>(targets_.size());
    engine::Node* row = engine::Node::create();
    // Centres the row. Pieces stand 60 apart from x = 0, so the row starts half their span left of
    // the middle: three targets give (3 - 1) * 30 = 60, which puts them at -60, 0 and 60 from the
    // centre.
    row->setPosition(area.width / 2 - (count - 1) * 30, area.height / 2);
    row->setContentSize(engine::Size(count * 60, 60));
    for (size_t k = 0; k < targets_.size(); ++k) {
        const SlotItem* target = targets_[k].get();
        const float x = static_cast<float>(k) * 60;
        // The hatched egg is shown in its hatched state.
        if (Candy* piece = Candy::create(target->type, target->type == 35 ? 3 : 0)) {
            piece->setPosition(x, 0);
            row->addChild(piece);
        }
        engine::Label* goal = engine::Label::createWithSystemFont(std::to_string(target->goal), "Arial", 12);
        if (goal) {
            goal->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
            goal->setColor(engine::Color3B(155, 63, 21));
            goal->setPosition(x, -30);
            row->addChild(goal);
        }
    }
    layerTargets->addChild(row, 0, kTagTargetRow);
}

void LevelDetailLayer::onEnter() {
    BaseLayer::onEnter();
    if (lbTitle) lbTitle->setString(formatText(localizedText("level_number"), level_));
}

void LevelDetailLayer::onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType) {
    int tag = senderTag(sender);
    playClickSound();
    if (tag == 0) {
        // Removal may drop the last reference to the dialog, so no member may be used after it.
        removeFromParentAndCleanup(true);
    } else if (tag == 1) {
        engine::Scene* scene = engine::Scene::create();
        if (engine::Node* play = GameScene::node()) scene->addChild(play);
        engine::Director::getInstance().replaceScene(scene);
    }
}
