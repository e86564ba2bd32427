#pragma once
// Analytics on a machine with no analytics service: every call of the "AnalyticsUmeng" plugin
// and of the TalkingData wrappers becomes one JSON line in a log file:
//   {"t":1700000000,"sdk":"umeng","call":"logEvent","args":{"name":"click_prop","type":"1"}}
// Online parameters come from the settings.
#include <map>
#include <string>

namespace hostcommon {

// Opens (appends to) the log and registers the plugin and the sink. False with the reason when
// the file cannot be opened; the game then runs with analytics going nowhere.
bool installJsonLinesAnalytics(const std::string& logPath, std::string& error);
void closeJsonLinesAnalytics();

// One line of the log (no newline), for tools that want the same format.
std::string analyticsJsonLine(long long time, const std::string& sdk, const std::string& call,
                              const std::map<std::string, std::string>& args);

}  // namespace hostcommon
