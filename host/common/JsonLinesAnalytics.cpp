/*
 * Writes analytics calls as JSON lines to one shared log. JsonLinesUmeng and the TalkingData sink
 * both end in writeLine, which builds the text with analyticsJsonLine and appends it under the
 * mutex. The installer opens the file before it registers either of them, and while no file is
 * open their lines are dropped. Online parameter lookups are answered from Settings and leave no
 * line.
 */
#include "JsonLinesAnalytics.h"

#include <jansson.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "Analytics.h"
#include "Settings.h"
#include "app/PluginManager.h"
#include "base/Clock.h"
#include "base/Log.h"

namespace hostcommon {

namespace {

// The mutex guards file, which is null whenever no log is open; a writer has to test it after
// taking the lock.
struct LogFile {
    std::mutex mutex;
    FILE* file = nullptr;
};
// A function-local static is built on first use, so static initialisation order does not matter.
LogFile& logFile() {
    static LogFile f;
    return f;
}

void writeLine(const std::string& sdk, const std::string& call, const std::map<std::string, std::string>& args) {
    // The line is formatted before the lock is taken, which keeps the locked part down to the file
    // writes.
    const std::string line = analyticsJsonLine(engine::Clock::get().now(), sdk, call, args);
    LogFile& f = logFile();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (!f.file) return;
    std::fputs(line.c_str(), f.file);
    std::fputc('\n', f.file);
    // One line per call reaches the disk at once: a crash keeps what was logged before it.
    std::fflush(f.file);
}

class JsonLinesUmeng : public engine::AnalyticsPlugin {
public:
    std::string getPluginName() const override { return "AnalyticsUmeng"; }
    void setDebugMode(bool on) override { writeLine("umeng", "setDebugMode", {{"on", on ? "true" : "false"}}); }
    void startSession(const std::string& appKey) override { writeLine("umeng", "startSession", {{"appKey", appKey}}); }
    void stopSession() override { writeLine("umeng", "stopSession", {}); }
    void setCaptureExceptionEnabled(bool on) override {
        writeLine("umeng", "setCaptureExceptionEnabled", {{"on", on ? "true" : "false"}});
    }
    void setSessionContinueMillis(long ms) override {
        writeLine("umeng", "setSessionContinueMillis", {{"ms", std::to_string(ms)}});
    }
    void logEvent(const std::string& name, const std::map<std::string, std::string>* params) override {
        std::map<std::string, std::string> args;
        if (params) args = *params;
        // Set after the copy, so the event's own name replaces a parameter called "name".
        args["name"] = name;
        writeLine("umeng", "logEvent", args);
    }
    std::string getOnlineConfig(const std::string& name) override {
        const Settings& s = Settings::get();
        if (name == "ad_cp_freq") return s.onlineAdCpFreq;
        if (name == "showAdRemoveNew") return s.onlineShowAdRemoveNew;
        return "";
    }
    void callFuncWithParam(const std::string& func, const std::string& param) override {
        writeLine("umeng", func,
                  param.empty() ? std::map<std::string, std::string>{} : std::map<std::string, std::string>{{"param", param}});
    }
    std::string callStringFuncWithParam(const std::string& func, const std::string& param) override {
        if (func == "getConfigParams" || func == "getOnlineConfig") return getOnlineConfig(param);
        return "";
    }
};

}  // namespace

std::string analyticsJsonLine(long long time, const std::string& sdk, const std::string& call,
                              const std::map<std::string, std::string>& args) {
    json_t* o = json_object();
    json_object_set_new(o, "t", json_integer(time));
    json_object_set_new(o, "sdk", json_stringn(sdk.data(), sdk.size()));
    json_object_set_new(o, "call", json_stringn(call.data(), call.size()));
    json_t* a = json_object();
    // json_stringn returns null for bytes that are not valid UTF-8 and the set then fails, so that
    // key is missing from args while the rest of the line stands.
    for (const auto& [k, v] : args) json_object_set_new(a, k.c_str(), json_stringn(v.data(), v.size()));
    json_object_set_new(o, "args", a);
    char* text = json_dumps(o, JSON_COMPACT | JSON_PRESERVE_ORDER);
    std::string out = text ? text : "";
    free(text);
    json_decref(o);
    return out;
}

bool installJsonLinesAnalytics(const std::string& logPath, std::string& error) {
    // Closes an earlier log first, and outside the block below: one thread cannot lock a
    // std::mutex twice.
    closeJsonLinesAnalytics();
    {
        LogFile& f = logFile();
        std::lock_guard<std::mutex> lock(f.mutex);
        f.file = std::fopen(logPath.c_str(), "a");
        if (!f.file) {
            error = "cannot open the analytics log " + logPath;
            return false;
        }
    }
    engine::PluginManager::getInstance().registerPlugin("AnalyticsUmeng", [] { return std::make_unique<JsonLinesUmeng>(); });
    setTalkingDataSink(writeLine);
    return true;
}

void closeJsonLinesAnalytics() {
    LogFile& f = logFile();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (f.file) std::fclose(f.file);
    // Cleared so that later writes find no file and a second close does nothing.
    f.file = nullptr;
}

}  // namespace hostcommon
