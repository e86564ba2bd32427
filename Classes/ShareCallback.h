#pragma once
// Receivers of share results. An object registers itself for as long as it lives.
#include <vector>

class ShareCallback {
public:
    ShareCallback();
    virtual ~ShareCallback();
    virtual void onUmShared(int code, const char* text) {}
};

// Every live receiver, in registration order (not owned). Touched only on the game thread.
extern std::vector<ShareCallback*> g_ShareCallbacks;

// Calls onUmShared on every receiver; may be called from any thread: the call is delivered on
// the game thread, and a receiver destroyed meanwhile is skipped.
void deliverShareResult(int code, const char* text);
