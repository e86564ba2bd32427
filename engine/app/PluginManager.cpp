/*
 * Creates a plugin from its registered factory on first load and keeps the instance for later
 * loads. The manager owns it; the raw pointer handed out is valid until unloadPlugin or
 * unregisterAll.
 */
#include "app/PluginManager.h"

namespace engine {

PluginManager& PluginManager::getInstance() {
    static PluginManager m;
    return m;
}

void PluginManager::registerPlugin(const std::string& name, Factory f) { factories_[name] = std::move(f); }

void PluginManager::unregisterAll() {
    loaded_.clear();
    factories_.clear();
}

Plugin* PluginManager::loadPlugin(const std::string& name) {
    auto it = loaded_.find(name);
    if (it != loaded_.end()) return it->second.get();
    auto f = factories_.find(name);
    if (f == factories_.end() || !f->second) return nullptr;
    std::unique_ptr<Plugin> p = f->second();
    if (!p) return nullptr;
    Plugin* raw = p.get();
    loaded_[name] = std::move(p);
    return raw;
}

// The factory stays, so a later load builds a new instance.
void PluginManager::unloadPlugin(const std::string& name) { loaded_.erase(name); }

}  // namespace engine
