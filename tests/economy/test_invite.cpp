// Invitation codes against the real web service: the own code, redemptions and their refusals.
#include <mutex>

#include "../support/FailingStore.h"
#include "DialogStyle.h"
#include "EconomyFixture.h"
#include "EditBoxDialog.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "SaveNotice.h"
#include "io/HttpClient.h"
#include "io/Store.h"
#include "platform/headless/Headless.h"

using namespace engine;

// Fixture for the invitation dialog. Call open() first: it sets `map`, where redeem() then looks
// for toasts. redeem() goes through the real field and button, while friendsCode() talks to the
// service directly and leaves the dialog and the stored own code alone.
class InviteTest : public EconomyTest {
protected:
    // Without a frame the service's reply cannot have arrived yet: the dialog is as first shown.
    EditBoxDialog* open(bool runFrame = true) {
        // Replaced on each call, so later lookups of toasts and dialogs concern the newest map.
        map = openMap();
        if (!map) return nullptr;
        EditBoxDialog* d = EditBoxDialog::getLayer();
        if (d) map->addChild(d, 100);
        if (runFrame) frame();
        return d;
    }
    // Finds a text line of the dialog by tag. A child of another type with the same tag is passed
    // over, and the search goes on.
    Label* line(EditBoxDialog* d, int tag) {
        for (Node* c : d->rootSprite->getChildren())
            if (c->getTag() == tag)
                if (auto* l = dynamic_cast<Label*>(c)) return l;
        return nullptr;
    }
    std::string ownCodeLine(const std::string& text) { return localizedText("invite_my_code") + ": " + text; }
    // The count as the dialog shows it; for 1 the text ends in " (1/10)". The 10 is the limit that
    // the test of the tenth invitation reaches.
    std::string countLine(int n) { return localizedText("invite_info") + " (" + std::to_string(n) + "/10)"; }

    // Types `code` into the field as a player does and taps redeem; the toasts it left on the map.
    std::vector<std::string> redeem(EditBoxDialog* d, const std::string& code) {
        advance(2);  // earlier toasts go
        // Focus is gained by a tap, as a player gains it, so a field that is covered or does not
        // react fails here.
        tap(centreOf(d->getTextField()));
        TextField* field = TextField::getFocused();
        EXPECT_EQ(field, d->getTextField());
        // EXPECT_EQ does not stop the function, so a missing focus must be caught before the
        // pointer is used. The empty result then also fails callers that expect a toast.
        if (!field) return {};
        // A refused code stays in the field, so the old text is removed first. insertText then
        // enters the new code the way typing does, which turns it into capitals.
        field->setText("");
        field->insertText(code);
        tapButton(buttonIn(d->rootSprite.get(), 2));
        // A code refused on the device sends no request; the wait must succeed in that case too.
        EXPECT_TRUE(waitForReplies());
        return toastsOn(map);
    }
    // A code issued by the service to another installation.
    std::string friendsCode() {
        std::string code;
        // The request bypasses the dialog, so the service issues a code that this installation
        // does not regard as its own. The result stays empty if the request fails.
        HttpRequest* r = HttpRequest::create();
        r->setUrl(service.base() + "coupon.php?action=create&app=org.quillon.sproutle&coins=50");
        r->setResponseCallback(nullptr, [&code](HttpResponse* res) {
            if (res && res->isSucceed()) code = res->getResponseString();
        });
        HttpClient::getInstance().send(r);
        // The callback writes to the local `code` by reference, so the reply has to be in before
        // the function returns.
        EXPECT_TRUE(waitForReplies());
        return code;
    }

    LevelLayer* map = nullptr;
};

