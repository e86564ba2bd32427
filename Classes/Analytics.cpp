/*
 * Forwards analytics calls to two replaceable back ends. Events go to the plugin behind
 * g_pAnalytics, while the other calls pass through td(), which hands the call name and a map of
 * strings to the installed sink. Without a plugin or sink the call is dropped, so game code can
 * report without checking first.
 */
#include "Analytics.h"

#include <cstdio>
#include <mutex>

engine::AnalyticsPlugin* g_pAnalytics = nullptr;
std::string s_strAppKey;

namespace {
AnalyticsSink& tdSink() {
    static AnalyticsSink sink;
    return sink;
}
void td(const std::string& call, const std::map<std::string, std::string>& args) {
    if (tdSink()) tdSink()(std::string("td"), call, args);
}
std::string num(double v) {
    char buf[64];
    // Gives 12.0 as "12" and 0.5 as "0.5", with at most six significant digits.
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
std::string& deviceId() {
    static std::string id = "sproutle-desktop";
    return id;
}
}  // namespace

void setTalkingDataSink(AnalyticsSink sink) { tdSink() = std::move(sink); }

void logUmengEvent(const std::string& name, const std::map<std::string, std::string>& params) {
    // An empty map is passed as null; otherwise the pointer is to the caller's map, which may be a
    // temporary that ends with the call.
    if (g_pAnalytics) g_pAnalytics->logEvent(name, params.empty() ? nullptr : &params);
}

std::string umengOnlineConfig(const std::string& name) { return g_pAnalytics ? g_pAnalytics->getOnlineConfig(name) : ""; }

void TDCCTalkingDataGA::onStart(const char* appId, const char* channel) {
    // Null becomes empty text, because building a std::string from a null pointer is undefined;
    // the calls below do the same.
    td("onStart", {{"appId", appId ? appId : ""}, {"channel", channel ? channel : ""}});
}
void TDCCTalkingDataGA::setVerboseLogDisabled() { td("setVerboseLogDisabled", {}); }
// The pointer stays valid after the return because the string is static.
const char* TDCCTalkingDataGA::getDeviceId() { return deviceId().c_str(); }

TDCCAccount* TDCCAccount::setAccount(const char* accountId) {
    // One shared object without state: later calls on it do not repeat the account id.
    static TDCCAccount account;
    td("setAccount", {{"accountId", accountId ? accountId : ""}});
    return &account;
}
void TDCCAccount::setAccountType(int type) { td("setAccountType", {{"type", std::to_string(type)}}); }
void TDCCAccount::setLevel(int level) { td("setLevel", {{"level", std::to_string(level)}}); }
void TDCCAccount::setGameServer(const char* server) { td("setGameServer", {{"server", server ? server : ""}}); }

void TDCCMission::onBegin(const char* name) { td("onBegin", {{"mission", name ? name : ""}}); }
void TDCCMission::onCompleted(const char* name) { td("onCompleted", {{"mission", name ? name : ""}}); }
void TDCCMission::onFailed(const char* name, const char* cause) {
    td("onFailed", {{"mission", name ? name : ""}, {"cause", cause ? cause : ""}});
}

void TDCCItem::onPurchase(const char* item, int count, double price) {
    td("onPurchase", {{"item", item ? item : ""}, {"count", std::to_string(count)}, {"price", num(price)}});
}
void TDCCItem::onUse(const char* item, int count) { td("onUse", {{"item", item ? item : ""}, {"count", std::to_string(count)}}); }

void TDCCVirtualCurrency::onReward(double amount, const char* reason) {
    td("onReward", {{"amount", num(amount)}, {"reason", reason ? reason : ""}});
}
