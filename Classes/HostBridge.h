#pragma once
// Messages to and from the host side of the app, as JSON objects with the keys
// "calling_method_name" and "calling_method_params". Each host installs a transport.
#include <functional>
#include <map>
#include <string>

using HostParams = std::map<std::string, std::string>;
using HostHandler = std::function<void(const HostParams& params)>;

void sendHostMessage(const std::string& name, const HostParams* params = nullptr);
void sendHostMessage(const std::string& name, const HostParams& params);
void addHostCallback(const std::string& group, const std::string& name, HostHandler handler);
void removeHostCallbacks(const std::string& group);

// The host answers through this: a JSON text with the two keys; the handler registered under
// the name runs on the game thread. Bad JSON or a name nobody registered is logged, not fatal.
void deliverHostMessage(const std::string& json);

// How messages leave: the host's transport gets each message as JSON text.
using HostTransport = std::function<void(const std::string& json)>;
void setHostTransport(HostTransport transport);
