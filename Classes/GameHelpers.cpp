/*
 * Gives screens their translated texts from a table loaded on first use, and checks the player's
 * saved settings before starting a sound or music or giving out the banner's strip.
 */
#include "GameHelpers.h"

#include <map>
#include <optional>

#include "GameData.h"
#include "Settings.h"
#include "app/Application.h"
#include "app/Audio.h"
#include "base/Log.h"
#include "io/Plist.h"

namespace {
// An unset optional means not loaded yet, which differs from a loaded table that is empty.
std::optional<std::map<std::string, std::string>>& texts() {
    static std::optional<std::map<std::string, std::string>> t;
    return t;
}

void loadTexts() {
    auto& t = texts();
    // Set before reading, so a failed read leaves an empty table: keys then show as themselves and
    // the file is not tried again at each lookup.
    t.emplace();
    auto* app = engine::Application::getInstance();
    bool chinese = app && app->getCurrentLanguage() == engine::LanguageType::CHINESE;
    std::string file = std::string("share/local/") + (chinese ? "Localized_zh" : "Localized_en");
    engine::PlistResult r = engine::readPlistFile(file);
    if (!r.ok()) {
        ENGINE_LOGE("text", "%s", r.error.c_str());
        return;
    }
    for (auto& [k, v] : r.value.asValueMap()) (*t)[k] = v.asString();
}
}  // namespace

std::string localizedText(const std::string& key) {
    if (!texts()) loadTexts();
    auto it = texts()->find(key);
    return it == texts()->end() ? key : it->second;
}

void resetLocalizedTexts() { texts().reset(); }

void playEffect(const std::string& file) {
    if (GameData::getInstance()->isSoundOn()) engine::AudioEngine::get().playEffect(file, false, 1.0f, 0.0f, 1.0f);
}

void playMusic(const std::string& file, bool loop) {
    // The setting is checked only at the start; this does not stop music already playing.
    if (GameData::getInstance()->isMusicOn()) engine::AudioEngine::get().playBackgroundMusic(file, loop);
}

bool isBannerStripFree() { return !Settings::get().hostShowsBanner || GameData::getInstance()->isAdRemoved(); }
