/*
 * Pays a daily coin reward, with the day taken from the web service's clock rather than the
 * device's. A press on the check-in button sends a request; serviceTime parses the reply, dayCode
 * turns it into a day number, and that is compared with the one stored under kDayKey. Only a day
 * that differs pays, and the coins and the day are written in one store transaction. The button
 * stays off while the reply is awaited, and each way out of the reply handler turns it on again.
 */
#include "CheckinLayer.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "Analytics.h"
#include "DialogStyle.h"
#include "GameData.h"
#include "GameHelpers.h"
#include "HostBridge.h"
#include "LevelLayer.h"
#include "SaveNotice.h"
#include "Settings.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "io/Store.h"
#include "ui/ControlButton.h"

namespace {
constexpr int kTagCheckin = 1;
constexpr int kTagRateA = 2;
constexpr int kTagRateB = 3;
constexpr int kTagHidden = 4;
// Rating is asked only of players past this level.
constexpr int kRateFromLevelAbove = 6;

// The service's clock must be a plain decimal number of seconds (blanks around it allowed) from
// 2020 to the end of year 9999: anything else (a captive portal's page, an empty body, "0")
// is not the service and must not decide a day.
constexpr int64_t kEarliestTime = 1577836800;  // 2020-01-01
constexpr int64_t kLatestTime = 253402300799;

// Trims the blanks, then reads digits: " 1700000000\n" gives 1700000000, while "12a" stops at the
// letter and "0" fails the range check.
std::optional<int64_t> serviceTime(const std::string& body) {
    size_t begin = body.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return std::nullopt;
    size_t end = body.find_last_not_of(" \t\r\n") + 1;
    // Twelve digits are enough for kLatestTime and keep the sum below far inside int64_t.
    if (end - begin > 12) return std::nullopt;
    int64_t t = 0;
    for (size_t i = begin; i < end; ++i) {
        if (body[i] < '0' || body[i] > '9') return std::nullopt;
        t = t * 10 + (body[i] - '0');
    }
    if (t < kEarliestTime || t > kLatestTime) return std::nullopt;
    return t;
}
}  // namespace

CheckinLayer* CheckinLayer::getLayer() { return loadLayoutLayer<CheckinLayer>("CheckinLayer", "CheckinLayer.ccbi"); }

std::optional<int64_t> CheckinLayer::readServiceTime(const std::string& reply) { return serviceTime(reply); }

// Uses the raw tm fields, with years counted from 1900 and months from 0, so 15 March 2024 in
// local time becomes 124 * 10000 + 2 * 100 + 15 = 1240215. Saved days have this form, so another
// formula would make a day already paid look new.
int CheckinLayer::dayCode(int64_t unixTime) {
    std::tm local = engine::Clock::get().localTime(unixTime);
    return local.tm_year * 10000 + local.tm_mon * 100 + local.tm_mday;
}

bool CheckinLayer::onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) {
    if (target != this) return false;
    ENGINE_BIND_MEMBER("nodes", nodes);
    ENGINE_BIND_MEMBER("lbTitle", lbTitle);
    ENGINE_BIND_MEMBER("lbInfo", lbInfo);
    ENGINE_BIND_MEMBER("lbCheckInfo", lbCheckInfo);
    ENGINE_BIND_MEMBER("lbRateInfo", lbRateInfo);
    ENGINE_BIND_MEMBER("spritePanel", spritePanel);
    return false;
}

engine::ControlButton::Callback CheckinLayer::onResolveControlSelector(engine::Ref* target, const char* selectorName) {
    if (target == this && std::strcmp(selectorName, "onButtonClicked") == 0)
        return [this](engine::Ref* sender, engine::ControlButton::EventType e) { onButtonClicked(sender, e); };
    return {};
}