TEST_F(InviteTest, OwnCodeIsIssuedOnceAndKept) {
    startService();
    // No frame is run, so the checks that follow see the loading text before a reply can replace
    // it.
    EditBoxDialog* d = open(false);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(line(d, 4)->getString(), ownCodeLine(localizedText("code_get_loading")));
    EXPECT_EQ(line(d, 3)->getString(), countLine(0));
    EXPECT_EQ(line(d, 5)->getString(), localizedText("invite_award_info"));
    EXPECT_EQ(d->getTextField()->getPlaceHolder(), localizedText("code_input_hint"));
    EXPECT_EQ(d->getTextField()->getMaxLength(), 8);
    // Lets the reply reach the dialog, which stores the code and shows it in place of the loading
    // text.
    ASSERT_TRUE(waitForReplies());

    std::string code = Store::get().getString("mycode");
    // Eight characters, the same as the field's maximum length, so a code can be typed in full and
    // nothing fits after it.
    EXPECT_EQ(code.size(), 8u);
    EXPECT_EQ(line(d, 4)->getString(), ownCodeLine(code));
    tapButton(buttonIn(d->rootSprite.get(), 0));
    EXPECT_EQ(childNamed(map, "EditBoxDialog"), nullptr);

    // The next opening asks nothing: the service may even be gone.
    service.stop();
    // Not even added to the map: the stored code has to be on the line as soon as getLayer
    // returns, and no request may be pending.
    EditBoxDialog* again = EditBoxDialog::getLayer();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(HttpClient::getInstance().pendingRequests(), 0u);
    EXPECT_EQ(line(again, 4)->getString(), ownCodeLine(code));
}

TEST_F(InviteTest, NoServiceMeansNoCodeAndTheNextOpeningAsksAgain) {
    // The service has not been started in this test, so the request for a code fails.
    EditBoxDialog* d = open();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(waitForReplies());
    EXPECT_EQ(toastsOn(map), std::vector<std::string>{localizedText("code_network_err")});
    EXPECT_EQ(line(d, 4)->getString(), ownCodeLine(localizedText("code_get_loading")));
    // Nothing may be stored after a failure. Otherwise the next opening would find an entry and
    // not ask again.
    EXPECT_FALSE(Store::get().has("mycode"));

    startService();
    // A second dialog on the same map. This time the service answers, and its code is stored.
    EditBoxDialog* again = EditBoxDialog::getLayer();
    map->addChild(again, 100);
    ASSERT_TRUE(waitForReplies());
    EXPECT_EQ(Store::get().getString("mycode").size(), 8u);
}

TEST_F(InviteTest, RedemptionsCreditAsTheServiceSays) {
    ASSERT_TRUE(service.addCoupon("BIGGIFT1", 1380, 10)) << "add-coupon";
    ASSERT_TRUE(service.addCoupon("BIGGIFT2", 1380, 10));
    ASSERT_TRUE(service.addCoupon("SMALL100", 100, 10));
    startService();
    EditBoxDialog* d = open();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(waitForReplies());
    std::string own = Store::get().getString("mycode");
    std::string invitation = friendsCode();
    ASSERT_EQ(invitation.size(), 8u);
    GameData* data = GameData::getInstance();
    data->setCoinsCount(0);

    // The rows run in this order and share one player: invites, used codes and removed ads carry
    // over. The invite count stays 1 after the first row, and ads stay removed from the third row
    // on, so moving a row changes what the later ones must expect.
    struct Case {
        const char* what;
        std::string typed;
        std::string adsOnline;  // "showAdRemoveNew"
        std::string toast;
        int coins;    // credited
        int invites;  // count after
        bool adsRemoved;
        bool sent;
    } cases[] = {
        {"invitation", invitation, "1", formatText(localizedText("code_success"), 50), 50, 1, false, true},
        {"big coupon, ads kept on", "BIGGIFT1", "0", formatText(localizedText("code_success"), 1380), 1380, 1, false, true},
        {"big coupon, ads removed", "biggift2", "1", formatText(localizedText("code_success"), 1380), 1380, 1, true, true},
        {"a code redeemed before, in other case", "biggift1", "1", localizedText("code_already_used"), 0, 1, true, false},
        {"small coupon", "SMALL100", "1", formatText(localizedText("code_success"), 100), 100, 1, true, true},
        {"unknown code", "ZZZZZZZZ", "1", localizedText("code_invalid"), 0, 1, true, true},
        {"own code, other case", std::string(), "1", localizedText("code_not_use_self"), 0, 1, true, false},
        {"too short", "ABC", "1", localizedText("code_length_invalid"), 0, 1, true, false},
    };
    // Not a const reference, because the row for the own code gets its text inside the loop, where
    // `own` is known.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.typed.empty()) {
            // The own code in small letters must still be recognised as the player's own. The cast
            // to unsigned char is needed because tolower is undefined for negative char values.
            for (char ch : own) c.typed += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        // Set before each redemption. With "0" a credit of 1380 leaves the ads on; with "1" the
        // same amount removes them.
        onlineConfig["showAdRemoveNew"] = c.adsOnline;
        hostMessages.clear();
        int before = data->getCoinsCount();
        // The list must hold exactly this one toast, so a second message beside the right one
        // fails as well.
        EXPECT_EQ(redeem(d, c.typed), std::vector<std::string>{c.toast});
        EXPECT_EQ(data->getCoinsCount() - before, c.coins);
        EXPECT_EQ(map->lbCoins->getString(), std::to_string(data->getCoinsCount()));
        EXPECT_EQ(data->getInviteCount(), c.invites);
        EXPECT_EQ(line(d, 3)->getString(), countLine(c.invites));
        EXPECT_EQ(data->isAdRemoved(), c.adsRemoved);
        // The test for an empty list comes first, because back() on an empty vector is undefined.
        bool removeAdSent = !hostMessageNames().empty() && hostMessageNames().back() == "removeAd";
        // True for the "biggift2" row alone. "BIGGIFT1" credits 1380 but keeps the ads, and the
        // later rows have the ads removed but credit less than 1380, so the host must not be told
        // again.
        EXPECT_EQ(removeAdSent, c.adsRemoved && c.coins >= 1380);
        // A credited redemption empties the field; a refused one leaves the code to correct.
        EXPECT_EQ(d->getTextField()->getText().empty(), c.coins > 0);
    }
    // Each tap on redeem is logged, whether or not the code is accepted. The success event comes
    // once although four rows credit coins, since coupons do not count as invitations.
    EXPECT_EQ(eventsNamed("invite_award").size(), std::size(cases));
    EXPECT_EQ(eventsNamed("invite_award_success").size(), 1u);
}

