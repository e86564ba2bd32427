/*
 * Exchanges JSON messages with the host. Outgoing ones are packed and given to the transport on
 * the caller's thread; incoming ones are queued for the game thread, parsed into text parameters
 * and passed to each handler registered under their name. One mutex guards the transport and the
 * handler list, and both are copied out so that they run unlocked.
 */
#include "HostBridge.h"

#include <jansson.h>

#include <mutex>
#include <vector>

#include "app/Director.h"
#include "base/Log.h"

namespace {
struct Registry {
    std::mutex mutex;
    HostTransport transport;
    // group -> (name, handler), in registration order
    std::vector<std::pair<std::string, std::pair<std::string, HostHandler>>> handlers;
};
// Built on first use, so callbacks can be registered even while other statics are being
// constructed.
Registry& registry() {
    static Registry r;
    return r;
}

void deliverOnGameThread(const std::string& json) {
    json_error_t err;
    json_t* root = json_loadb(json.data(), json.size(), 0, &err);
    if (!root || !json_is_object(root)) {
        ENGINE_LOGE("host", "host message is not a JSON object (line %d: %s)", err.line, err.text);
        if (root) json_decref(root);
        return;
    }
    json_t* name = json_object_get(root, "calling_method_name");
    if (!json_is_string(name)) {
        ENGINE_LOGE("host", "host message without \"calling_method_name\"");
        json_decref(root);
        return;
    }
    HostParams params;
    json_t* p = json_object_get(root, "calling_method_params");
    if (p && json_is_object(p)) {
        const char* key;
        json_t* value;
        // Values become text: 5 turns into "5" and true into "true". Reals, nulls, arrays and
        // nested objects are dropped with a warning, and the message still goes out.
        json_object_foreach(p, key, value) {
            if (json_is_string(value)) params[key] = json_string_value(value);
            else if (json_is_integer(value)) params[key] = std::to_string(json_integer_value(value));
            else if (json_is_boolean(value)) params[key] = json_is_true(value) ? "true" : "false";
            else ENGINE_LOGW("host", "host message parameter \"%s\" is not text; ignored", key);
        }
    } else if (p && !json_is_null(p)) {
        ENGINE_LOGW("host", "host message \"calling_method_params\" is not an object; ignored");
    }
    // The string belongs to root, so it is copied before root is released.
    std::string method = json_string_value(name);
    json_decref(root);

    // Handlers run from copies, after the lock is gone, so they may add or remove callbacks
    // without deadlock. One removed by an earlier handler still runs for this message.
    std::vector<HostHandler> matched;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        for (auto& [group, entry] : registry().handlers)
            if (entry.first == method) matched.push_back(entry.second);
    }
    if (matched.empty()) {
        ENGINE_LOGW("host", "no callback registered for host message \"%s\"", method.c_str());
        return;
    }
    for (auto& h : matched) h(params);
}
}  // namespace

// Null params leave the parameter key out, while an empty map sends an empty object.
void sendHostMessage(const std::string& name, const HostParams* params) {
    json_t* root = json_object();
    json_object_set_new(root, "calling_method_name", json_string(name.c_str()));
    if (params) {
        json_t* p = json_object();
        for (auto& [k, v] : *params) json_object_set_new(p, k.c_str(), json_string(v.c_str()));
        json_object_set_new(root, "calling_method_params", p);
    }
    char* text = json_dumps(root, JSON_COMPACT | JSON_SORT_KEYS);
    std::string json = text ? text : "{}";
    free(text);
    json_decref(root);
    HostTransport transport;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        transport = registry().transport;
    }
    // Without a transport the message is dropped silently.
    if (transport) transport(json);
}

void sendHostMessage(const std::string& name, const HostParams& params) { sendHostMessage(name, &params); }

// Duplicates are kept: registering the same handler twice makes it run twice per message.
void addHostCallback(const std::string& group, const std::string& name, HostHandler handler) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().handlers.push_back({group, {name, std::move(handler)}});
}

void removeHostCallbacks(const std::string& group) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto& h = registry().handlers;
    std::erase_if(h, [&](const auto& e) { return e.first == group; });
}

void deliverHostMessage(const std::string& json) {
    // Captures the text by value, since the caller's string may be gone when the game thread gets
    // to it.
    engine::Director::getInstance().runOnGameThread([json] { deliverOnGameThread(json); });
}

void setHostTransport(HostTransport transport) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().transport = std::move(transport);
}
