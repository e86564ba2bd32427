/*
 * Gives dialogs their common look and feedback: buttons get the shared font and translated titles,
 * a click gets its sound, and short messages appear in bubbles that remove themselves. A dialog
 * styles its buttons after its layout is loaded and may then trim its panel to those still
 * visible. Both formatText versions use one scanner to put a single value into a translated text.
 * The toast observer is the only state kept between calls.
 */
#include "DialogStyle.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "GameData.h"
#include "GameHelpers.h"
#include "action/Action.h"
#include "scene/Label.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"

namespace {
constexpr float kToastMaxTextWidth = 276;
}

void styleDialogButtons(engine::Node* container, std::initializer_list<engine::ControlButton::State> states) {
    if (!container) return;
    for (engine::Node* child : container->getChildren()) {
        auto* button = dynamic_cast<engine::ControlButton*>(child);
        if (!button) continue;
        for (engine::ControlButton::State s : states) {
            button->setTitleColorForState(engine::Color3B::WHITE, s);
            button->setTitleBMFontForState("font/font_button.fnt", s);
        }
        // The normal title still holds its text key here. Style a container once: a second pass
        // would look up the translated text as if it were a key.
        std::string key = button->getTitleForState(engine::ControlButton::State::NORMAL);
        button->setTitleForState(localizedText(key), engine::ControlButton::State::NORMAL);
    }
}

void playClickSound() {
    if (GameData::getInstance()->isSoundOn()) playEffect("sounds/button_click.wav");
}

namespace {
// A function-local static is built on first use, so setting an observer does not depend on the
// order in which static objects are initialized.
std::function<void(const std::string&, float)>& toastObserver() {
    static std::function<void(const std::string&, float)> o;
    return o;
}
}  // namespace

void setToastObserver(std::function<void(const std::string& text, float seconds)> observer) {
    toastObserver() = std::move(observer);
}

engine::Node* addToast(engine::Node* host, const std::string& text, float seconds) {
    if (!host) return nullptr;
    if (toastObserver()) toastObserver()(text, seconds);
    engine::Node* toast = engine::Node::create();
    toast->setPosition(160, 100);
    engine::Sprite* bubble = engine::Sprite::create("title_bg.png");
    if (bubble) toast->addChild(bubble);
    engine::Label* label = engine::Label::createWithSystemFont(text, "Helvetica", 14, engine::Size::ZERO,
                                                               engine::TextHAlignment::CENTER, engine::TextVAlignment::CENTER);
    if (label) {
        label->setColor(engine::Color3B::WHITE);
        toast->addChild(label);
        // Long messages shrink to the screen width; the bubble widens to hold them.
        float width = label->getContentSize().width;
        // A text 552 wide is scaled by 0.5 and shows as 276; over a bubble 200 wide the stretch is
        // then (276 + 24) / 200 = 1.5. Short texts leave the bubble at its own width, since its
        // scale stays at 1 or more.
        if (width > kToastMaxTextWidth) label->setScale(kToastMaxTextWidth / width);
        float shown = width * label->getScaleX();
        if (bubble && bubble->getContentSize().width > 0)
            bubble->setScaleX(std::max(1.0f, (shown + 24) / bubble->getContentSize().width));
    }
    toast->setOpacity(0);
    host->addChild(toast, kToastZOrder);
    // The toast is its own owner from here: the dialog that showed it may close at once.
    toast->runAction(engine::Sequence::create(engine::FadeIn::create(0.25f), engine::DelayTime::create(seconds),
                                              engine::FadeOut::create(0.25f),
                                              engine::CallFunc::create([toast] { removeToast(toast); })));
    return toast;
}

void removeToast(engine::Node* toast) {
    if (toast) toast->removeFromParentAndCleanup(true);
}

void fitPanelToButtons(engine::Node* dialog, engine::Scale9Sprite* panel, engine::Node* buttons, float margin) {
    if (!dialog || !panel || !buttons) return;
    float lowest = 0;
    bool any = false;
    for (engine::Node* child : buttons->getChildren()) {
        if (child->getTag() == 0 || !child->isVisible() || !dynamic_cast<engine::ControlButton*>(child)) continue;
        // The child's box is in the coordinates of `buttons`; adding that node's y gives a height
        // that can be compared with the panel's.
        const float bottom = child->getBoundingBox().getMinY() + buttons->getPositionY();
        lowest = any ? std::min(lowest, bottom) : bottom;
        any = true;
    }
    if (!any) return;
    const engine::Size size = panel->getContentSize();
    const float anchor = panel->getAnchorPoint().y;
    // With a panel 300 high at y 200, anchor 0.5, its bottom is at 50. If the lowest button ends
    // at 110 and the margin is 20, the cut is 110 - 20 - 50 = 40. The panel becomes 260 high at y
    // 220, so its top stays at 350 and its bottom rises to 90.
    const float cut = lowest - margin - (panel->getPositionY() - size.height * anchor);
    // A negative cut ends here too, so the panel can shrink but never grow.
    if (cut <= 0.5f) return;
    panel->setContentSize(engine::Size(size.width, size.height - cut));
    panel->setPositionY(panel->getPositionY() + cut * (1 - anchor));
    for (engine::Node* child : dialog->getChildren())
        if (!dynamic_cast<engine::LayerColor*>(child)) child->setPositionY(child->getPositionY() - cut / 2);
}

void collectButtons(engine::Node* container, std::vector<engine::RefPtr<engine::ControlButton>>& out) {
    if (!container) return;
    for (engine::Node* child : container->getChildren())
        if (auto* button = dynamic_cast<engine::ControlButton*>(child)) out.emplace_back(button);
}

int senderTag(engine::Ref* sender) {
    auto* node = dynamic_cast<engine::Node*>(sender);
    // -1 keeps a null or non-node sender from passing for the close button, whose tag is 0.
    return node ? node->getTag() : -1;
}

namespace {
// Fills the first conversion of `format`; `fill` gets the conversion's flags and width and its
// letter, and returns the text to put there (or nullopt to leave it as written).
template <class Fill>
std::string fillFirstConversion(const std::string& format, Fill fill) {
    std::string out;
    bool filled = false;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < format.size() && std::strchr("-+ 0#", format[j])) ++j;
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j;
        // For "%05d", `conversion` is "%05" and the letter is 'd'. When `fill` declines, only the
        // '%' is copied below and the loop goes on with the next character, so the rest follows as
        // plain text. Once one conversion is filled, later ones are copied the same way.
        if (!filled && j < format.size()) {
            std::string conversion = format.substr(i, j - i);
            if (std::optional<std::string> text = fill(conversion, format[j])) {
                out += *text;
                filled = true;
                i = j;
                continue;
            }
        }
        out += c;
    }
    return out;
}
}  // namespace

std::string formatText(const std::string& format, int value) {
    return fillFirstConversion(format, [value](const std::string& conversion, char letter) -> std::optional<std::string> {
        if (letter != 'd' && letter != 'i') return std::nullopt;
        // A longer run of flags and digits stays as written; for accepted ones snprintf cuts the
        // result to what `buf` holds.
        if (conversion.size() > 8) return std::nullopt;
        char buf[64];
        std::snprintf(buf, sizeof buf, (conversion + "d").c_str(), value);
        return std::string(buf);
    });
}

std::string formatText(const std::string& format, const std::string& value) {
    return fillFirstConversion(format, [&value](const std::string& conversion, char letter) -> std::optional<std::string> {
        if (letter != 's' || conversion != "%") return std::nullopt;
        return value;
    });
}