TEST_F(InviteTest, TheTenthInvitationIsTheLast) {
    startService();
    EditBoxDialog* d = open();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(waitForReplies());
    std::string invitation = friendsCode();
    GameData* data = GameData::getInstance();
    // From 0 to 9, which leaves room for exactly one more invitation.
    data->addInviteCount(9);
    int coins = data->getCoinsCount();

    EXPECT_EQ(redeem(d, invitation), std::vector<std::string>{formatText(localizedText("code_success"), 50)});
    EXPECT_EQ(data->getInviteCount(), 10);
    EXPECT_EQ(line(d, 3)->getString(), countLine(10));

    // The limit blocks every redemption, and nothing is sent.
    for (std::string code : {invitation, std::string("SMALL100")}) {
        // The invitation was used a moment ago, yet the answer is the limit and not "already
        // used": the limit is checked first. It also stops "SMALL100", a code this player has not
        // tried.
        EXPECT_EQ(redeem(d, code), std::vector<std::string>{localizedText("invite_max")});
        EXPECT_EQ(HttpClient::getInstance().pendingRequests(), 0u);
    }
    EXPECT_EQ(data->getCoinsCount(), coins + 50);
}

TEST_F(InviteTest, TheTypedCodeTravelsEncoded) {
    // With an own code stored, opening the dialog sends no request, so the redemption is the
    // single entry expected in `urls`.
    Store::get().setString("mycode", "OWNCODE1");
    std::vector<std::string> urls;
    std::mutex m;
    HttpClient::getInstance().setTransport(std::make_unique<CannedTransport>("7", urls, m));
    EditBoxDialog* d = open();
    ASSERT_NE(d, nullptr);
    int coins = GameData::getInstance()->getCoinsCount();

    // Eight characters, so the code passes the length check and gets as far as the request.
    EXPECT_EQ(redeem(d, "A&b=c d%"), std::vector<std::string>{formatText(localizedText("code_success"), 7)});
    EXPECT_EQ(GameData::getInstance()->getCoinsCount(), coins + 7);
    // A credit of 7 adds coins but does not count as an invitation, unlike the 50 that a friend's
    // code brings.
    EXPECT_EQ(GameData::getInstance()->getInviteCount(), 0);
    // The transport records into `urls`, so the list is read under the mutex they share.
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(urls.size(), 1u);
    // The field types capitals.
    EXPECT_NE(urls[0].find("coupon.php?action=use_coupon&code=A%26B%3DC%20D%25&app=org.quillon.sproutle"), std::string::npos)
        << urls[0];
}

