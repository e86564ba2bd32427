/*
 * Runs the boost shop dialog, from building its layout to charging coins for a boost. The layout
 * reader hands named nodes to onAssignMember and routes presses to onButtonClicked, which tells
 * buttons apart by tag: 0 closes, 1 to 4 buy. The same number indexes kBoosts, fills the text keys
 * and names the boost in GameData, so all of these must stay in step. Ownership and coins live in
 * GameData; the buttons are redrawn from it after a press rather than tracked here.
 */
#include "ShopLayer.h"

#include <cstdio>
#include <cstring>

#include "Analytics.h"
#include "DialogStyle.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "GetCoinsLayout.h"
#include "LevelLayer.h"
#include "ui/ControlButton.h"

// Entry 0 is a filler so that a button's tag indexes the table directly: tag 2 is the shovel at
// 250 coins.
const ShopLayer::Boost ShopLayer::kBoosts[kBoostCount + 1] = {
    {"", 0}, {"boost_plus_5", 500}, {"boost_shovel", 250}, {"boost_shuffle", 250}, {"boost_watering", 500},
};

namespace {
// Puts n into a key pattern, so "shop_boost_%d_coins" with 3 gives "shop_boost_3_coins". A key
// longer than 63 characters would be cut.
std::string numberedKey(const char* pattern, int n) {
    char key[64];
    std::snprintf(key, sizeof key, pattern, n);
    return key;
}
}  // namespace

ShopLayer* ShopLayer::getLayer() { return loadLayoutLayer<ShopLayer>("ShopLayer", "ShopLayer.ccbi"); }

bool ShopLayer::onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) {
    if (target != this) return false;
    ENGINE_BIND_MEMBER("nodes", nodes);
    ENGINE_BIND_MEMBER("lbTitle", lbTitle);
    ENGINE_BIND_MEMBER("lbInfo", lbInfo);
    ENGINE_BIND_MEMBER("lbFeedback", lbFeedback);
    ENGINE_BIND_MEMBER("spritePanel", spritePanel);
    ENGINE_BIND_MEMBER("layerRoot", layerRoot);
    return false;
}

engine::ControlButton::Callback ShopLayer::onResolveControlSelector(engine::Ref* target, const char* selectorName) {
    if (target == this && std::strcmp(selectorName, "onButtonClicked") == 0)
        return [this](engine::Ref* sender, engine::ControlButton::EventType e) { onButtonClicked(sender, e); };
    return {};
}

void ShopLayer::onNodeLoaded(engine::Node* node, engine::NodeLoader*) {
    // Acts only on the layer's own notice, as the work below uses the bound members.
    if (node != this) return;
    using S = engine::ControlButton::State;
    styleDialogButtons(nodes.get(), {S::NORMAL, S::HIGHLIGHTED, S::DISABLED});
    if (lbTitle) lbTitle->setString(localizedText("shop_title"));
    if (layerRoot) {
        for (int n = 1; n <= kBoostCount; ++n)
            if (auto* name = dynamic_cast<engine::Label*>(layerRoot->getChildByTag(n)))
                name->setString(localizedText(numberedKey("shop_boost_%d", n)));
    }
    updateBuyButtonShow();
    // The feedback line below the rows is never written: the panel ends below the last row, with
    // room for that row's name at four lines.
    fitPanelToButtons(this, spritePanel.get(), nodes.get(), 42);
}

void ShopLayer::updateBuyButtonShow() {
    GameData* data = GameData::getInstance();
    using S = engine::ControlButton::State;
    if (nodes) {
        for (int n = 1; n <= kBoostCount; ++n) {
            auto* button = dynamic_cast<engine::ControlButton*>(nodes->getChildByTag(n));
            if (!button) continue;
            bool owned = data->isBoostHave(n);
            button->setTitleForState(localizedText(owned ? std::string("shop_btn_buyed") : numberedKey("shop_boost_%d_coins", n)),
                                     S::NORMAL);
            button->setEnabled(!owned);
        }
    }
    // The cast gives null when the parent is not the level map, and then there is no coin count to
    // refresh.
    if (auto* map = dynamic_cast<LevelLayer*>(getParent())) map->updateCoins();
}

void ShopLayer::onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType) {
    playClickSound();
    int tag = senderTag(sender);
    if (tag == 0) {
        removeFromParentAndCleanup(true);
        // Return at once: removal may have released this layer, so no member may be touched after
        // it.
        return;
    }
    if (tag >= 1 && tag <= kBoostCount) buy(tag);
    updateBuyButtonShow();
}

void ShopLayer::buy(int boost) {
    GameData* data = GameData::getInstance();
    // An owned boost is not charged again, whatever state its button is in.
    if (data->isBoostHave(boost)) return;
    const Boost& b = kBoosts[boost];
    // Having exactly the price is enough: 250 coins buy the shovel, while 249 open the coin store
    // over the same parent and leave the player data unchanged.
    if (data->getCoinsCount() < b.price) {
        if (engine::Node* parent = getParent())
            if (GetCoinsLayout* store = GetCoinsLayout::getLayer()) showDialog(parent, store);
        return;
    }
    data->setIsBoostHave(boost, true);
    data->addCoinsCount(-b.price);
    showToast(localizedText("buy_success"), 1);
    TDCCItem::onPurchase(b.item, 1, b.price);
}
