#pragma once
// Our small layer in place of the two analytics SDKs. The "AnalyticsUmeng" plugin comes from the
// engine's plugin manager; the TalkingData calls go to an installed sink. Hosts choose what is
// behind both (the desktop writes one JSON line per call to a log file; the driver records).
#include <functional>
#include <map>
#include <string>

#include "app/PluginManager.h"

extern engine::AnalyticsPlugin* g_pAnalytics;
extern std::string s_strAppKey;

// One analytics call: sdk "umeng" or "td", the call name and its arguments.
using AnalyticsSink =
    std::function<void(const std::string& sdk, const std::string& call, const std::map<std::string, std::string>& args)>;
void setTalkingDataSink(AnalyticsSink sink);

// Logs an event through the Umeng plugin when it is loaded (skipped otherwise).
void logUmengEvent(const std::string& name, const std::map<std::string, std::string>& params = {});
std::string umengOnlineConfig(const std::string& name);  // "" without the plugin

class TDCCTalkingDataGA {
public:
    static void onStart(const char* appId, const char* channel);
    static void setVerboseLogDisabled();
    static const char* getDeviceId();
};
class TDCCAccount {
public:
    static TDCCAccount* setAccount(const char* accountId);
    void setAccountType(int type);
    void setLevel(int level);
    void setGameServer(const char* server);
};
class TDCCMission {
public:
    static void onBegin(const char* name);
    static void onCompleted(const char* name);
    static void onFailed(const char* name, const char* cause);
};
class TDCCItem {
public:
    static void onPurchase(const char* item, int count, double price);
    static void onUse(const char* item, int count);
};
class TDCCVirtualCurrency {
public:
    static void onReward(double amount, const char* reason);
};
