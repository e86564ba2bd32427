#pragma once
#include "app/Application.h"

class GameApp : public engine::Application {
public:
    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    static void loadAnalyticsPlugin();
};
