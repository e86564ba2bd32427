#pragma once
// The paged level map: 16 level buttons a page, swiped sideways, with the coin, lives and star
// counts on top and the shop, settings and host-service buttons below.
#include <string>

#include "HostBridge.h"
#include "LsTouch.h"
#include "event/EventDispatcher.h"
#include "layout/LayoutReader.h"
#include "scene/Label.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "ui/ScrollView.h"

class LevelLayer : public engine::Layer,
                   public engine::MemberAssigner,
                   public engine::SelectorResolver,
                   public engine::LoadListener,
                   public LsTouchEvent {
public:
    static constexpr int kLevelsPerPage = 16;
    static constexpr int kTagPageDots = 1002;
    static constexpr int kTagPressHighlight = 10001;
    static constexpr float kTapSlop = 13;   // a touch that moved less than this is a tap
    static constexpr float kSwipeMin = 50;  // a touch that moved more than this turns the page
    static constexpr float kPageTurnSeconds = 0.2f;

    LevelLayer();
    ~LevelLayer() override;
    static LevelLayer* getLayer();
    static engine::Scene* scene();  // a new scene holding a new map
    const char* getClassName() const override { return "LevelLayer"; }

    bool onAssignMember(engine::Ref* target, const char* memberName, engine::Node* node) override;
    engine::ControlButton::Callback onResolveControlSelector(engine::Ref* target, const char* selectorName) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void onEnter() override;
    void onExit() override;

    void updateCoins();
    void onAdVideoRewarded(const HostParams& params);
    void showToast(const std::string& text, float seconds);
    static void onToastDismiss(engine::Node* toast);
    void onTimeTick(float dt);

    // Page change after a swipe: dx < 0 is the next page, dx > 0 the previous one, 0 stays.
    void adjustScrollView(float dx, bool animated = true);
    void setCurPageBall();
    engine::Node* getContainLayer();
    LsTouch* getSpriteByLevel(int index);
    void touchEventAction(LsTouch* item, int type) override;
    void onButtonClicked(engine::Ref* sender, engine::ControlButton::EventType event);
    void onKeyReleased(engine::KeyCode code, engine::Event* event);

    int getCurrentPage() const { return curPage_; }
    int getPageCount() const { return pageCount_; }
    engine::ScrollView* getPageScroller() const { return scroller_.get(); }

    engine::RefPtr<engine::Layer> levels;
    engine::RefPtr<engine::Layer> layerButtons;
    engine::RefPtr<engine::Label> lbCoins;
    engine::RefPtr<engine::Label> lbLeftTime;
    engine::RefPtr<engine::Label> lbLeftLife;
    engine::RefPtr<engine::Sprite> iconNew;
    engine::RefPtr<engine::Label> lbStars;
    engine::RefPtr<engine::Label> lbVersion;
    engine::RefPtr<engine::Node> nodeBottom;

private:
    void hideUnofferedButtons();
    int starsOfLevel(int level) const;

    engine::RefPtr<engine::ScrollView> scroller_;
    int curPage_ = 0;
    int pageCount_ = 1;
    engine::Vec2 touchStart_;
    engine::Vec2 offsetAtTouchStart_;
    engine::RefPtr<engine::EventListenerTouchOneByOne> touchListener_;
    engine::RefPtr<engine::EventListenerKeyboard> keyListener_;
    int coinWatch_ = 0;  // GameData's id for the coin label's watch while shown
};

using LevelLayerLoader = engine::LayerLoaderOf<LevelLayer>;
