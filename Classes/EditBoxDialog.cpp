/*
 * Runs the invitation dialog: it shows the player's own code, shares an invitation and redeems
 * codes for coins. Once the layout is loaded, onNodeLoaded adds the text field, fills the lines
 * and lets getCoupon take the own code from the store or request it. Button handlers are chosen by
 * tag, and a redemption goes through useCoupon and send to onHttpRequestCompleted, where both
 * kinds of reply arrive and are told apart by the request's tag. redeemingCode_ links a redemption
 * to its reply and blocks a second one meanwhile. Coins are credited only after the reply has been
 * checked and the store has accepted the writes.
 */
#include "EditBoxDialog.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <type_traits>

#include "Analytics.h"
#include "DialogStyle.h"
#include "GameData.h"
#include "GameScene.h"
#include "GameHelpers.h"
#include "HostBridge.h"
#include "LevelLayer.h"
#include "SaveNotice.h"
#include "Settings.h"
#include "base/Log.h"
#include "io/Store.h"
#include "ui/ControlButton.h"

namespace {
constexpr int kTagClose = 0;
constexpr int kTagInvite = 1;
constexpr int kTagRedeem = 2;
// The same number as kTagRedeem: the placeholder and the redeem button are both children of
// rootSprite, so look them up through rootChild with the right type, not by tag alone.
constexpr int kTagFieldPlace = 2;
constexpr int kTagInviteLine = 3;
constexpr int kTagOwnCodeLine = 4;
constexpr int kTagRewardLine = 5;

// Set on the request and read back from its response, these tell onHttpRequestCompleted which
// question a reply answers.
constexpr const char* kCreateTag = "create_coupon";
constexpr const char* kUseTag = "use_coupon";

// The characters of the codes the service issues.
constexpr const char* kCodeAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
// Codes this player has redeemed, upper case, comma-separated: each counts once per player.
constexpr const char* kRedeemedKey = "usedcodes";

std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return "";
    // For " 50\r\n" the first kept character is at 1 and the last at 2, so 2 + 1 - 1 = 2
    // characters are taken: "50".
    return text.substr(begin, text.find_last_not_of(" \t\r\n") + 1 - begin);
}

// A redemption's worth: a plain positive decimal number of coins (blanks around it allowed).
// Anything else (a portal's page, an empty body, "00") is not the service speaking.
std::optional<int> redeemedCoins(const std::string& body) {
    std::string text = trimmed(body);
    // Nine digits give at most 999999999, which fits an int, so the sum below cannot overflow.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n <= 0) return std::nullopt;
    return n;
}

// An issued own code: exactly a code's length of the service's alphabet.
bool isIssuedCode(const std::string& code) {
    if (code.size() != EditBoxDialog::kCodeLength) return false;
    // The match is exact: lower case letters, blanks and the characters left out of the alphabet,
    // such as 0, 1, I, L and O, make the reply unusable as a code.
    return code.find_first_not_of(kCodeAlphabet) == std::string::npos;
}

std::string upperCase(std::string text) {
    // toupper is undefined for negative values other than EOF, which a plain char may hold for
    // non-ASCII bytes; hence the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool isRedeemed(const std::string& code) {
    // Commas around both the list and the code make only whole entries match: in ",ABCD2345," the
    // search for ",ABCD," finds nothing.
    const std::string list = "," + engine::Store::get().getString(kRedeemedKey, "") + ",";
    return list.find("," + upperCase(code) + ",") != std::string::npos;
}

// False when the list could not be written.
bool rememberRedeemed(const std::string& code) {
    // A code already listed needs no second entry and counts as success, because false is reserved
    // for a failed write and would cancel the caller's transaction.
    if (code.empty() || isRedeemed(code)) return true;
    engine::Store& store = engine::Store::get();
    std::string list = store.getString(kRedeemedKey, "");
    return store.setString(kRedeemedKey, list.empty() ? upperCase(code) : list + "," + upperCase(code));
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}
}  // namespace

std::optional<int> EditBoxDialog::readRedeemReply(const std::string& reply) { return redeemedCoins(reply); }

bool EditBoxDialog::isIssuedCodeReply(const std::string& reply) { return isIssuedCode(reply); }

EditBoxDialog* EditBoxDialog::getLayer() { return loadLayoutLayer<EditBoxDialog>("EditBoxDialog", "EditBoxDialog.ccbi"); }

bool EditBoxDialog::onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) {
    if (target != this) return false;
    ENGINE_BIND_MEMBER("rootSprite", rootSprite);
    ENGINE_BIND_MEMBER("lbTitle", lbTitle);
    return false;
}

engine::ControlButton::Callback EditBoxDialog::onResolveControlSelector(engine::Ref* target, const char* selectorName) {
    if (target == this && std::strcmp(selectorName, "onButtonClicked") == 0)
        return [this](engine::Ref* sender, engine::ControlButton::EventType e) { onButtonClicked(sender, e); };
    return {};
}

