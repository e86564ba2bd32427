/*
 * Registers the most recently constructed application as the current one and stores the language
 * its host reports.
 */
#include "app/Application.h"

namespace engine {

namespace {
Application* current = nullptr;
}

Application::Application() { current = this; }

Application::~Application() {
    // A newer instance may have taken over; then its pointer stays.
    if (current == this) current = nullptr;
}

Application* Application::getInstance() { return current; }

std::string Application::getCurrentLanguageCode() const { return languageCode_; }

void Application::setCurrentLanguage(LanguageType l, const std::string& code) {
    language_ = l;
    // With no code given, one is derived from the type, so OTHER gives "en".
    if (!code.empty()) languageCode_ = code;
    else if (l == LanguageType::CHINESE) languageCode_ = "zh";
    else languageCode_ = "en";
}

}  // namespace engine
