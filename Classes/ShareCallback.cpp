/*
 * Keeps one global list that receivers join when constructed and leave when destroyed, and passes
 * share results to them on the game thread.
 */
#include "ShareCallback.h"

#include <algorithm>
#include <string>

#include "app/Director.h"

std::vector<ShareCallback*> g_ShareCallbacks;

ShareCallback::ShareCallback() { g_ShareCallbacks.push_back(this); }

ShareCallback::~ShareCallback() { std::erase(g_ShareCallbacks, this); }

void deliverShareResult(int code, const char* text) {
    // Copied because the lambda may run after the caller's buffer is gone; null becomes an empty
    // string.
    std::string copy = text ? text : "";
    engine::Director::getInstance().runOnGameThread([code, copy] {
        // Walk a snapshot: a receiver may close (and destroy) itself or others while handling.
        auto snapshot = g_ShareCallbacks;
        for (ShareCallback* cb : snapshot) {
            if (std::find(g_ShareCallbacks.begin(), g_ShareCallbacks.end(), cb) == g_ShareCallbacks.end()) continue;
            cb->onUmShared(code, copy.c_str());
        }
    });
}