// Buttons share tags with the lines and the field's placeholder, so children are told apart by kind.
template <class T>
T* EditBoxDialog::rootChild(int tag) const {
    if (!rootSprite) return nullptr;
    for (engine::Node* child : rootSprite->getChildren()) {
        if (child->getTag() != tag) continue;
        // Every child is an engine::Node, so a cast could not single out the placeholder. Buttons
        // and labels are skipped by hand, and the first other child with the tag is returned.
        if constexpr (std::is_same_v<T, engine::Node>) {
            if (dynamic_cast<engine::ControlButton*>(child) || dynamic_cast<engine::Label*>(child)) continue;
            return child;
        } else if (auto* typed = dynamic_cast<T*>(child)) {
            return typed;
        }
    }
    return nullptr;
}

void EditBoxDialog::onNodeLoaded(engine::Node* node, engine::NodeLoader*) {
    // The setup runs only for the dialog's own load event. It uses rootSprite and lbTitle, so both
    // must be bound by then; a missing one just skips its part.
    if (node != this) return;
    using S = engine::ControlButton::State;
    styleDialogButtons(rootSprite.get(), {S::NORMAL, S::HIGHLIGHTED});
    if (lbTitle) lbTitle->setString(localizedText("invite_title"));

    if (rootSprite) {
        engine::Node* place = rootChild<engine::Node>(kTagFieldPlace);
        engine::Size size = place ? place->getContentSize() : engine::Size(200, 36);
        textField_ = engine::TextField::create(size, "images/white.png");
        if (textField_) {
            if (place) {
                // The box is in rootSprite's coordinates, and the field becomes a child of the
                // same node, so the centre can be used without conversion. Without a placeholder
                // the field gets the 200 by 36 fallback size and keeps its default position.
                engine::Rect box = place->getBoundingBox();
                textField_->setPosition(box.getMidX(), box.getMidY());
            }
            textField_->setFont("Arial", 20);
            textField_->setFontColor(engine::Color3B::BLACK);
            textField_->setPlaceHolder(localizedText("code_input_hint"));
            textField_->setMaxLength(static_cast<int>(kCodeLength));
            textField_->setUpperCase(true);  // codes are capitals (compared ignoring case)
            textField_->setScale(0.8f);
            textField_->setDelegate(this);
            rootSprite->addChild(textField_.get());
        }
    }
    updateInviteLine();
    if (auto* reward = rootChild<engine::Label>(kTagRewardLine)) reward->setString(localizedText("invite_award_info"));
    // The loading text comes first, because getCoupon replaces it at once when a code is stored
    // and otherwise leaves it until the reply.
    updateLabel(localizedText("code_get_loading"));
    getCoupon();
}

void EditBoxDialog::updateInviteLine() {
    auto* line = rootChild<engine::Label>(kTagInviteLine);
    if (!line) return;
    char count[48];
    std::snprintf(count, sizeof count, " (%d/%d)", GameData::getInstance()->getInviteCount(), kInviteLimit);
    line->setString(localizedText("invite_info") + count);
}

void EditBoxDialog::updateLabel(const std::string& text) {
    if (auto* line = rootChild<engine::Label>(kTagOwnCodeLine)) line->setString(localizedText("invite_my_code") + ": " + text);
}

// A stored own code ends the matter without a request. Otherwise the reply handler stores the
// issued code under kOwnCodeKey, so the next time the dialog opens it is found here.
void EditBoxDialog::getCoupon() {
    std::string code = engine::Store::get().getString(kOwnCodeKey, "");
    if (!code.empty()) {
        updateLabel(code);
        return;
    }
    char query[128];
    std::snprintf(query, sizeof query, "action=create&app=%s&coins=%d", kAppId, kInviteReward);
    send(query, kCreateTag);
}

void EditBoxDialog::useCoupon(const std::string& code) {
    // Before a code has been issued the stored value is empty, and the differing lengths make this
    // comparison false for a typed code of eight characters.
    if (equalsIgnoringCase(code, engine::Store::get().getString(kOwnCodeKey, ""))) {
        showToast(localizedText("code_not_use_self"), 1);
        return;
    }
    if (isRedeemed(code)) {
        showToast(localizedText("code_already_used"), 1);
        return;
    }
    // One redemption at a time: a second tap must not spend the code twice.
    setRedeemEnabled(false);
    // This is both the flag behind isRedeeming and the code that will be recorded as used, so it
    // must be set before the request goes out.
    redeemingCode_ = code;
    // The typed code is outside input: it only ever enters the query percent-encoded.
    send("action=use_coupon&code=" + engine::HttpClient::urlEncode(code) + "&app=" + engine::HttpClient::urlEncode(kAppId),
         kUseTag);
}

void EditBoxDialog::setRedeemEnabled(bool enabled) {
    if (auto* button = rootChild<engine::ControlButton>(kTagRedeem)) button->setEnabled(enabled);
}

bool EditBoxDialog::isRedeeming() const { return !redeemingCode_.empty(); }

