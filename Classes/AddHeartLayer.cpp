/*
 * Sells hearts for coins from a dialog laid over the level map. Button presses arrive at
 * onButtonClicked, whose switch works on the button tag, and that tag is also the index into
 * kOffers. Tags 1 and 2 are dealt with in the switch itself, while 3 to 5 go through buyOffer.
 * Lives, coins and the unlimited state belong to GameData, so a purchase checks them afresh before
 * it changes them, and updateButtons then switches off what can no longer be bought.
 */
#include "AddHeartLayer.h"

#include <algorithm>

#include <cstring>

#include "Analytics.h"
#include "DialogStyle.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "GetCoinsLayout.h"
#include "LevelLayer.h"
#include "NoCoinsLayout.h"
#include "base/Clock.h"

namespace {
struct Offer {
    int price;
    // Name reported to analytics with the purchase; slot 0 is empty because tag 0 closes the
    // dialog.
    const char* item;
};
// By button tag.
constexpr Offer kOffers[] = {
    {0, ""}, {12, "heart"}, {50, "heart5"}, {500, "max_life_3"}, {250, "unlimited_life_1_day"}, {500, "unlimited_life_3_day"},
};

// The cast turns a null node, or one that is not a label, into null, so a text absent from the
// layout is skipped.
void setLabel(engine::Node* node, const char* key) {
    if (auto* label = dynamic_cast<engine::Label*>(node)) label->setString(localizedText(key));
}
}  // namespace

AddHeartLayer* AddHeartLayer::getLayer() { return loadLayoutLayer<AddHeartLayer>("AddHeartLayer", "AddHeartLayer.ccbi"); }

bool AddHeartLayer::onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) {
    if (target != this) return false;
    ENGINE_BIND_MEMBER("layerButtons", layerButtons);
    ENGINE_BIND_MEMBER("lbTitle", lbTitle);
    ENGINE_BIND_MEMBER("lbInfo", lbInfo);
    ENGINE_BIND_MEMBER("lbHeartOne", lbHeartOne);
    ENGINE_BIND_MEMBER("lbHeartFull", lbHeartFull);
    ENGINE_BIND_MEMBER("nodeTexts", nodeTexts);
    return false;
}

engine::ControlButton::Callback AddHeartLayer::onResolveControlSelector(engine::Ref* target, const char* selectorName) {
    if (target == this && std::strcmp(selectorName, "onButtonClicked") == 0)
        return [this](engine::Ref* sender, engine::ControlButton::EventType e) { onButtonClicked(sender, e); };
    return {};
}

// Null when the layer was not bound, has no such child, or the child is not a ControlButton, so
// callers test the result before use.
engine::ControlButton* AddHeartLayer::buttonByTag(int tag) const {
    return layerButtons ? dynamic_cast<engine::ControlButton*>(layerButtons->getChildByTag(tag)) : nullptr;
}

void AddHeartLayer::disableHeartButtons() {
    for (int tag : {1, 2})
        if (engine::ControlButton* b = buttonByTag(tag)) b->setEnabled(false);
}

void AddHeartLayer::onNodeLoaded(engine::Node* node, engine::NodeLoader*) {
    if (node != this) return;
    using S = engine::ControlButton::State;
    styleDialogButtons(layerButtons.get(), {S::NORMAL, S::HIGHLIGHTED, S::DISABLED});
    setLabel(lbTitle.get(), "get_heart");
    setLabel(lbInfo.get(), "heart_info");
    setLabel(lbHeartOne.get(), "add_heart_one");
    setLabel(lbHeartFull.get(), "add_heart_full");
    if (nodeTexts) {
        setLabel(nodeTexts->getChildByTag(3), "add_heart_max_3");
        setLabel(nodeTexts->getChildByTag(4), "add_heart_unlimited_1_day");
        setLabel(nodeTexts->getChildByTag(5), "add_heart_unlimited_3_day");
    }
    GameData* data = GameData::getInstance();
    // With full lives tags 1 and 2 have nothing to sell; the other offers do not depend on the
    // life count.
    if (data->getLifeCount() == data->getMaxLifeCount()) disableHeartButtons();
    updateButtons();
}

