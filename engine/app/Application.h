#pragma once
// The application object: the game subclasses it; the host calls the three lifecycle steps.
#include <string>

namespace engine {

enum class LanguageType { ENGLISH, CHINESE, OTHER };

class Application {
public:
    Application();
    virtual ~Application();
    static Application* getInstance();

    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;

    // The device language, set by the host (desktop: from --lang or the locale).
    LanguageType getCurrentLanguage() const { return language_; }
    std::string getCurrentLanguageCode() const;  // "en", "zh", ...
    void setCurrentLanguage(LanguageType l, const std::string& code = "");

private:
    LanguageType language_ = LanguageType::ENGLISH;
    std::string languageCode_ = "en";
};

}  // namespace engine
