/*
 * Declares actions that change a node over time, from single steps such as showing it to
 * containers that run other actions. An action is started on a node, stepped with the frame time
 * until isDone turns true, then stopped. Interval actions express progress as a fraction handed to
 * update, while instants have a single piece of work there. Containers and eases hold their inner
 * actions through RefPtr and pass start and stop on to them. Progress lives in the action object
 * itself, so one object serves one run at a time and clone supplies further ones.
 */
#pragma once
// Actions change a node over time. Timing is exact on the virtual clock: an interval action
// of duration d ends on the frame whose accumulated time reaches d, and lands exactly on its
// end value. Actions are reference counted and started by Node::runAction.
#include <functional>
#include <vector>

#include "base/Geometry.h"
#include "base/Ref.h"

namespace engine {

class Node;

// ActionManager calls startWithTarget when the action is added, step once per frame while its node
// is not paused, and stop when the action finishes or is removed early. A call to stop therefore
// does not prove that the action ran to its end.
class Action : public Ref {
public:
    virtual void startWithTarget(Node* target);
    virtual void stop();
    // Asked right after step in the same frame, so an action that finishes during a step leaves
    // the list without waiting for another frame.
    virtual bool isDone() const;
    virtual void step(float dt) = 0;
    virtual void update(float t) {}  // t in 0..1 for interval actions
    // Needed to run the same effect on a second node, since ActionManager::addAction refuses an
    // action that is still listed for another one. Overrides narrow the return type, so callers
    // get the concrete class without a cast.
    virtual Action* clone() const = 0;
    // Null means that the action has no reverse. Classes that do not override this, such as
    // ScaleTo, FadeTo, Spawn and Repeat, return null, so check the result. Sequence::create skips
    // nulls, so a missing reverse passed to it shortens the sequence without an error.
    virtual Action* reverse() const { return nullptr; }
    Node* getTarget() const { return target_; }
    // ActionManager::removeAction finds the node's list through this pointer, so it must keep
    // naming the node for as long as the action is listed there.
    Node* getOriginalTarget() const { return originalTarget_; }
    int getTag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // Finite actions count for "the board is busy" checks; RepeatForever does not.
    virtual bool isFinite() const { return true; }

protected:
    Node* target_ = nullptr;
    Node* originalTarget_ = nullptr;
    // Untagged actions share the value -1, so removing all actions by tag -1 takes out the
    // untagged ones of that node.
    int tag_ = -1;
};

class FiniteTimeAction : public Action {
public:
    float getDuration() const { return duration_; }
    void setDuration(float d) { duration_ = d; }
    FiniteTimeAction* clone() const override = 0;

protected:
    // Stays 0 unless set, so an instant normally takes no time inside a sequence.
    float duration_ = 0;
};

class ActionInterval : public FiniteTimeAction {
public:
    bool initWithDuration(float d);
    void startWithTarget(Node* target) override;
    bool isDone() const override;
    void step(float dt) override;
    ActionInterval* clone() const override = 0;
    // Narrowed for the caller only; the running sum keeps its double precision.
    float getElapsed() const { return static_cast<float>(elapsed_); }

protected:
    double elapsed_ = 0;  // double: frame times summed over long actions stay exact enough
    bool firstTick_ = true;
};

class ActionInstant : public FiniteTimeAction {
public:
    ActionInstant* clone() const override = 0;
    ActionInstant* reverse() const override { return clone(); }  // an instant runs the same both ways
    bool isDone() const override { return done_; }
    void step(float dt) override;
    void startWithTarget(Node* target) override;

protected:
    // The only thing isDone looks at, so the action stays listed until this is set. It has to be
    // false again before the same object can run a second time.
    bool done_ = false;
};

// ---- instant ----
class CallFunc : public ActionInstant {
public:
    static CallFunc* create(std::function<void()> fn);
    CallFunc* clone() const override;
    void update(float t) override;

private:
    // Objects captured by value live as long as this action does, which can be well after the call
    // if someone keeps a reference to the action.
    std::function<void()> fn_;
};
class Show : public ActionInstant {
public:
    static Show* create();
    Show* clone() const override;
    ActionInstant* reverse() const override;  // a Hide
    void update(float) override;
};
class Hide : public ActionInstant {
public:
    static Hide* create();
    Hide* clone() const override;
    ActionInstant* reverse() const override;  // a Show
    void update(float) override;
};
class RemoveSelf : public ActionInstant {
public:
    static RemoveSelf* create(bool cleanup = true);
    RemoveSelf* clone() const override;
    void update(float) override;

private:
    bool cleanup_ = true;
};
class Place : public ActionInstant {
public:
    static Place* create(const Vec2& p);
    Place* clone() const override;
    void update(float) override;

private:
    Vec2 pos_;
};

// ---- intervals ----
class DelayTime : public ActionInterval {
public:
    static DelayTime* create(float d);
    DelayTime* clone() const override;
    // There is no update override, so the empty base version runs and only time passes. A wait is
    // the same in both directions, hence the plain copy.
    DelayTime* reverse() const override { return clone(); }
};

class MoveBy : public ActionInterval {
public:
    static MoveBy* create(float d, const Vec2& delta);
    MoveBy* clone() const override;
    MoveBy* reverse() const override;
    void startWithTarget(Node* t) override;
    void update(float t) override;

protected:
    Vec2 landing() const;
    Vec2 delta_, start_, previous_;
    Vec2 startedAt_;  // start_ drifts by what others move the node; this does not
};
class MoveTo : public MoveBy {
public:
    static MoveTo* create(float d, const Vec2& pos);
    MoveTo* clone() const override;
    // Without this override MoveBy::reverse would be inherited. A fixed destination does not tell
    // where the node came from, so there is nothing to reverse to.
    MoveTo* reverse() const override { return nullptr; }
    void startWithTarget(Node* t) override;
    void update(float t) override;

private:
    // The destination is known at creation, but the inherited delta_ depends on where the node
    // stands, which is not known before startWithTarget.
    Vec2 end_;
};
class JumpBy : public ActionInterval {
public:
    static JumpBy* create(float d, const Vec2& delta, float height, int jumps);
    JumpBy* clone() const override;
    void startWithTarget(Node* t) override;
    void update(float t) override;

protected:
    Vec2 delta_, start_;
    float height_ = 0;
    int jumps_ = 1;
};
class JumpTo : public JumpBy {
public:
    static JumpTo* create(float d, const Vec2& pos, float height, int jumps);
    JumpTo* clone() const override;
    void startWithTarget(Node* t) override;
    void update(float t) override;

private:
    Vec2 end_;
};
class ScaleTo : public ActionInterval {
public:
    static ScaleTo* create(float d, float s);
    static ScaleTo* create(float d, float sx, float sy);
    ScaleTo* clone() const override;
    void startWithTarget(Node* t) override;
    void update(float t) override;

protected:
    float startX_ = 1, startY_ = 1, endX_ = 1, endY_ = 1, deltaX_ = 0, deltaY_ = 0;
};
// Has no update of its own: the one in ScaleTo runs and works from the inherited fields, so
// startWithTarget must leave those filled in for it.
class ScaleBy : public ScaleTo {
public:
    static ScaleBy* create(float d, float s);
    static ScaleBy* create(float d, float sx, float sy);
    ScaleBy* clone() const override;
    ScaleBy* reverse() const override;
    void startWithTarget(Node* t) override;

private:
    float byX_ = 1, byY_ = 1;
};
class RotateBy : public ActionInterval {
public:
    static RotateBy* create(float d, float degrees);
    RotateBy* clone() const override;
    RotateBy* reverse() const override;
    void startWithTarget(Node* t) override;
    void update(float t) override;

private:
    float delta_ = 0, start_ = 0;
};
class RotateTo : public ActionInterval {
public:
    static RotateTo* create(float d, float degrees);
    RotateTo* clone() const override;
    void startWithTarget(Node* t) override;
    void update(float t) override;

private:
    float end_ = 0, start_ = 0, delta_ = 0;
};
class FadeTo : public ActionInterval {
public:
    static FadeTo* create(float d, uint8_t opacity);
    FadeTo* clone() const override;
    void startWithTarget(Node* t) override;
    void update(float t) override;

protected:
    uint8_t to_ = 255, from_ = 255;
};
// Adds no state and inherits start and update from FadeTo. It overrides clone because the
// inherited one is declared to give back only a FadeTo; FadeOut follows the same pattern.
class FadeIn : public FadeTo {
public:
    static FadeIn* create(float d);
    FadeIn* clone() const override;
};
class FadeOut : public FadeTo {
public:
    static FadeOut* create(float d);
    FadeOut* clone() const override;
};
class TintTo : public ActionInterval {
public:
    static TintTo* create(float d, uint8_t r, uint8_t g, uint8_t b);
    TintTo* clone() const override;
    void startWithTarget(Node* t) override;
    void update(float t) override;

private:
    uint8_t to_[3]{}, from_[3]{};
};
class Blink : public ActionInterval {
public:
    static Blink* create(float d, int times);
    Blink* clone() const override;
    void update(float t) override;
    // On early removal the manager calls stop without a last update, so work that must happen at
    // both kinds of ending belongs here rather than in update.
    void stop() override;
    void startWithTarget(Node* t) override;

private:
    int times_ = 1;
    bool originalVisible_ = true;
};
// Percentage of a ProgressTimer.
class ProgressTo : public ActionInterval {
public:
    static ProgressTo* create(float d, float percent);
    ProgressTo* clone() const override;
    void startWithTarget(Node* t) override;
    void update(float t) override;

private:
    float to_ = 0, from_ = 0;
};

// ---- composition ----
class Sequence : public ActionInterval {
public:
    static Sequence* create(const std::vector<FiniteTimeAction*>& actions);  // nulls are skipped
    // Converts the pointers to the base type and forwards to the vector overload. A literal
    // nullptr does not match A*, so a null must come as a typed pointer. RepeatForever does not
    // compile here because it is not a FiniteTimeAction.
    template <class... A>
    static Sequence* create(A*... actions) {
        return create(std::vector<FiniteTimeAction*>{actions...});
    }
    Sequence* clone() const override;
    Sequence* reverse() const override;
    void startWithTarget(Node* t) override;
    void stop() override;
    void update(float t) override;
    // The manager drives a sequence by step, while a container holding it can drive it by update
    // with a fraction. Both paths share current_ and started_, so a change to one must leave these
    // fields valid for the other.
    void step(float dt) override;
    bool isDone() const override;

private:
    std::vector<RefPtr<FiniteTimeAction>> actions_;
    // Lengths of 0.5, 0 and 1 second give starts of 0, 0.5 and 0.5: an instant begins at the same
    // moment as its successor, so order in the list, not time alone, decides which runs first.
    std::vector<double> starts_;  // when each action begins, in seconds from the start
    size_t current_ = 0;
    bool started_ = false;
};
// Keeps step and isDone from ActionInterval, so it is timed as one interval and reaches its
// children through update.
class Spawn : public ActionInterval {
public:
    static Spawn* create(const std::vector<FiniteTimeAction*>& actions);
    template <class... A>
    static Spawn* create(A*... actions) {
        return create(std::vector<FiniteTimeAction*>{actions...});
    }
    Spawn* clone() const override;
    void startWithTarget(Node* t) override;
    void stop() override;
    void update(float t) override;

private:
    std::vector<RefPtr<FiniteTimeAction>> actions_;
    // Children need not have equal lengths: one of 1 second beside one of 3 ends two seconds
    // earlier, and its end must be remembered while the other continues.
    std::vector<bool> finished_;
};
class Repeat : public ActionInterval {
public:
    static Repeat* create(FiniteTimeAction* action, unsigned times);
    Repeat* clone() const override;
    void startWithTarget(Node* t) override;
    void stop() override;
    void update(float t) override;
    void step(float dt) override;
    bool isDone() const override;

private:
    // A single object serves all the repetitions, so state left over from one run is still there
    // when the next begins unless starting it resets it.
    RefPtr<FiniteTimeAction> inner_;
    unsigned times_ = 1, done_ = 0;
};
class RepeatForever : public Action {
public:
    // Takes an interval, so a bare instant is rejected at compile time. The class itself has no
    // duration and cannot be placed in a Sequence, Spawn or Repeat.
    static RepeatForever* create(ActionInterval* action);
    RepeatForever* clone() const override;
    void startWithTarget(Node* t) override;
    void stop() override;
    void step(float dt) override;
    // The manager's finishing branch is never reached for this action; it runs until it is
    // removed.
    bool isDone() const override { return false; }
    bool isFinite() const override { return false; }

private:
    RefPtr<ActionInterval> inner_;
};

// ---- eases: wrap an interval action and reshape its time ----
class ActionEase : public ActionInterval {
public:
    // The manager lists only the outer action, so the inner one can learn of start and stop only
    // through these overrides.
    void startWithTarget(Node* t) override;
    void stop() override;
    void update(float t) override;
    ActionInterval* getInnerAction() const { return inner_.get(); }

protected:
    bool initWithAction(ActionInterval* inner);
    // Maps plain progress to shaped progress. The result may leave 0..1: pulling back gives values
    // below 0 and overshooting gives values above 1.
    virtual float ease(float t) const = 0;
    RefPtr<ActionInterval> inner_;
};
// Covers the eases that need nothing but the inner action. Those with a rate are written out below
// because their create takes a second argument and they store a field.
#define ENGINE_DECLARE_EASE(Name)                                                                                                \
    class Name : public ActionEase {                                                                                             \
    public:                                                                                                                      \
        static Name* create(ActionInterval* inner);                                                                              \
        Name* clone() const override;                                                                                            \
                                                                                                                                 \
    protected:                                                                                                                   \
        float ease(float t) const override;                                                                                      \
    };
ENGINE_DECLARE_EASE(EaseSineIn)
ENGINE_DECLARE_EASE(EaseSineOut)
ENGINE_DECLARE_EASE(EaseSineInOut)
ENGINE_DECLARE_EASE(EaseBackIn)   // pulls back first
ENGINE_DECLARE_EASE(EaseBackOut)  // overshoots, then settles
ENGINE_DECLARE_EASE(EaseBackInOut)
ENGINE_DECLARE_EASE(EaseExponentialIn)
ENGINE_DECLARE_EASE(EaseExponentialOut)
ENGINE_DECLARE_EASE(EaseExponentialInOut)
ENGINE_DECLARE_EASE(EaseBounceOut)
ENGINE_DECLARE_EASE(EaseElasticOut)
#undef ENGINE_DECLARE_EASE
// t^rate
class EaseIn : public ActionEase {
public:
    // With rate 2, half of the time gives 0.5^2 = 0.25, a quarter of the way, so the motion starts
    // slowly; rate 1 leaves the time unchanged.
    static EaseIn* create(ActionInterval* inner, float rate);
    EaseIn* clone() const override;

protected:
    float ease(float t) const override;
    float rate_ = 2;
};
class EaseOut : public ActionEase {
public:
    static EaseOut* create(ActionInterval* inner, float rate);
    EaseOut* clone() const override;

protected:
    float ease(float t) const override;
    float rate_ = 2;
};
class EaseInOut : public ActionEase {
public:
    static EaseInOut* create(ActionInterval* inner, float rate);
    EaseInOut* clone() const override;

protected:
    float ease(float t) const override;
    float rate_ = 2;
};

}  // namespace engine