// Only switches buttons off and never enables one again, so it can be repeated after any press.
void AddHeartLayer::updateButtons() {
    GameData* data = GameData::getInstance();
    using S = engine::ControlButton::State;
    // Buying tag 3 sets the maximum to 8, so a value above 7 means that offer has been used.
    if (data->getMaxLifeCount() > 7) {
        if (engine::ControlButton* b = buttonByTag(3)) {
            b->setTitleForState(localizedText("add_heart_max_buyed"), S::NORMAL);
            b->setEnabled(false);
        }
    }
    if (data->isUnlimitedLifeState()) {
        // Both timed offers share one state, so buying the one-day offer closes the three-day one
        // as well.
        for (int tag : {4, 5}) {
            if (engine::ControlButton* b = buttonByTag(tag)) {
                b->setTitleForState(localizedText("add_heart_unlimited_buyed"), S::NORMAL);
                b->setEnabled(false);
            }
        }
    }
}

void AddHeartLayer::onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType) {
    int tag = senderTag(sender);
    playClickSound();
    GameData* data = GameData::getInstance();
    // The map below; prompts and the store open on it.
    engine::Node* map = getParent();
    auto* mapLayer = dynamic_cast<LevelLayer*>(map);
    // Removing the dialog may drop its last reference; this one keeps the object valid until the
    // method returns.
    engine::RefPtr<AddHeartLayer> keep(this);
    switch (tag) {
    case 0: removeFromParentAndCleanup(true); return;
    case 1:
        if (data->getLifeCount() < data->getMaxLifeCount()) {
            // With 11 coins the prompt opens; with 12 the heart is bought and 0 coins remain.
            if (data->getCoinsCount() < kOffers[1].price) {
                if (map) {
                    if (NoCoinsLayout* prompt = NoCoinsLayout::getLayer()) BaseLayer::showDialog(map, prompt);
                }
            } else {
                data->addLifeCount(1);
                data->addCoinsCount(-kOffers[1].price);
                TDCCItem::onPurchase(kOffers[1].item, 1, kOffers[1].price);
                if (mapLayer) mapLayer->updateCoins();
                // At 4 of 5 lives this purchase reaches 5 and both heart buttons go off; at 3 of 5
                // they stay on.
                if (data->getLifeCount() >= data->getMaxLifeCount()) disableHeartButtons();
            }
        }
        // Logged for the press itself, whether or not a heart was bought.
        logUmengEvent("add_heart", {{"type", "one"}});
        updateButtons();
        return;
    case 2: {
        // Set once the dialog has left the map, when refreshing its buttons would serve nothing.
        bool closed = false;
        if (data->getLifeCount() < data->getMaxLifeCount()) {
            if (data->getCoinsCount() < kOffers[2].price) {
                if (map) {
                    if (NoCoinsLayout* prompt = NoCoinsLayout::getLayer()) BaseLayer::showDialog(map, prompt);
                }
            } else {
                // Fills every missing heart for the one price, be it one heart or all of them.
                data->setLifeCount(data->getMaxLifeCount());
                data->addCoinsCount(-kOffers[2].price);
                TDCCItem::onPurchase(kOffers[2].item, 1, kOffers[2].price);
                if (mapLayer) mapLayer->updateCoins();
                removeFromParentAndCleanup(true);
                closed = true;
            }
        }
        logUmengEvent("add_heart", {{"type", "full"}});
        if (!closed) updateButtons();
        return;
    }
    case 3:
    case 4:
    case 5:
        buyOffer(tag);
        updateButtons();
        return;
    default: return;
    }
}

// Expects a tag from 3 to 5, since the tag indexes kOffers directly. An offer that is already used
// up changes nothing, and too few coins open the coin store instead of the prompt that tags 1 and
// 2 show.
void AddHeartLayer::buyOffer(int tag) {
    GameData* data = GameData::getInstance();
    bool offered = tag == 3 ? data->getMaxLifeCount() <= 7 : !data->isUnlimitedLifeState();
    if (!offered) return;
    const Offer& offer = kOffers[tag];
    engine::Node* map = getParent();
    if (data->getCoinsCount() < offer.price) {
        if (map) {
            if (GetCoinsLayout* store = GetCoinsLayout::getLayer()) BaseLayer::showDialog(map, store);
        }
        return;
    }
    if (tag == 3) {
        data->setMaxLifeCount(8);
        // The maximum is raised first, so this reads back the new limit and fills the lives up to
        // it.
        data->setLifeCount(data->getMaxLifeCount());
    } else {
        data->setLifeCount(data->getMaxLifeCount());
        // 0 means never bought, so a purchase at the very start of 1970 is stamped one second on.
        data->setBuyUnlimitedLifeTime(tag == 4 ? 1 : 3, std::max<int64_t>(engine::Clock::get().now(), 1));
    }
    data->addCoinsCount(-offer.price);
    TDCCItem::onPurchase(offer.item, 1, offer.price);
    if (auto* mapLayer = dynamic_cast<LevelLayer*>(map)) mapLayer->updateCoins();
}
