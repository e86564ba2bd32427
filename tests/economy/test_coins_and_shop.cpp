// Every road to coins ends at the check-in dialog; the boost shop sells each boost once.
#include <mutex>

#include "CheckinLayer.h"
#include "EconomyFixture.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "GameScene.h"
#include "app/Director.h"
#include "GetCoinsLayout.h"
#include "NativeEntry.h"
#include "NoCoinsLayout.h"
#include "ShopLayer.h"
#include "io/HttpClient.h"

using namespace engine;

namespace {
// What `parent` holds now that it did not hold in `before`.
std::vector<Node*> newChildren(const Node* parent, const std::vector<Node*>& before) {
    // Order follows the parent's own child list, and nodes are compared by pointer, so a node of
    // the same class as an earlier one still counts as new.
    std::vector<Node*> out;
    for (Node* c : parent->getChildren())
        if (std::find(before.begin(), before.end(), c) == before.end()) out.push_back(c);
    return out;
}
}  // namespace

TEST_F(EconomyTest, CoinPromptAndStoreLeaveOnlyTheCheckinDialog) {
    LevelLayer* map = openMap();
    ASSERT_NE(map, nullptr);

    // `z` is what the caller passes to addChild. The check-in dialog that ends up on the map is
    // held to kDialogZOrder instead, whatever the caller asked for.
    struct Road {
        const char* name;
        // A plain function pointer. The lambdas below cast their result because a lambda converts
        // to this type only if it returns exactly Node*.
        Node* (*open)();
        int z;
    } roads[] = {
        {"prompt", [] { return static_cast<Node*>(NoCoinsLayout::getLayer()); }, 100},
        {"store", [] { return static_cast<Node*>(GetCoinsLayout::getLayer()); }, 100},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // A copy, not a reference, so that the addChild below cannot change the list it is
        // compared with.
        std::vector<Node*> before = map->getChildren();
        Node* dialog = road.open();
        ASSERT_NE(dialog, nullptr);
        map->addChild(dialog, road.z);
        // Looked up before any frame has run: on a map already on the stage the handover must be
        // finished when addChild returns. From here on the test works with the node it finds and
        // no longer uses `dialog`.
        std::vector<Node*> added = newChildren(map, before);
        ASSERT_EQ(added.size(), 1u);
        EXPECT_STREQ(added[0]->getClassName(), "CheckinLayer");
        EXPECT_EQ(added[0]->getLocalZOrder(), BaseLayer::kDialogZOrder);
        frame();
        // Counted again after a frame, which would show a second dialog that arrives late.
        EXPECT_EQ(newChildren(map, before).size(), 1u);
        // Clears the map for the next road, whose `before` must not already hold a check-in
        // dialog.
        added[0]->removeFromParent();
    }

    // The play scene's layer.
    GameData::getInstance()->setCurrentLevel(1);
    Scene* playScene = GameScene::scene();
    ASSERT_NE(playScene, nullptr);
    Director::getInstance().replaceScene(playScene);
    frame();
    // The scene's first child must be the play layer itself; any other type gives null and ends
    // the test at the assertion.
    auto* board = dynamic_cast<GameScene*>(playScene->getChildren().front());
    ASSERT_NE(board, nullptr);
    std::vector<Node*> before = board->getChildren();
    board->addChild(GetCoinsLayout::getLayer(), 100);
    std::vector<Node*> added = newChildren(board, before);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_STREQ(added[0]->getClassName(), "CheckinLayer");
    EXPECT_EQ(added[0]->getLocalZOrder(), BaseLayer::kDialogZOrder);

    // A layer that is not yet on the stage hands over when it gets there.
    Layer* play = Layer::create();
    play->addChild(GetCoinsLayout::getLayer(), 100);
    EXPECT_STREQ(play->getChildren().at(0)->getClassName(), "GetCoinsLayout");
    // Up to here `play` had no scene, so the coin layout was still waiting in it. Entering the
    // stage triggers the exchange, and the count of one below shows that the layout was replaced
    // and not merely joined by the dialog.
    run(play);
    ASSERT_EQ(play->getChildren().size(), 1u);
    EXPECT_STREQ(play->getChildren()[0]->getClassName(), "CheckinLayer");
    EXPECT_EQ(play->getChildren()[0]->getLocalZOrder(), BaseLayer::kDialogZOrder);
}

