#include "DialogStyle.h"

#include "GameData.h"
#include "GameHelpers.h"
#include "action/Action.h"
#include "scene/Label.h"
#include "scene/Sprite.h"

void styleDialogButtons(engine::Node* container, std::initializer_list<engine::ControlButton::State> states) {
    if (!container) return;
    for (engine::Node* child : container->getChildren()) {
        auto* button = dynamic_cast<engine::ControlButton*>(child);
        if (!button) continue;
        for (engine::ControlButton::State s : states) {
            button->setTitleColorForState(engine::Color3B::WHITE, s);
            button->setTitleBMFontForState("font/font_button.fnt", s);
        }
        std::string key = button->getTitleForState(engine::ControlButton::State::NORMAL);
        button->setTitleForState(localizedText(key), engine::ControlButton::State::NORMAL);
    }
}

void playClickSound() {
    if (GameData::getInstance()->isSoundOn()) playEffect("sounds/button_click.wav");
}

engine::Node* addToast(engine::Node* host, const std::string& text, float seconds) {
    if (!host) return nullptr;
    engine::Node* toast = engine::Node::create();
    toast->setPosition(160, 100);
    if (engine::Sprite* bubble = engine::Sprite::create("title_bg.png")) toast->addChild(bubble);
    engine::Label* label = engine::Label::createWithSystemFont(text, "Helvetica", 14, engine::Size::ZERO,
                                                               engine::TextHAlignment::CENTER,
                                                               engine::TextVAlignment::CENTER);
    if (label) {
        label->setColor(engine::Color3B::WHITE);
        toast->addChild(label);
    }
    toast->setOpacity(0);
    host->addChild(toast, 1000);
    // The toast is its own owner from here: the dialog that showed it may close at once.
    toast->runAction(engine::Sequence::create(engine::FadeIn::create(0.25f), engine::DelayTime::create(seconds),
                                              engine::FadeOut::create(0.25f),
                                              engine::CallFunc::create([toast] { removeToast(toast); })));
    return toast;
}

void removeToast(engine::Node* toast) {
    if (toast) toast->removeFromParentAndCleanup(true);
}

int senderTag(engine::Ref* sender) {
    auto* node = dynamic_cast<engine::Node*>(sender);
    return node ? node->getTag() : -1;
}