TEST_F(InviteTest, ARedemptionWhoseCoinsWereNotSavedClaimsNoneAndSaysSo) {
    // Installed before the first write, so that the own code and the starting coins go into the
    // store that is later made to fail.
    FailingStoreInstalled disk;
    installSaveNotice();
    Store::get().setString("mycode", "OWNCODE1");
    std::vector<std::string> urls;
    std::mutex m;
    HttpClient::getInstance().setTransport(std::make_unique<CannedTransport>("50", urls, m));  // an invitation's worth
    GameData* data = GameData::getInstance();
    data->setCoinsCount(10);
    EditBoxDialog* d = open();
    ASSERT_NE(d, nullptr);
    analytics.clear();

    // Switched on only now: the own code and the 10 coins had to be saved first, and opening the
    // dialog had to work normally.
    disk.store->failing = true;
    EXPECT_TRUE(redeem(d, "FRIEND22").empty()) << "no coins claimed on the dialog";
    frame();  // what the failed writes queued for the game thread
    // The save notice appears on the map's parent, while the dialog's own toasts appear on the
    // map. That is why redeem() returned an empty list above.
    EXPECT_EQ(toastsOn(map->getParent()), std::vector<std::string>{localizedText("progress_not_saved")});
    // The balance goes back to, or stays at, what was saved: 10 and not 60.
    EXPECT_EQ(data->getCoinsCount(), 10);
    EXPECT_EQ(map->lbCoins->getString(), "10");
    EXPECT_EQ(data->getInviteCount(), 0);
    EXPECT_EQ(line(d, 3)->getString(), countLine(0));
    EXPECT_FALSE(Store::get().has("usedcodes")) << "the code, its coins and the invite go together";
    EXPECT_TRUE(eventsNamed("invite_award_success").empty());
}

TEST_F(InviteTest, AReplyAfterTheDialogClosedStillCredits) {
    ASSERT_TRUE(service.addCoupon("SMALL100", 100, 10));
    startService();
    EditBoxDialog* d = open();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(waitForReplies());
    int coins = GameData::getInstance()->getCoinsCount();
    tap(centreOf(d->getTextField()));
    // Typed here directly, because redeem() would wait for the reply before the dialog could be
    // closed.
    TextField::getFocused()->insertText("SMALL100");
    // Redeem, then close at once: no frame between them, so the loopback reply cannot come first.
    auto& events = EventDispatcher::getInstance();
    // Tag 2 redeems and tag 0 closes. The order matters: the request must be under way when the
    // dialog goes.
    for (int tag : {2, 0}) {
        Vec2 at = centreOf(buttonIn(d->rootSprite.get(), tag));
        events.dispatchTouch(TouchPhase::Began, 1, at);
        events.dispatchTouch(TouchPhase::Ended, 1, at);
    }
    frame();
    EXPECT_EQ(childNamed(map, "EditBoxDialog"), nullptr);
    ASSERT_TRUE(waitForReplies());
    // The credit may not depend on the dialog still being there, so the reply must be handled
    // without touching it.
    EXPECT_EQ(GameData::getInstance()->getCoinsCount(), coins + 100);
    // With the dialog closed the coins arrive silently, without a success toast on the map.
    EXPECT_TRUE(toastsOn(map).empty());
}

TEST_F(InviteTest, InviteAsksTheHostToShareWithoutAClick) {
    Store::get().setString("mycode", "OWNCODE1");
    EditBoxDialog* d = open();
    ASSERT_NE(d, nullptr);
    // Empties the list of played effects, so that the last check sees just the sounds made from
    // the tap on.
    HeadlessPlatform::getInstance().audio().takeEffects();
    hostMessages.clear();
    tapButton(buttonIn(d->rootSprite.get(), 1));
    ASSERT_EQ(hostMessageNames(), std::vector<std::string>{"startShare"});
    EXPECT_NE(hostMessages[0].find("\"content\""), std::string::npos);
    auto invites = eventsNamed("invite_invite");
    ASSERT_EQ(invites.size(), 1u);
    EXPECT_EQ(invites[0].args.count("(map)"), 1u);
    EXPECT_TRUE(HeadlessPlatform::getInstance().audio().takeEffects().empty());
}

