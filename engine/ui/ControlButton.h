/*
 * Declares a button that keeps its look as sparse per-state maps plus a few flags. The flags
 * decide the current state, the maps supply its title, font, colour and background, and the
 * private layout step rebuilds the child label and background from them after a change. Callbacks
 * are stored with an event mask and matched when an event is sent.
 */
#pragma once
// A push button: per-state title, title colour, bitmap-font title and background (nine-slice).
// With a preferred size, a title too long for it is scaled down to stay inside (never up).
// Touch up inside calls its callbacks with the button as sender.
#include <functional>
#include <map>
#include <string>

#include "scene/Label.h"
#include "scene/Sprite.h"

namespace engine {

class EventListenerTouchOneByOne;

class ControlButton : public Node {
public:
    // getState returns exactly one of these; they serve as map keys, not as a mask.
    enum class State { NORMAL = 1, HIGHLIGHTED = 2, DISABLED = 4, SELECTED = 8 };
    // Each value is its own bit, and sending tests them with a bitwise and: a target registered
    // with 32 | 64 = 96, cast to EventType, hears both kinds of touch up.
    enum class EventType { TOUCH_DOWN = 1, TOUCH_UP_INSIDE = 32, TOUCH_UP_OUTSIDE = 64, TOUCH_CANCEL = 128 };
    using Callback = std::function<void(Ref* sender, EventType e)>;

    static ControlButton* create();
    static ControlButton* create(const std::string& title, const std::string& fontName, float fontSize);
    static ControlButton* create(Scale9Sprite* background);
    bool init() override;
    const char* getClassName() const override { return "ControlButton"; }

    void setTitleForState(const std::string& title, State s);
    std::string getTitleForState(State s) const;  // falls back to the normal state
    void setTitleColorForState(const Color3B& c, State s);
    Color3B getTitleColorForState(State s) const;
    void setTitleBMFontForState(const std::string& fnt, State s);
    std::string getTitleBMFontForState(State s) const;
    void setTitleTTFForState(const std::string& font, State s);
    void setTitleTTFSizeForState(float size, State s);
    void setBackgroundSpriteForState(Scale9Sprite* sprite, State s);
    void setBackgroundSpriteFrameForState(SpriteFrame* frame, State s);
    Scale9Sprite* getBackgroundSpriteForState(State s) const;
    void setPreferredSize(const Size& s);
    const Size& getPreferredSize() const { return preferredSize_; }
    void setZoomOnTouchDown(bool z) { zoomOnTouchDown_ = z; }

    void setEnabled(bool e);
    bool isEnabled() const { return enabled_; }
    void setHighlighted(bool h);
    bool isHighlighted() const { return highlighted_; }
    void setSelected(bool s);
    bool isSelected() const { return selected_; }
    State getState() const;
    // Fetch it again after a change of state or font, since a layout may replace the label.
    Label* getTitleLabel() const { return titleLabel_; }
    std::string getCurrentTitle() const { return getTitleForState(getState()); }

    void addTargetWithActionForControlEvents(Callback cb, EventType events);
    void removeAllTargets();
    void sendActionsForControlEvents(EventType e);

    void onEnter() override;
    void onExit() override;

private:
    void needsLayout();
    bool enabled_ = true, highlighted_ = false, selected_ = false, zoomOnTouchDown_ = true;
    // Whether the finger was inside at the last touch event; lets a move detect crossing the edge.
    bool touchInside_ = false;
    // A missing key means "use NORMAL", so only differing states need entries.
    std::map<State, std::string> titles_;
    std::map<State, Color3B> titleColors_;
    std::map<State, std::string> bmfonts_;
    std::map<State, std::string> ttfs_;
    std::map<State, float> ttfSizes_;
    std::map<State, RefPtr<Scale9Sprite>> backgrounds_;
    // Plain pointers to children; the layout resets them whenever it removes the child.
    Label* titleLabel_ = nullptr;
    Scale9Sprite* currentBackground_ = nullptr;
    Size preferredSize_;
    std::vector<std::pair<EventType, Callback>> callbacks_;
    RefPtr<EventListenerTouchOneByOne> listener_;
};

}  // namespace engine
