#pragma once
// Tappable level buttons: LsTouch wraps one sprite; LsTouchEvent keeps a list of them and tells
// its owner which one a touch hit (the one drawn on top when several overlap).
#include <vector>

#include "base/Ref.h"
#include "event/EventDispatcher.h"
#include "scene/Sprite.h"

class LsTouchEvent;

class LsTouch : public engine::Node {
public:
    static constexpr int kDisplayTag = 100;
    static LsTouch* create();
    const char* getClassName() const override { return "LsTouch"; }

    void setDisplay(engine::Sprite* sprite);
    engine::Sprite* getDisplay() const;
    void setEventId(int id) { eventId_ = id; }
    int getEventId() const { return eventId_; }

    // Inside the sprite's own box, centred on its anchor point.
    bool containsonTouchPoint(engine::Touch* touch) const;
    // Inside, and on the stage and visible.
    bool selfCheck(engine::Touch* touch, LsTouchEvent* dispatcher) const;

private:
    int eventId_ = 0;
};

class LsTouchEvent {
public:
    // Touch types handed to touchEventAction.
    static constexpr int kBegan = 0, kTap = 1, kEnded = 2;

    virtual ~LsTouchEvent() = default;
    void addLsTouch(LsTouch* item, int id);
    void removeLsTouch(LsTouch* item);
    // Calls touchEventAction with the front-most item under the touch, or with null.
    void sendTouchMessage(engine::Touch* touch, int type);
    // Of two items, the one drawn in front.
    static LsTouch* getPriorityTouch(LsTouch* a, LsTouch* b);
    virtual void touchEventAction(LsTouch* item, int type) = 0;

    const std::vector<engine::RefPtr<LsTouch>>& getLsTouches() const { return items_; }

private:
    std::vector<engine::RefPtr<LsTouch>> items_;
};
