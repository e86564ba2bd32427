#pragma once
#include "app/Application.h"

class GameApp : public engine::Application {
public:
    // The visible heights the screens are laid out for, in points (the width is always 320).
    static constexpr float kMinVisibleHeight = 480, kMaxVisibleHeight = 700;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    static void loadAnalyticsPlugin();
};
