#pragma once
// Plugins loaded by name (the analytics plugin). Hosts register what they provide; a name
// nobody registered loads as null.
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace engine {

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string getPluginName() const = 0;
    // Generic calls by name, as plugins take them.
    virtual void callFuncWithParam(const std::string& func, const std::string& param = "") {}
    virtual std::string callStringFuncWithParam(const std::string& func, const std::string& param = "") { return ""; }
};

class AnalyticsPlugin : public Plugin {
public:
    virtual void setDebugMode(bool on) = 0;
    virtual void startSession(const std::string& appKey) = 0;
    virtual void stopSession() = 0;
    virtual void setCaptureExceptionEnabled(bool on) = 0;
    virtual void setSessionContinueMillis(long ms) = 0;
    virtual void logEvent(const std::string& name, const std::map<std::string, std::string>* params = nullptr) = 0;
    virtual std::string getOnlineConfig(const std::string& name) = 0;  // "" when unknown
};

class PluginManager {
public:
    using Factory = std::function<std::unique_ptr<Plugin>()>;
    static PluginManager& getInstance();
    void registerPlugin(const std::string& name, Factory f);
    void unregisterAll();
    // The same instance for repeated loads of a name; null when nobody provides it.
    Plugin* loadPlugin(const std::string& name);
    void unloadPlugin(const std::string& name);
    // The native VM handle handed over at initialisation (opaque here).
    void setJavaVM(void* vm) { vm_ = vm; }
    void* getJavaVM() const { return vm_; }

private:
    std::map<std::string, Factory> factories_;
    std::map<std::string, std::unique_ptr<Plugin>> loaded_;
    void* vm_ = nullptr;
};

}  // namespace engine
