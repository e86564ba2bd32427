/*
 * Plays the host's part for the game inside one process. The transport set by installInProcessHost
 * passes each message to handleHostMessage, which parses it, tells the observer and then picks a
 * reply by method name. Replies do not run inside that call: they are queued with runOnGameThread
 * and go back through the native entry points and deliverHostMessage.
 */
#include "InProcessHost.h"

#include <jansson.h>

#include <cstdlib>

#include "HostBridge.h"
#include "NativeEntry.h"
#include "app/Director.h"
#include "base/Log.h"

namespace hostcommon {

namespace {
constexpr const char* kTag = "host";

// json_dumps allocates the text, so it is copied and then freed here; a failed dump yields an
// empty string.
std::string answer(const std::string& name) {
    json_t* o = json_object();
    json_object_set_new(o, "calling_method_name", json_string(name.c_str()));
    json_object_set_new(o, "calling_method_params", json_object());
    char* text = json_dumps(o, JSON_COMPACT);
    std::string out = text ? text : "";
    free(text);
    json_decref(o);
    return out;
}
}  // namespace

bool handleHostMessage(const std::string& json, const InProcessHostOptions& options) {
    json_error_t err;
    json_t* root = json_loads(json.c_str(), 0, &err);
    const char* name = root ? json_string_value(json_object_get(root, "calling_method_name")) : nullptr;
    if (!name) {
        ENGINE_LOGE(kTag, "not a host message: %s", json.c_str());
        if (root) json_decref(root);
        return false;
    }
    // name and the content string belong to root, so both are copied before json_decref releases
    // them.
    const std::string method = name;
    std::string content;
    if (json_t* params = json_object_get(root, "calling_method_params"))
        if (const char* c = json_string_value(json_object_get(params, "content"))) content = c;
    json_decref(root);

    if (options.onMessage) options.onMessage(method, json);
    auto& director = engine::Director::getInstance();
    if (method == "startShare") {
        ENGINE_LOGI(kTag, "share: %s", content.c_str());
        // The lambda can run after this call has returned, so it holds its own copy of content.
        director.runOnGameThread(
            [content] { Java_org_quillon_game_MainActivity_onShareComplete(nullptr, nullptr, 0, 200, content.c_str()); });
    } else if (method == "startRewardVideo") {
        const int coins = options.rewardVideoCoins;
        ENGINE_LOGI(kTag, "reward video watched: %d coins", coins);
        director.runOnGameThread([coins] {
            Java_org_quillon_game_MainActivity_addCoins(nullptr, nullptr, coins);
            deliverHostMessage(answer("onAdVideoRewarded"));
        });
    } else {
        // Alarms, ads, rating, feedback: nothing to show on this machine.
        ENGINE_LOGI(kTag, "%s", json.c_str());
    }
    return true;
}

void installInProcessHost(const InProcessHostOptions& options) {
    // The closure keeps a copy of options, because the default argument is a temporary that is
    // gone once this returns.
    setHostTransport([options](const std::string& json) { handleHostMessage(json, options); });
}

}  // namespace hostcommon
