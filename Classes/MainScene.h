/*
 * Declares a layer that is also the layout reader's helper: it receives its own named nodes,
 * supplies its click callbacks and is told when loading ends.
 */
#pragma once
// The title screen.
#include "event/EventDispatcher.h"
#include "layout/LayoutReader.h"
#include "scene/Label.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "ui/Menu.h"

class MainScene : public engine::Layer,
                  public engine::MemberAssigner,
                  public engine::SelectorResolver,
                  public engine::LoadListener {
public:
    MainScene();
    ~MainScene() override;
    static engine::Scene* scene();
    const char* getClassName() const override { return "MainScene"; }

    bool onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) override;
    engine::MenuItem::Callback onResolveMenuSelector(engine::Ref* target, const char* selectorName) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;

    void onMenuClicked(engine::Ref* sender);
    void onKeyReleased(engine::KeyCode code, engine::Event* event);
    // Static because it touches only GameData, so the catalogue can be loaded without a title
    // screen.
    static void initLevels();

    // The four layout fields are filled by onAssignMember and stay null when the layout lacks the
    // name, so test before use.
    engine::RefPtr<engine::Menu> menu;
    engine::RefPtr<engine::Menu> menuBottom;
    engine::RefPtr<engine::Label> lbStart;
    engine::RefPtr<engine::Sprite> logo;

private:
    engine::RefPtr<engine::EventListenerKeyboard> keyListener_;
};

using MainSceneLoader = engine::LayerLoaderOf<MainScene>;
