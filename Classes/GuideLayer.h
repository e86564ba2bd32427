#pragma once
// The tutorial overlay of the first levels: dims the screen except a spotlight, shows a hand
// demonstrating the move or button, and a panel with the explanation. Only the spotlight can be
// used while a step is shown.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "event/EventDispatcher.h"
#include "scene/ClippingNode.h"
#include "scene/Label.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"

struct GuideStep {
    int handMode = 0;  // 0 information, 1 board cell, 2 screen point
    int handX = 0, handY = 0;
    int handMove = 0;  // 1 right neighbour, 2 cell above, 3 stays
    int spotMode = 0;  // 0 none, 1 board cells, 2 screen rectangle
    int spotX = 0, spotY = 0, spotWidth = 0, spotHeight = 0;
    int textId = 0;
    int panelPlace = 0;  // 0 top, 1 bottom

    // Eleven comma-separated numbers; missing ones read as 0.
    static GuideStep parse(const std::string& text);
};

class GuideLayer : public engine::Layer {
public:
    static constexpr int kLastLevel = 1005;
    static constexpr int kMaxSteps = 5;

    static GuideLayer* create(int level, float scale, engine::Vec2 origin, float cellSize);
    // The level's step texts, in order (empty for a level without a tutorial).
    static const std::vector<std::string>& stepsForLevel(int level);

    using engine::Layer::init;
    bool init(int level, float scale, engine::Vec2 origin, float cellSize);
    const char* getClassName() const override { return "GuideLayer"; }

    // Shows the next step and returns it, or ends the tutorial and returns none.
    std::optional<GuideStep> next();
    void hide();
    // The board moved or was scaled (a new screen size): the spotlight and hand follow it.
    void setBoardGeometry(float scale, engine::Vec2 origin);
    // What the play scene shows around the board, in screen points: the heights between its
    // bars (the panel stays between them, clear of the spotlight and "Tap to continue") and
    // its buttons (a screen step's hand points at the one in the spotlight).
    struct PlayScreen {
        float low = 0, high = -1;  // high below low: no bars known, the table's placement
        std::vector<engine::Rect> buttons;
    };
    void setPlayScreen(const PlayScreen& screen);
    // Where the finger's tip is in the hand picture, from its top-left corner (y down).
    static constexpr float kFingerTipX = 6.5f, kFingerTipY = 9;
    // The finger's tip on screen.
    engine::Vec2 getFingerTip() const;
    bool hasGuide() const;
    bool isActive() const { return active_; }
    const std::optional<GuideStep>& currentStep() const { return step_; }
    int getStepIndex() const { return index_; }
    // Screen position of cell (x, y)'s lower-left corner.
    engine::Vec2 xyToBoxPos(int x, int y) const;
    // The spotlight of the current step in screen points (empty without one).
    engine::Rect spotRect() const;

    engine::Sprite* getHand() const { return hand_.get(); }
    engine::Node* getContinueNode() const { return continue_.get(); }
    engine::Node* getPanel() const { return panel_.get(); }
    engine::Label* getTextLabel() const { return text_.get(); }
    engine::Sprite* getPicture() const { return picture_.get(); }
    // The dim over the screen: it darkens everything but the spotlight (its hole).
    engine::LayerShade* getDim() const { return dim_.get(); }

    void onExit() override;

protected:
    GuideLayer() = default;

private:
    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void showStep(const GuideStep& step);
    void layoutPanel(const GuideStep& step);
    // The panel's centre height nearest the top (`high`) or bottom between the bars that keeps
    // it clear of the spotlight and "Tap to continue"; none when no such place is free.
    std::optional<float> clearPanelY(float height, bool high) const;
    // Where a screen step's hand stands: on the button in its spotlight, or the table's point.
    engine::Vec2 screenHandPoint(const GuideStep& step) const;

    // Moves a step's screen points (read for a banner strip shown) to where the bars are now.
    void followStrip(GuideStep& step);

    int row_ = 0;
    int index_ = 0;
    std::optional<GuideStep> step_;
    bool active_ = true;
    float scale_ = 1;
    engine::Vec2 origin_;
    float cellSize_ = 40;
    PlayScreen play_;
    bool stripFree_ = false;  // the shown step's screen points are those for a free strip
    engine::RefPtr<engine::Sprite> hand_;
    engine::RefPtr<engine::Node> continue_;
    engine::RefPtr<engine::Node> panel_;  // a nine-slice sprite, or a bare node without its picture
    engine::RefPtr<engine::Label> text_;
    engine::RefPtr<engine::Sprite> picture_;
    engine::RefPtr<engine::LayerShade> dim_;
    engine::RefPtr<engine::EventListenerTouchOneByOne> listener_;
};