// The query is pasted into the address as it is, so callers must percent-encode any outside text
// first.
void EditBoxDialog::send(const std::string& query, const char* tag) {
    engine::HttpRequest* request = engine::HttpRequest::create();
    request->setUrl(Settings::get().webServiceBase + "coupon.php?" + query);
    request->setTag(tag);
    // The request keeps the dialog alive until its reply has been handled, closed or not.
    request->setResponseCallback(
        this, [this](engine::HttpResponse* response) { onHttpRequestCompleted(&engine::HttpClient::getInstance(), response); });
    engine::HttpClient::getInstance().send(request);
}

void EditBoxDialog::onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType) {
    switch (senderTag(sender)) {
    case kTagClose: removeFromParentAndCleanup(true); return;
    case kTagInvite: {
        static const std::map<std::string, std::string> kNoParams;
        if (g_pAnalytics) g_pAnalytics->logEvent("invite_invite", &kNoParams);
        sendHostMessage("startShare", HostParams{{"content", localizedText("share_content")}});
        return;
    }
    case kTagRedeem: {
        logUmengEvent("invite_award");
        // Backs up the disabled button: a click that still gets through during a redemption must
        // not replace redeemingCode_.
        if (isRedeeming()) return;
        if (GameData::getInstance()->getInviteCount() >= kInviteLimit) {
            showToast(localizedText("invite_max"), 1);
            return;
        }
        std::string code = textField_ ? textField_->getText() : std::string();
        if (code.size() == kCodeLength) useCoupon(code);
        else showToast(localizedText("code_length_invalid"), 1);
        return;
    }
    default: return;
    }
}

void EditBoxDialog::onHttpRequestCompleted(engine::HttpClient*, engine::HttpResponse* response) {
    // Without a response or its request the tag is empty and matches neither kind of reply.
    const std::string tag = response && response->getHttpRequest() ? response->getHttpRequest()->getTag() : std::string();
    // Copied before the member is cleared, since rememberRedeemed needs the code further down.
    const std::string code = redeemingCode_;
    // Done ahead of the success check, so a redemption that failed on the network also frees the
    // button for another try.
    if (tag == kUseTag) {
        redeemingCode_.clear();
        setRedeemEnabled(true);
    }
    if (!response || !response->isSucceed()) {
        showToast(localizedText("code_network_err"), 1);
        return;
    }
    const std::string body = response->getResponseString();
    if (tag == kCreateTag) {
        if (body.empty()) {
            updateLabel(localizedText("code_get_fail"));
            return;
        }
        // Only a real code is kept for good; anything else is as if the service was not reached.
        if (!isIssuedCode(body)) {
            ENGINE_LOGW("invite", "coupon.php: the issued code is not a code (%zu bytes); not kept", body.size());
            showToast(localizedText("code_network_err"), 1);
            return;
        }
        engine::Store::get().setString(kOwnCodeKey, body);
        updateLabel(body);
        return;
    }
    if (tag != kUseTag) return;
    // A bare "0" is the service's refusal of the code. It is caught before redeemedCoins, which
    // rejects zero as well and would lead to the network message instead.
    if (body == "0") {
        showToast(localizedText("code_invalid"), 1);
        return;
    }
    std::optional<int> worth = redeemedCoins(body);
    if (!worth) {
        ENGINE_LOGW("invite", "coupon.php: the redemption reply (%zu bytes) is not a number of coins; nothing credited",
                    body.size());
        showToast(localizedText("code_network_err"), 1);
        return;
    }
    const int coins = *worth;
    GameData* data = GameData::getInstance();
    bool paid = false;
    // The code, its coins and the invite it counts go together: a failed write claims none of them.
    const bool stored = engine::Store::get().transact([&](engine::Store&) {
        // Each step runs only if the one before it succeeded, and a false result tells transact
        // that the group failed. A reply of 50 records the code, adds 50 coins and counts one
        // invite; a reply of 1380 records the code and adds the coins, leaving the invite count
        // alone.
        paid = rememberRedeemed(code) && data->addCoinsCount(coins) && (coins != kInviteReward || data->addInviteCount(1));
        return paid;
    }) && paid;
    // Leaving here keeps the typed code in the field and shows no success message.
    if (!stored) {
        ENGINE_LOGW("invite", "coupon.php: the %d coins of a redeemed code were not saved", coins);
        showProgressNotSaved(true);
        return;
    }
    showToast(formatText(localizedText("code_success"), coins), 1);
    if (coins == kInviteReward) {
        logUmengEvent("invite_award_success");
        updateInviteLine();
    } else if (coins >= kAdRemoveCoins) {
        // Removing the ads takes both a worth of at least 1380 and the online setting at "1".
        // Amounts other than 50 below that bring coins only.
        if (umengOnlineConfig("showAdRemoveNew") == "1") {
            data->setAdRemoved(true);
            sendHostMessage("removeAd");
            // Over a level, its bottom row (and a tutorial step pointing at it) takes the strip now.
            if (auto* play = dynamic_cast<GameScene*>(getParent())) play->followBannerStrip();
        }
    }
    // The cast gives null when the parent is absent or not the map, and there is then no coin
    // display to refresh here.
    if (auto* map = dynamic_cast<LevelLayer*>(getParent())) map->updateCoins();
    if (textField_) textField_->setText("");
}
