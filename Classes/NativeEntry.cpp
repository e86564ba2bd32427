#include "NativeEntry.h"

#include <memory>
#include <string>

#include "GameApp.h"
#include "GameData.h"
#include "ShareCallback.h"
#include "UpModeLockLayer.h"
#include "app/Director.h"
#include "app/PluginManager.h"
#include "base/Log.h"
#include "io/Store.h"

namespace {
std::unique_ptr<GameApp>& app() {
    static std::unique_ptr<GameApp> a;
    return a;
}
}  // namespace

extern "C" {

void sproutle_native_init(SproutleHostEnv* env) {
    ENGINE_LOGD("main", "native init");
    if (!app()) app() = std::make_unique<GameApp>();
    engine::PluginManager::getInstance().setJavaVM(env ? env->vm : nullptr);
}

// The host calls these from its own thread. They touch only the store, which is safe across
// threads, and each change is one transaction, so a game-thread write never interleaves.
void Java_org_quillon_game_MainActivity_addCoins(SproutleHostEnv*, SproutleHostObject, int coins) {
    GameData::getInstance()->addCoinsCount(coins);
}

void Java_org_quillon_game_MainActivity_awardApkCoins(SproutleHostEnv*, SproutleHostObject, const char* key, int coins) {
    if (!key || !*key) return;
    if (GameData::getInstance()->awardOnce(key, coins) == GameData::AwardResult::Refused)
        ENGINE_LOGW("host", "awardApkCoins: key '%s' is one of the game's own values or not a flag; nothing paid", key);
}

void Java_org_quillon_game_MainActivity_onShareStart(SproutleHostEnv*, SproutleHostObject) {}

void Java_org_quillon_game_MainActivity_onShareComplete(SproutleHostEnv*, SproutleHostObject, int, int code, const char* text) {
    deliverShareResult(code, text);
}

int Java_org_quillon_game_MainActivity_isAdRemoved(SproutleHostEnv*, SproutleHostObject) {
    return GameData::getInstance()->isAdRemoved() ? 1 : 0;
}

void Java_org_quillon_game_MainActivity_onActCreate(SproutleHostEnv*, SproutleHostObject) {}

int Java_org_quillon_game_MainActivity_getMaxLevel(SproutleHostEnv*, SproutleHostObject) {
    return GameData::getInstance()->getMaxLevel();
}

void Java_org_quillon_game_MainActivity_showTopDialog(SproutleHostEnv*, SproutleHostObject, const char* text) {
    if (!text) return;
    // The host calls from its own thread; the dialog is made on the game thread from a copy.
    std::string copy = text;
    engine::Director::getInstance().runOnGameThread([copy] {
        if (!UpModeLockLayer::showOnRunningScene(copy.c_str())) ENGINE_LOGW("host", "showTopDialog: no scene to show it on");
    });
}

}  // extern "C"