void CheckinLayer::onNodeLoaded(engine::Node* node, engine::NodeLoader*) {
    if (node != this) return;
    using S = engine::ControlButton::State;
    styleDialogButtons(nodes.get(), {S::NORMAL, S::HIGHLIGHTED, S::DISABLED});
    if (lbTitle) lbTitle->setString(localizedText("task_everyday"));
    if (lbCheckInfo) lbCheckInfo->setString(localizedText("task_free_coins_checkin_info"));
    if (lbRateInfo) lbRateInfo->setString(localizedText("task_info_normal"));

    GameData* data = GameData::getInstance();
    // At level 6 the rating block stays hidden; at 7 it shows, provided the player has a life
    // left.
    bool rate = data->getMaxLevel() > kRateFromLevelAbove && data->getLifeCount() > 0;
    if (lbRateInfo) lbRateInfo->setVisible(rate);
    // Visibility is settled before the panel is fitted, since where the panel ends depends on
    // whether the rating block shows.
    if (nodes) {
        for (int tag : {kTagRateA, kTagRateB})
            if (engine::Node* b = nodes->getChildByTag(tag)) b->setVisible(rate);
        if (engine::Node* hidden = nodes->getChildByTag(kTagHidden)) hidden->setVisible(false);
    }
    // Without the rating block the panel would be half empty: it ends below the check-in button.
    fitPanelToButtons(this, spritePanel.get(), nodes.get(), 30);
}

void CheckinLayer::onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType) {
    playClickSound();
    switch (senderTag(sender)) {
    case 0:
        // Comes before the removal, after which getParent no longer leads to the map.
        refreshMapCoins();
        removeFromParentAndCleanup(true);
        return;
    case kTagCheckin:
        checkin();
        // A second press would send another request while the first is still out.
        setButtonEnable(false);
        return;
    case kTagRateA:
    // Only passes the wish on to the host; no coins are added here.
    case kTagRateB: sendHostMessage("startRate", HostParams{{"to_be_called", "onRated"}}); return;
    default: return;
    }
}

void CheckinLayer::checkin() {
    engine::HttpRequest* request = engine::HttpRequest::create();
    request->setUrl(Settings::get().webServiceBase + "checkin.php");
    // The request keeps the dialog alive until the reply has been handled, closed or not.
    request->setResponseCallback(
        this, [this](engine::HttpResponse* response) { onHttpRequestCompleted(&engine::HttpClient::getInstance(), response); });
    engine::HttpClient::getInstance().send(request);
}

void CheckinLayer::onHttpRequestCompleted(engine::HttpClient*, engine::HttpResponse* response) {
    // A failed request records nothing, so the player can try again on the same day.
    if (!response || !response->isSucceed()) {
        setButtonEnable(true);
        showToast(localizedText("checkin_network_fail"), 1);
        return;
    }
    std::optional<int64_t> time = serviceTime(response->getResponseString());
    if (!time) {
        ENGINE_LOGW("checkin", "checkin.php: the reply (%zu bytes) is not a service time; nothing recorded",
                    response->getResponseString().size());
        setButtonEnable(true);
        showToast(localizedText("checkin_network_fail"), 1);
        return;
    }
    int day = dayCode(*time);
    engine::Store& store = engine::Store::get();
    // The default 0 stands for no check-in yet; dayCode cannot produce it, as the day of the month
    // is at least 1. This first look also spares a transaction on a day already paid.
    bool had = store.getInt(kDayKey, 0) == day, paid = false;
    // The coins and the day together: a failed write pays nothing and leaves today's check-in open.
    if (!had) {
        const bool committed = store.transact([&](engine::Store& s) {
            had = s.getInt(kDayKey, 0) == day;  // another run of the game may have just checked in
            // Ends the transaction as a success with nothing written; had then selects the toast
            // below.
            if (had) return true;
            // The day is written only after the coins were accepted, and if either step fails the
            // block returns false.
            paid = GameData::getInstance()->addCoinsCount(kReward) && s.setInt(kDayKey, day);
            return paid;
        });
        // The block may succeed and the commit still fail, so both are needed to count as paid.
        paid = paid && committed;
    }
    if (had) {
        showToast(localizedText("checkin_had"), 1);
    } else if (paid) {
        showToast(localizedText("checkin_success"), 1);
        TDCCVirtualCurrency::onReward(kReward, "签到");
    } else {
        showProgressNotSaved(true);
    }
    refreshMapCoins();
    setButtonEnable(true);
}

// Does nothing when the layout gave no container or no such button.
void CheckinLayer::setButtonEnable(bool enabled) {
    if (!nodes) return;
    if (auto* button = dynamic_cast<engine::ControlButton*>(nodes->getChildByTag(kTagCheckin))) button->setEnabled(enabled);
}

// Without a LevelLayer as parent this does nothing, which covers a reply that arrives after the
// dialog was closed and has no parent.
void CheckinLayer::refreshMapCoins() {
    if (auto* map = dynamic_cast<LevelLayer*>(getParent())) map->updateCoins();
}
