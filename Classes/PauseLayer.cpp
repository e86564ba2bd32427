/*
 * Runs the settings dialog, whose buttons are told apart by tag. Loading sets titles, sizes and
 * switch pictures; entering adjusts the rows to the screen below, which is known only from the
 * parent's type. A click on a switch flips the value in GameData, applies it, and redraws all
 * switches from the stored values through updateToggleButtons, so the pictures follow the data.
 */
#include "PauseLayer.h"

#include <cstring>

#include "Analytics.h"
#include "DialogStyle.h"
#include "EditBoxDialog.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "GameScene.h"
#include "LevelLayer.h"
#include "MainScene.h"
#include "app/Audio.h"
#include "app/Director.h"
#include "scene/SpriteFrame.h"
#include "scene/Texture.h"

namespace {
// The switch pictures are frames of the piece atlas and also files of the same name.
engine::SpriteFrame* switchFrame(const char* name) {
    // The atlas is tried first; otherwise the frame covers the whole picture file, and null means
    // neither was found.
    if (engine::SpriteFrame* f = engine::SpriteFrameCache::getInstance().getSpriteFrameByName(name)) return f;
    engine::Texture2D* t = engine::TextureCache::getInstance().addImage(name);
    if (!t) return nullptr;
    return engine::SpriteFrame::create(
        t, engine::Rect(0, 0, static_cast<float>(t->getPixelsWide()), static_cast<float>(t->getPixelsHigh())));
}

void showSwitch(engine::Node* buttons, int tag, bool on, const char* onFrame, const char* offFrame) {
    auto* button = buttons ? dynamic_cast<engine::ControlButton*>(buttons->getChildByTag(tag)) : nullptr;
    if (!button) return;
    engine::SpriteFrame* frame = switchFrame(on ? onFrame : offFrame);
    // With no picture the button keeps the one it has.
    if (!frame) return;
    button->setBackgroundSpriteFrameForState(frame, engine::ControlButton::State::NORMAL);
    // Both states get the same frame, or a press would flash the old picture.
    button->setBackgroundSpriteFrameForState(frame, engine::ControlButton::State::HIGHLIGHTED);
}
}  // namespace

PauseLayer* PauseLayer::getLayer() { return loadLayoutLayer<PauseLayer>("GameSetting", "GameSetting.ccbi"); }

bool PauseLayer::onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) {
    if (target != this) return false;
    ENGINE_BIND_MEMBER("layerButtons", layerButtons);
    ENGINE_BIND_MEMBER("lbTitle", lbTitle);
    ENGINE_BIND_MEMBER("spritePanel", spritePanel);
    return false;
}

engine::ControlButton::Callback PauseLayer::onResolveControlSelector(engine::Ref* target, const char* selectorName) {
    if (target == this && std::strcmp(selectorName, "onButtonClicked") == 0)
        return [this](engine::Ref* sender, engine::ControlButton::EventType e) { onButtonClicked(sender, e); };
    return {};
}

void PauseLayer::onNodeLoaded(engine::Node* node, engine::NodeLoader*) {
    if (node != this) return;
    using S = engine::ControlButton::State;
    // Only these two states are styled.
    styleDialogButtons(layerButtons.get(), {S::NORMAL, S::HIGHLIGHTED});
    if (lbTitle) lbTitle->setString(localizedText("settings_title"));
    if (layerButtons) {
        // Each button keeps its picture's size whatever its title.
        for (engine::Node* child : layerButtons->getChildren()) {
            auto* button = dynamic_cast<engine::ControlButton*>(child);
            // A positive width means a size is already set, and it is left alone; only unsized
            // buttons take their background's original size.
            if (!button || button->getPreferredSize().width > 0) continue;
            if (engine::Scale9Sprite* bg = button->getBackgroundSpriteForState(S::NORMAL))
                button->setPreferredSize(bg->getOriginalSize());
        }
    }
    updateToggleButtons();
}

void PauseLayer::onEnter() {
    BaseLayer::onEnter();
    if (!layerButtons) return;
    // Done here and not in onNodeLoaded, because the dialog has no parent until it is added to a
    // screen. The invite row shows over the title only.
    if (engine::Node* invite = layerButtons->getChildByTag(2))
        invite->setVisible(dynamic_cast<MainScene*>(getParent()) != nullptr);
    if (engine::Node* second = layerButtons->getChildByTag(5)) second->setVisible(false);
    // Over the map and the play scene the invite row is hidden: the panel ends above it.
    fitPanelToButtons(this, spritePanel.get(), layerButtons.get(), 16);
}

// Safe to call repeatedly: it reads the settings and changes none, and showSwitch skips buttons
// that are absent.
void PauseLayer::updateToggleButtons() {
    GameData* data = GameData::getInstance();
    showSwitch(layerButtons.get(), 3, data->isMusicOn(), "images/btn_music.png", "images/btn_nomusic.png");
    showSwitch(layerButtons.get(), 4, data->isSoundOn(), "images/btn_voice.png", "images/btn_novoice.png");
    showSwitch(layerButtons.get(), 6, data->isNotify(), "images/btn_notify.png", "images/btn_nonotify.png");
}

void PauseLayer::onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType) {
    int tag = senderTag(sender);
    playClickSound();
    GameData* data = GameData::getInstance();
    // Read before the switch, because removing the dialog clears its parent.
    engine::Node* parent = getParent();
    // The dialog may be released by what a button does: keep it until the handler is done.
    engine::RefPtr<PauseLayer> keep(this);
    switch (tag) {
    case 0: removeFromParentAndCleanup(true); break;
    case 1:
        // Back goes one step out: the play scene handles its own exit, the map returns to the
        // title, and the title ends the game. Under another parent the dialog just closes.
        if (auto* play = dynamic_cast<GameScene*>(parent)) play->onBack();
        else if (dynamic_cast<LevelLayer*>(parent)) engine::Director::getInstance().replaceScene(MainScene::scene());
        else if (dynamic_cast<MainScene*>(parent)) engine::Director::getInstance().end();
        removeFromParentAndCleanup(true);
        break;
    // Tags 2 and 5 open the same invite dialog; only tag 2 is logged.
    case 2: logUmengEvent("invite_pause"); [[fallthrough]];
    case 5:
        if (parent) {
            if (EditBoxDialog* invite = EditBoxDialog::getLayer()) showDialog(parent, invite);
        }
        // The invite is attached to the parent, not to this dialog, so it survives this removal.
        removeFromParentAndCleanup(true);
        break;
    case 3:
        data->setMusicOn(!data->isMusicOn());
        // Reads the value after the flip: music that was on is now off and stops. Turned on, it
        // starts bg2 over the play scene and bg1 elsewhere.
        if (data->isMusicOn()) playMusic(dynamic_cast<GameScene*>(parent) ? "sounds/bg2.mp3" : "sounds/bg1.mp3", true);
        else engine::AudioEngine::get().stopBackgroundMusic();
        updateToggleButtons();
        break;
    case 4:
        data->setSoundOn(!data->isSoundOn());
        updateToggleButtons();
        break;
    case 6:
        data->setNotify(!data->isNotify());
        updateToggleButtons();
        // The toast names the new state, since the flip has already happened.
        showToast(localizedText(data->isNotify() ? "game_notify_on" : "game_notify_off"), 1);
        break;
    default: break;
    }
}