// Only the service's own answers count: a captive portal's page, an empty or odd body is the
// network failing, whatever its status, and nothing is credited or kept.
TEST_F(InviteTest, RepliesThatAreNotTheServicesAreTheNetworkFailing) {
    GameData* data = GameData::getInstance();
    // The last two are near misses. "ABCDEFG0" has the right length and is still refused, so
    // length alone does not make a code. "ABCDEFGH\n1" starts with eight capitals, so the whole
    // body has to match and not just its beginning.
    const char* notCodes[] = {"null", "<html><body>Log in to the Wi-Fi</body></html>", "abc", "ABCDEFG0", "ABCDEFGH\n1"};
    for (const char* body : notCodes) {
        SCOPED_TRACE(body);
        Store::get().setString("mycode", "");
        std::vector<std::string> urls;
        std::mutex m;
        HttpClient::getInstance().setTransport(std::make_unique<CannedTransport>(body, urls, m));
        EditBoxDialog* d = open();
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(waitForReplies());
        EXPECT_EQ(Store::get().getString("mycode"), "");
        EXPECT_EQ(line(d, 4)->getString(), ownCodeLine(localizedText("code_get_loading")));
        EXPECT_EQ(toastsOn(map), std::vector<std::string>{localizedText("code_network_err")});
    }
    Store::get().setString("mycode", "OWNCODE1");
    // Several of these would pass a lenient number parser: "50 coins" and "+50" read as 50, and
    // "-50" would take coins away. "99999999999" is above 2147483647, the largest 32-bit int, and
    // must be refused rather than wrapped or cut down.
    const char* notCoins[] = {"<html>Log in</html>", "", "00", "-50", "50 coins", "+50", "99999999999"};
    for (const char* body : notCoins) {
        SCOPED_TRACE(body);
        std::vector<std::string> urls;
        std::mutex m;
        // The body is fixed when the transport is made, so each round installs a new one.
        HttpClient::getInstance().setTransport(std::make_unique<CannedTransport>(body, urls, m));
        EditBoxDialog* d = open();
        ASSERT_NE(d, nullptr);
        int coins = data->getCoinsCount();
        EXPECT_EQ(redeem(d, "FRIEND22"), std::vector<std::string>{localizedText("code_network_err")});
        EXPECT_EQ(data->getCoinsCount(), coins);
        EXPECT_EQ(d->getTextField()->getText(), "FRIEND22");  // kept to try again
        EXPECT_TRUE(buttonIn(d->rootSprite.get(), 2)->isEnabled());
        // The code may not be marked as used, as the next round redeems "FRIEND22" again and must
        // get the network error, not "already used".
        EXPECT_FALSE(Store::get().has("usedcodes"));
    }
}

TEST_F(InviteTest, OneRedemptionAtATimeAndEachCodeOncePerPlayer) {
    startService();
    EditBoxDialog* d = open();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(waitForReplies());
    std::string invitation = friendsCode();
    GameData* data = GameData::getInstance();
    // One below the limit, where a second credit would show most clearly: 11 invites and 100 coins
    // instead of 10 and 50.
    data->addInviteCount(9);
    int coins = data->getCoinsCount();
    tap(centreOf(d->getTextField()));
    TextField::getFocused()->insertText(invitation);
    // A double tap at 9 of 10, with no frame between: one request, one credit.
    ControlButton* redeemButton = buttonIn(d->rootSprite.get(), 2);
    auto& events = EventDispatcher::getInstance();
    for (int i = 0; i < 2; ++i) {
        events.dispatchTouch(TouchPhase::Began, 1, centreOf(redeemButton));
        events.dispatchTouch(TouchPhase::Ended, 1, centreOf(redeemButton));
        // The button must be disabled as soon as the first tap is dispatched, not on the next
        // frame. This is what makes the second tap harmless.
        EXPECT_FALSE(redeemButton->isEnabled());
    }
    // Two taps, one request; the reply below then enables the button again.
    EXPECT_EQ(HttpClient::getInstance().pendingRequests(), 1u);
    ASSERT_TRUE(waitForReplies());
    EXPECT_TRUE(redeemButton->isEnabled());
    EXPECT_EQ(data->getInviteCount(), 10);
    EXPECT_EQ(data->getCoinsCount(), coins + 50);

    // The same friend's code again, even with the limit lifted: refused here, nothing sent.
    data->addInviteCount(-5);
    advance(2);
    // The -5 took the count from 10 to 5, so the limit, which is checked first, can no longer be
    // the reason. The refusal has to come from the record of used codes.
    EXPECT_EQ(redeem(d, invitation), std::vector<std::string>{localizedText("code_already_used")});
    EXPECT_EQ(data->getCoinsCount(), coins + 50);
    EXPECT_EQ(data->getInviteCount(), 5);
}
