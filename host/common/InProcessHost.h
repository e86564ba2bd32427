#pragma once
// The host side of the app, in the same process: answers the game's host messages the way the
// phone's host would. Alarms, ads, rating and feedback are only logged; a share completes at once
// with success; a reward video pays its coins and tells the game. Answers arrive on the next
// frame, as they would from a real host.
#include <functional>
#include <string>

namespace hostcommon {

struct InProcessHostOptions {
    int rewardVideoCoins = 10;
    // Each message as it arrived, and what the host did with it ("" = logged only).
    std::function<void(const std::string& name, const std::string& json)> onMessage;
};

// Installs the transport (setHostTransport).
void installInProcessHost(const InProcessHostOptions& options = {});

// What the host does with one message (JSON with "calling_method_name" and
// "calling_method_params"); false when the text is not such a message.
bool handleHostMessage(const std::string& json, const InProcessHostOptions& options);

}  // namespace hostcommon
