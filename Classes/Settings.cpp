/*
 * Holds one shared settings object and overlays it with values from a property list. A missing or
 * unreadable file changes nothing and returns false; otherwise each known key is taken on its own.
 */
#include "Settings.h"

#include <cctype>

#include "base/Log.h"
#include "io/FileUtils.h"
#include "io/Plist.h"

Settings& Settings::get() {
    static Settings s;
    return s;
}

namespace {
bool isHex32(const std::string& s) {
    if (s.size() != 32) return false;
    // The cast matters: isxdigit is undefined for a negative char.
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}
}  // namespace

bool Settings::loadFromFile(const std::string& path) {
    auto data = engine::readWholeFile(path);
    if (!data) {
        ENGINE_LOGW("settings", "%s: not found; using the defaults", path.c_str());
        return false;
    }
    engine::PlistResult r = engine::parsePlist(std::string(data->begin(), data->end()), path);
    if (!r.ok() || r.value.getType() != engine::Value::Type::MAP) {
        ENGINE_LOGE("settings", "%s; using the defaults", r.ok() ? (path + ": not a dictionary").c_str() : r.error.c_str());
        return false;
    }
    const auto& m = r.value.asValueMap();
    // An absent key or a refused value leaves the field as it was, so one bad entry neither blocks
    // the others nor makes the load return false.
    auto text = [&](const char* key, std::string& out, bool (*valid)(const std::string&)) {
        auto it = m.find(key);
        if (it == m.end()) return;
        std::string v = it->second.asString();
        if (valid && !valid(v)) {
            ENGINE_LOGE("settings", "%s: \"%s\" has a bad value; keeping \"%s\"", path.c_str(), key, out.c_str());
            return;
        }
        out = v;
    };
    text("web_service_base", webServiceBase, [](const std::string& v) {
        // Searching from position 0 makes rfind a prefix test. The closing slash is required, so a
        // base without one is refused.
        return (v.rfind("http://", 0) == 0 || v.rfind("https://", 0) == 0) && !v.empty() && v.back() == '/';
    });
    text("talkingdata_app_id", talkingDataAppId, isHex32);
    text("version_text", versionText, nullptr);
    text("analytics_log", analyticsLogPath, nullptr);
    text("ad_cp_freq", onlineAdCpFreq, nullptr);
    text("showAdRemoveNew", onlineShowAdRemoveNew, nullptr);
    return true;
}