TEST_F(EconomyTest, ShopSellsEachBoostOnceAndSendsShortPlayersToTheCheckin) {
    LevelLayer* map = openMap();
    ASSERT_NE(map, nullptr);
    GameData* data = GameData::getInstance();
    ShopLayer* shop = ShopLayer::getLayer();
    ASSERT_NE(shop, nullptr);
    map->addChild(shop, 50);
    frame();

    EXPECT_EQ(shop->lbTitle->getString(), localizedText("shop_title"));
    // The number n ties three things together: the tag of the buy button under `nodes`, the tag of
    // the name label under `layerRoot`, and the number in the text keys. For n = 2 these are
    // button 2, label 2, "shop_boost_2" and "shop_boost_2_coins".
    for (int n = 1; n <= 4; ++n) {
        ControlButton* b = buttonIn(shop->nodes.get(), n);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->isEnabled());
        EXPECT_EQ(b->getTitleForState(ControlButton::State::NORMAL), localizedText("shop_boost_" + std::to_string(n) + "_coins"));
        auto* name = dynamic_cast<Label*>(shop->layerRoot->getChildByTag(n));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->getString(), localizedText("shop_boost_" + std::to_string(n)));
    }

    // One coin short: nothing bought, the check-in dialog at the end of the coin road.
    data->setCoinsCount(249);
    // Boost 2 costs 250, so 249 is the largest balance that must still be refused.
    tapButton(buttonIn(shop->nodes.get(), 2));
    EXPECT_FALSE(data->isBoostHave(2));
    EXPECT_EQ(data->getCoinsCount(), 249);
    // The coin layout may not stay beside the dialog that took its place.
    EXPECT_EQ(childNamed(map, "GetCoinsLayout"), nullptr);
    Node* checkin = childNamed(map, "CheckinLayer");
    ASSERT_NE(checkin, nullptr);
    EXPECT_EQ(checkin->getLocalZOrder(), BaseLayer::kDialogZOrder);
    // Taken away here so that the later check for no CheckinLayer can only be failed by a new one.
    checkin->removeFromParent();
    frame();

    // Exactly the price buys; the map's coin count follows at once.
    data->setCoinsCount(250);
    // Drops the events of the refused attempt, so that exactly one onPurchase can be expected from
    // this tap.
    analytics.clear();
    tapButton(buttonIn(shop->nodes.get(), 2));
    EXPECT_TRUE(data->isBoostHave(2));
    EXPECT_EQ(data->getCoinsCount(), 0);
    EXPECT_EQ(map->lbCoins->getString(), "0");
    // The whole list is compared: one toast, with nothing left over from the refused attempt.
    EXPECT_EQ(toastsOn(map), std::vector<std::string>{localizedText("buy_success")});
    auto purchases = eventsNamed("onPurchase");
    ASSERT_EQ(purchases.size(), 1u);
    EXPECT_EQ(purchases[0].args["item"], "boost_shovel");
    // Looked up again, so the test does not depend on the shop keeping the same button object
    // after a sale.
    ControlButton* owned = buttonIn(shop->nodes.get(), 2);
    EXPECT_FALSE(owned->isEnabled());
    EXPECT_EQ(owned->getTitleForState(ControlButton::State::NORMAL), localizedText("shop_btn_buyed"));

    // An owned boost is never charged again, even if its handler runs.
    data->setCoinsCount(1000);
    tapButton(owned);
    // The direct call goes past the disabled button and reaches the handler, which needs its own
    // ownership check. A second sale at 250 would leave 750 of the 1000 coins.
    shop->onButtonClicked(owned, ControlButton::EventType::TOUCH_UP_INSIDE);
    EXPECT_EQ(data->getCoinsCount(), 1000);
    EXPECT_EQ(childNamed(map, "CheckinLayer"), nullptr);

    // The dearer boosts at their own prices; ownership outlives the dialog.
    tapButton(buttonIn(shop->nodes.get(), 1));
    tapButton(buttonIn(shop->nodes.get(), 4));
    // Boosts 1 and 4 were both paid from the 1000 coins set above, so their prices must add up to
    // exactly 1000.
    EXPECT_EQ(data->getCoinsCount(), 0);
    EXPECT_TRUE(data->isBoostHave(1));
    EXPECT_TRUE(data->isBoostHave(4));
    EXPECT_FALSE(data->isBoostHave(3));
    // Tag 0 closes the shop. `shop` is not used after this; the next check builds a new layer.
    tapButton(buttonIn(shop->nodes.get(), 0));
    EXPECT_EQ(childNamed(map, "ShopLayer"), nullptr);

    ShopLayer* again = ShopLayer::getLayer();
    map->addChild(again, 50);
    // Boosts 1, 2 and 4 were bought above, so 3 is the one button still enabled. The new layer
    // must read this from the saved ownership, not from the old dialog.
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(buttonIn(again->nodes.get(), n)->isEnabled(), n == 3) << n;
}

// Coins credited while the play scene is shown (a check-in opened from its coin button, the
// host) reach its coin label.
TEST_F(EconomyTest, ThePlaySceneCoinLabelFollowsTheBalance) {
    GameData::getInstance()->setCurrentLevel(1);
    Scene* playScene = GameScene::scene();
    Director::getInstance().replaceScene(playScene);
    frame();
    auto* play = dynamic_cast<GameScene*>(playScene->getChildren().front());
    ASSERT_NE(play, nullptr);
    ASSERT_NE(play->lbCoins, nullptr);
    GameData* data = GameData::getInstance();
    data->setCoinsCount(40);
    // The label is read after a short stretch of game time, so it need not change within the
    // setCoinsCount call itself.
    advance(0.2);
    EXPECT_EQ(play->lbCoins->getString(), "40");

    std::vector<std::string> urls;
    std::mutex m;
    // Each request now gets this fixed body as its reply, so the check-in needs no running
    // service.
    HttpClient::getInstance().setTransport(std::make_unique<CannedTransport>("1797724800", urls, m));
    CheckinLayer* checkin = CheckinLayer::getLayer();
    ASSERT_TRUE(BaseLayer::showDialog(play, checkin));
    frame();
    tapButton(buttonIn(checkin->nodes.get(), 1));
    ASSERT_TRUE(waitForReplies());
    advance(0.2);
    // The 40 coins from before plus 25 for the check-in.
    EXPECT_EQ(data->getCoinsCount(), 65);
    EXPECT_EQ(play->lbCoins->getString(), "65");
    // The host's entry point is called directly, with null for both JNI arguments, as no Java side
    // exists here. Its 10 coins take the balance from 65 to 75.
    Java_org_quillon_game_MainActivity_addCoins(nullptr, nullptr, 10);
    advance(0.2);
    EXPECT_EQ(play->lbCoins->getString(), "75");
}
