/*
 * Builds the title screen from its layout and routes its menu. scene() registers the loader and
 * reads the layout; during that read the binding methods connect fields and the click handler, and
 * onNodeLoaded then fills in texts, music and the level catalogue. Menu taps are told apart by the
 * sender's tag. The catalogue and its error text live in GameData, where initLevels leaves them
 * for the start button to check.
 */
#include "MainScene.h"

#include <cstring>

#include "GameData.h"
#include "GameHelpers.h"
#include "HostBridge.h"
#include "LevelLayer.h"
#include "MessageLayer.h"
#include "PauseLayer.h"
#include "app/Director.h"
#include "base/Log.h"
#include "io/FileUtils.h"
#include "scene/SpriteFrame.h"

MainScene::MainScene() {
    keyListener_ = engine::EventListenerKeyboard::create();
    // The lambda holds a bare this, so the destructor has to unregister the listener before the
    // object goes.
    keyListener_->onKeyReleased = [this](engine::KeyCode code, engine::Event* e) { onKeyReleased(code, e); };
    engine::EventDispatcher::getInstance().addEventListenerWithSceneGraphPriority(keyListener_.get(), this);
}

MainScene::~MainScene() {
    if (keyListener_) engine::EventDispatcher::getInstance().removeEventListener(keyListener_.get());
}

engine::Scene* MainScene::scene() {
    engine::Scene* scene = engine::Scene::create();
    engine::RefPtr<engine::NodeLoaderLibrary> library = engine::NodeLoaderLibrary::create();
    // The loader has to be registered before the read, since the reader looks up node classes in
    // this library.
    library->registerNodeLoader("MainScene", MainSceneLoader::loader());
    engine::LayoutReader* reader = new engine::LayoutReader(library.get());
    engine::Node* node = reader->readNodeGraphFromFile("MainScene.ccbi");
    reader->release();
    // Without its layout the title says so, and Back still ends the game.
    if (!node) return MessageLayer::scene("MainScene.ccbi", [] { engine::Director::getInstance().end(); });
    scene->addChild(node);
    return scene;
}

bool MainScene::onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) {
    if (target != this) return false;
    ENGINE_BIND_MEMBER("menu", menu);
    ENGINE_BIND_MEMBER("menuBottom", menuBottom);
    ENGINE_BIND_MEMBER("lbStart", lbStart);
    ENGINE_BIND_MEMBER("logo", logo);
    return false;
}

engine::MenuItem::Callback MainScene::onResolveMenuSelector(engine::Ref* target, const char* selectorName) {
    // The callback carries a bare this and is valid only while the scene lives; an unknown
    // selector gets an empty callback.
    if (target == this && std::strcmp(selectorName, "onMenuClicked") == 0)
        return [this](engine::Ref* sender) { onMenuClicked(sender); };
    return {};
}

void MainScene::onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) {
    // Only the scene's own completion counts; running the set-up for another node would repeat it.
    if (node != this) return;
    engine::SpriteFrameCache::getInstance().addSpriteFramesWithFile("share/candy.plist");
    if (GameData::getInstance()->isMusicOn()) playMusic("sounds/bg1.mp3", true);
    initLevels();
    if (lbStart) lbStart->setString(localizedText("START"));
    if (logo) logo->setTexture("logo.png");
    if (menuBottom) {
        // These are the tags that onMenuClicked maps to feedback and the exchange ad.
        for (int tag : {1, 3})
            if (engine::Node* item = menuBottom->getChildByTag(tag)) item->setVisible(false);
    }
    if (isBannerStripFree() && menuBottom) menuBottom->setPositionY(-32);
    if (GameData::getInstance()->isAdRemoved()) sendHostMessage("removeAd");
}

void MainScene::initLevels() {
    GameData* data = GameData::getInstance();
    // The catalogue is read once; a second call must not add a second copy.
    if (!data->stageList.empty()) return;
    const char* file = "share/stage.xml";
    auto text = engine::FileUtils::getInstance().getStringFromFile(file);
    std::string error;
    if (!text) error = std::string(file) + ": file not found";
    else parseStageCatalogue(*text, file, data->stageList, error);
    // Stored on success too, so an empty text clears an earlier failure. If a failed read left the
    // list empty, the next call tries again.
    data->catalogueError = error;
    if (!error.empty()) ENGINE_LOGE("levels", "level catalogue refused: %s", error.c_str());
}

void MainScene::onMenuClicked(engine::Ref* sender) {
    auto* item = dynamic_cast<engine::Node*>(sender);
    // A null sender or one that is not a node becomes -1, which matches no case; the click sound
    // still plays.
    int tag = item ? item->getTag() : -1;
    if (GameData::getInstance()->isSoundOn()) playEffect("sounds/button_click.wav");
    switch (tag) {
    case 0: {
        // Both checks are needed: a catalogue may parse without error and still be too short. One
        // entry is refused, two are enough.
        if (!GameData::getInstance()->catalogueError.empty() || GameData::getInstance()->stageList.size() < 2) {
            // A map without levels would break on the first tap: say so instead.
            if (lbStart) lbStart->setString(localizedText("levels_not_loaded"));
            return;
        }
        engine::Director::getInstance().replaceScene(LevelLayer::scene());
        break;
    }
    case 1: sendHostMessage("startFeedback"); break;
    case 2: BaseLayer::showDialog(this, PauseLayer::getLayer()); break;
    case 3: sendHostMessage("startExchangeAd"); break;
    default: break;
    }
}

void MainScene::onKeyReleased(engine::KeyCode code, engine::Event*) {
    if (code == engine::KeyCode::BACK) engine::Director::getInstance().end();
}
