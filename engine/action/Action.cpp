/*
 * Changes nodes over time. startWithTarget notes the node's starting state, step turns elapsed
 * seconds into a fraction of the duration, update writes the matching value to the node, and stop
 * lets the node go. Sequence, Spawn, Repeat and the eases drive their inner actions through update
 * with a fraction they work out themselves, while RepeatForever passes seconds on through step. A
 * null target_ means stopped, and the containers test it after an inner update because a callback
 * may have stopped them. clone goes through create, so a copy has the settings but no running
 * state.
 */
#include "action/Action.h"

#include <algorithm>
#include <cmath>

#include "scene/Node.h"

namespace engine {

namespace {
// Frame deltas are floats: an action whose accumulated time is within this margin of its
// duration is finished, so 15 frames of 1/60 s end a 0.25 s move.
constexpr double kSlack = 1e-4;
// update(1) is the end and sets the end value itself (no arithmetic that could miss it by a
// rounding); eases pass values past 1 mid-way, and those overshoot as they should.
constexpr float kPi = 3.14159265358979f;

// Gives up the creator's reference, so an action that no one retains is freed later by the pool.
template <class T>
T* autoreleased(T* a) {
    a->autorelease();
    return a;
}

uint8_t lerpByte(uint8_t from, uint8_t to, float t) {
    float v = from + (static_cast<float>(to) - from) * t;
    // An ease can push t outside 0 to 1; the clamp keeps the value in byte range, as converting an
    // out-of-range float is undefined. The fraction is cut off: 0 to 255 at t 0.5 gives 127.
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}
}  // namespace

// ---- base ----

void Action::startWithTarget(Node* target) {
    originalTarget_ = target;
    target_ = target;
}

// Clearing target_ makes later updates do nothing and tells an enclosing container that it was
// stopped.
void Action::stop() { target_ = nullptr; }

bool Action::isDone() const { return true; }

bool ActionInterval::initWithDuration(float d) {
    // A negative duration becomes 0, and such an action finishes on its first step.
    duration_ = std::max(0.0f, d);
    elapsed_ = 0;
    firstTick_ = true;
    return true;
}

void ActionInterval::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    elapsed_ = 0;
    firstTick_ = true;
}

bool ActionInterval::isDone() const { return elapsed_ + kSlack >= duration_; }

void ActionInterval::step(float dt) {
    firstTick_ = false;
    elapsed_ += dt;
    float t;
    // This test also covers a duration of 0, so the division below never sees it. Otherwise 0.1 s
    // into a 0.4 s action gives t 0.25.
    if (elapsed_ + kSlack >= duration_) t = 1;  // lands exactly on the end value
    else t = std::clamp(static_cast<float>(elapsed_ / duration_), 0.0f, 1.0f);
    update(t);
}

void ActionInstant::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    done_ = false;
}

void ActionInstant::step(float) {
    // Set before update, so the action already counts as done while its effect runs.
    done_ = true;
    update(1);
}

// ---- instant ----

CallFunc* CallFunc::create(std::function<void()> fn) {
    auto* a = new CallFunc();
    a->fn_ = std::move(fn);
    return autoreleased(a);
}
CallFunc* CallFunc::clone() const { return create(fn_); }
void CallFunc::update(float) {
    if (!fn_) return;
    // The callback may stop this action or free its owner; keep it alive until it returns.
    RefPtr<CallFunc> keep(this);
    auto fn = fn_;
    fn();
}

Show* Show::create() { return autoreleased(new Show()); }
Show* Show::clone() const { return create(); }
ActionInstant* Show::reverse() const { return Hide::create(); }
void Show::update(float) {
    if (target_) target_->setVisible(true);
}

Hide* Hide::create() { return autoreleased(new Hide()); }
Hide* Hide::clone() const { return create(); }
ActionInstant* Hide::reverse() const { return Show::create(); }
void Hide::update(float) {
    if (target_) target_->setVisible(false);
}

RemoveSelf* RemoveSelf::create(bool cleanup) {
    auto* a = new RemoveSelf();
    a->cleanup_ = cleanup;
    return autoreleased(a);
}
RemoveSelf* RemoveSelf::clone() const { return create(cleanup_); }
void RemoveSelf::update(float) {
    if (target_) target_->removeFromParentAndCleanup(cleanup_);
}

Place* Place::create(const Vec2& p) {
    auto* a = new Place();
    a->pos_ = p;
    return autoreleased(a);
}
Place* Place::clone() const { return create(pos_); }
void Place::update(float) {
    if (target_) target_->setPosition(pos_);
}

// ---- intervals ----

DelayTime* DelayTime::create(float d) {
    auto* a = new DelayTime();
    a->initWithDuration(d);
    return autoreleased(a);
}
DelayTime* DelayTime::clone() const { return create(duration_); }

MoveBy* MoveBy::create(float d, const Vec2& delta) {
    auto* a = new MoveBy();
    a->initWithDuration(d);
    a->delta_ = delta;
    return autoreleased(a);
}
MoveBy* MoveBy::clone() const { return create(duration_, delta_); }
MoveBy* MoveBy::reverse() const { return create(duration_, -delta_); }
void MoveBy::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    // start_ is the base of the path and shifts along with outside moves, previous_ is where this
    // action last put the node, and startedAt_ keeps the original point for MoveTo to compare
    // with.
    start_ = previous_ = startedAt_ = t->getPosition();
}
Vec2 MoveBy::landing() const { return start_ + delta_; }
void MoveBy::update(float t) {
    if (!target_) return;
    // Moves stack: what another action moved the node since our last frame is kept.
    Vec2 cur = target_->getPosition();
    // Example: a move by 100 has put the node at 50 and another action pushes it to 60. The
    // difference of 10 goes into start_, so at t 0.6 the node lands on 70, not 60.
    start_ += cur - previous_;
    Vec2 p = t == 1 ? landing() : start_ + delta_ * t;
    target_->setPosition(p);
    previous_ = p;
}

MoveTo* MoveTo::create(float d, const Vec2& pos) {
    auto* a = new MoveTo();
    a->initWithDuration(d);
    a->end_ = pos;
    return autoreleased(a);
}
MoveTo* MoveTo::clone() const { return create(duration_, end_); }
void MoveTo::startWithTarget(Node* t) {
    MoveBy::startWithTarget(t);
    // The distance is known only now, since it depends on where the node stands when the action
    // starts; a restart works it out again.
    delta_ = end_ - start_;
}
void MoveTo::update(float t) {
    if (!target_) return;
    // Before the end this is a plain MoveBy. The end is handled apart because start_ + (end_ -
    // start_) can miss end_ by a rounding.
    if (t != 1) return MoveBy::update(t);
    Vec2 cur = target_->getPosition();
    start_ += cur - previous_;
    // Exactly on the end point unless another action shifted the node meanwhile.
    Vec2 p = start_ == startedAt_ ? end_ : end_ + (start_ - startedAt_);
    target_->setPosition(p);
    previous_ = p;
}

JumpBy* JumpBy::create(float d, const Vec2& delta, float height, int jumps) {
    auto* a = new JumpBy();
    a->initWithDuration(d);
    a->delta_ = delta;
    a->height_ = height;
    a->jumps_ = std::max(1, jumps);
    return autoreleased(a);
}
JumpBy* JumpBy::clone() const { return create(duration_, delta_, height_, jumps_); }
void JumpBy::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    // Positions are written from this fixed start, so unlike MoveBy a jump overrides what other
    // actions do to the position.
    start_ = t->getPosition();
}
void JumpBy::update(float t) {
    if (!target_) return;
    if (t == 1) {
        target_->setPosition(start_ + delta_);
        return;
    }
    // frac runs from 0 to 1 within each jump, and 4 * frac * (1 - frac) is a parabola that peaks
    // at 1 halfway. With 2 jumps, t 0.25 gives frac 0.5, the full height; t 0.5 is back on the
    // straight line.
    float frac = std::fmod(t * jumps_, 1.0f);
    float y = height_ * 4 * frac * (1 - frac) + delta_.y * t;
    target_->setPosition(start_ + Vec2(delta_.x * t, y));
}

JumpTo* JumpTo::create(float d, const Vec2& pos, float height, int jumps) {
    auto* a = new JumpTo();
    a->initWithDuration(d);
    a->end_ = pos;
    a->height_ = height;
    a->jumps_ = std::max(1, jumps);
    return autoreleased(a);
}
JumpTo* JumpTo::clone() const { return create(duration_, end_, height_, jumps_); }
void JumpTo::startWithTarget(Node* t) {
    JumpBy::startWithTarget(t);
    delta_ = end_ - start_;
}
void JumpTo::update(float t) {
    if (!target_) return;
    // Written directly so that the node ends on end_ with no rounding.
    if (t == 1) target_->setPosition(end_);
    else JumpBy::update(t);
}

ScaleTo* ScaleTo::create(float d, float s) { return create(d, s, s); }
ScaleTo* ScaleTo::create(float d, float sx, float sy) {
    auto* a = new ScaleTo();
    a->initWithDuration(d);
    a->endX_ = sx;
    a->endY_ = sy;
    return autoreleased(a);
}
ScaleTo* ScaleTo::clone() const { return create(duration_, endX_, endY_); }
void ScaleTo::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    startX_ = t->getScaleX();
    startY_ = t->getScaleY();
    // Taken from the scale at start, so the same action covers a different distance on a node of
    // another size.
    deltaX_ = endX_ - startX_;
    deltaY_ = endY_ - startY_;
}
void ScaleTo::update(float t) {
    if (!target_) return;
    if (t == 1) target_->setScale(endX_, endY_);
    else target_->setScale(startX_ + deltaX_ * t, startY_ + deltaY_ * t);
}

ScaleBy* ScaleBy::create(float d, float s) { return create(d, s, s); }
ScaleBy* ScaleBy::create(float d, float sx, float sy) {
    auto* a = new ScaleBy();
    a->initWithDuration(d);
    a->byX_ = sx;
    a->byY_ = sy;
    return autoreleased(a);
}
ScaleBy* ScaleBy::clone() const { return create(duration_, byX_, byY_); }
// A factor of 0 has no inverse, so 0 is used and the division avoided.
ScaleBy* ScaleBy::reverse() const { return create(duration_, byX_ != 0 ? 1 / byX_ : 0, byY_ != 0 ? 1 / byY_ : 0); }
void ScaleBy::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    startX_ = t->getScaleX();
    startY_ = t->getScaleY();
    // The factor applies to the scale found at start: a node at 2 with factor 1.5 ends at 3, and
    // running it again ends at 4.5.
    endX_ = startX_ * byX_;
    endY_ = startY_ * byY_;
    deltaX_ = endX_ - startX_;
    deltaY_ = endY_ - startY_;
}

RotateBy* RotateBy::create(float d, float degrees) {
    auto* a = new RotateBy();
    a->initWithDuration(d);
    a->delta_ = degrees;
    return autoreleased(a);
}
RotateBy* RotateBy::clone() const { return create(duration_, delta_); }
RotateBy* RotateBy::reverse() const { return create(duration_, -delta_); }
void RotateBy::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    start_ = t->getRotation();
}
void RotateBy::update(float t) {
    if (target_) target_->setRotation(start_ + delta_ * (t == 1 ? 1 : t));
}

RotateTo* RotateTo::create(float d, float degrees) {
    auto* a = new RotateTo();
    a->initWithDuration(d);
    a->end_ = degrees;
    return autoreleased(a);
}
RotateTo* RotateTo::clone() const { return create(duration_, end_); }
void RotateTo::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    // The short way round.
    start_ = std::fmod(t->getRotation(), 360.0f);
    // Example: from 350 to 10 the difference is -340, which becomes 20, so the node turns forward
    // through 360. The last frame then sets 10 itself rather than the equal angle 370.
    delta_ = std::fmod(end_ - start_, 360.0f);
    if (delta_ > 180) delta_ -= 360;
    if (delta_ < -180) delta_ += 360;
}
void RotateTo::update(float t) {
    if (!target_) return;
    target_->setRotation(t == 1 ? end_ : start_ + delta_ * t);
}

FadeTo* FadeTo::create(float d, uint8_t opacity) {
    auto* a = new FadeTo();
    a->initWithDuration(d);
    a->to_ = opacity;
    return autoreleased(a);
}
FadeTo* FadeTo::clone() const { return create(duration_, to_); }
void FadeTo::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    // The fade begins at the node's present opacity, so one that starts midway through another
    // does not jump.
    from_ = t->getOpacity();
}
void FadeTo::update(float t) {
    if (target_) target_->setOpacity(t == 1 ? to_ : lerpByte(from_, to_, t));
}

FadeIn* FadeIn::create(float d) {
    auto* a = new FadeIn();
    a->initWithDuration(d);
    a->to_ = 255;
    return autoreleased(a);
}
FadeIn* FadeIn::clone() const { return create(duration_); }

FadeOut* FadeOut::create(float d) {
    auto* a = new FadeOut();
    a->initWithDuration(d);
    a->to_ = 0;
    return autoreleased(a);
}
FadeOut* FadeOut::clone() const { return create(duration_); }

TintTo* TintTo::create(float d, uint8_t r, uint8_t g, uint8_t b) {
    auto* a = new TintTo();
    a->initWithDuration(d);
    a->to_[0] = r;
    a->to_[1] = g;
    a->to_[2] = b;
    return autoreleased(a);
}
TintTo* TintTo::clone() const { return create(duration_, to_[0], to_[1], to_[2]); }
void TintTo::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    Color3B c = t->getColor();
    from_[0] = c.r;
    from_[1] = c.g;
    from_[2] = c.b;
}
void TintTo::update(float t) {
    if (!target_) return;
    if (t == 1) {
        target_->setColor(Color3B(to_[0], to_[1], to_[2]));
        return;
    }
    target_->setColor(Color3B(lerpByte(from_[0], to_[0], t), lerpByte(from_[1], to_[1], t), lerpByte(from_[2], to_[2], t)));
}

Blink* Blink::create(float d, int times) {
    auto* a = new Blink();
    a->initWithDuration(d);
    a->times_ = std::max(1, times);
    return autoreleased(a);
}
Blink* Blink::clone() const { return create(duration_, times_); }
void Blink::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    // Remembered because blinking overwrites it; both the normal end and an early stop put it
    // back.
    originalVisible_ = t->isVisible();
}
void Blink::update(float t) {
    if (!target_) return;
    if (t == 1) {
        target_->setVisible(originalVisible_);
        return;
    }
    // Each blink is hidden for its first half and visible for its second. With 2 blinks a slice is
    // 0.5, so the node is hidden up to t 0.25 and shown from there until t 0.5.
    float slice = 1.0f / times_;
    float m = std::fmod(t, slice);
    target_->setVisible(m > slice / 2);
}
void Blink::stop() {
    // Must come before the base stop, which clears target_; otherwise a blink cut short could
    // leave the node hidden.
    if (target_) target_->setVisible(originalVisible_);
    ActionInterval::stop();
}

// ---- composition ----

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
    auto* s = new Sequence();
    double total = 0;
    for (FiniteTimeAction* a : actions) {
        // Null entries are skipped, so a caller may pass optional steps.
        if (!a) continue;
        s->actions_.emplace_back(a);
        // Holds the second at which each action begins: durations 0.5, 0 and 1 give starts 0, 0.5
        // and 0.5 and a total of 1.5.
        s->starts_.push_back(total);
        total += a->getDuration();
    }
    s->initWithDuration(static_cast<float>(total));
    return autoreleased(s);
}

Sequence* Sequence::clone() const {
    std::vector<FiniteTimeAction*> copies;
    // The inner actions are cloned too, as each holds the state of its own run and cannot serve
    // two sequences at once.
    for (const auto& a : actions_) copies.push_back(a->clone());
    return create(copies);
}

Sequence* Sequence::reverse() const {
    std::vector<FiniteTimeAction*> rev;
    // Reverses each action as well as the order; a single one with no finite reverse makes the
    // whole result null.
    for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) {
        Action* r = (*it)->reverse();
        auto* f = dynamic_cast<FiniteTimeAction*>(r);
        if (!f) return nullptr;  // what was made so far is autoreleased
        rev.push_back(f);
    }
    return create(rev);
}

void Sequence::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    // No inner action starts here. update starts each one when its turn comes, so that it reads
    // the node as the one before left it.
    current_ = 0;
    started_ = false;
}

void Sequence::stop() {
    // Only the running action needs stopping: earlier ones were stopped as they finished and later
    // ones never started.
    if (current_ < actions_.size() && started_) actions_[current_]->stop();
    started_ = false;
    current_ = actions_.size();
    ActionInterval::stop();
}

void Sequence::step(float dt) { ActionInterval::step(dt); }

bool Sequence::isDone() const { return ActionInterval::isDone(); }

void Sequence::update(float t) {
    const size_t n = actions_.size();
    // Time in seconds into the sequence; an ease may take it outside [0, duration].
    const double T = static_cast<double>(t) * duration_;
    // One long frame can finish several actions. With durations 0.1, 0.1 and 1 and a first step of
    // 0.25 s, the first two end and the third starts at local 0.05.
    while (target_ && current_ < n) {
        FiniteTimeAction* a = actions_[current_].get();
        const double start = starts_[current_];
        const double dur = a->getDuration();
        const bool last = current_ + 1 == n;
        // Leaves this action alone for the frame, as its time has not come. The first action is
        // exempt, so an ease that dips below 0 still reaches it.
        if (current_ > 0 && T + kSlack < start) break;  // an ease pulled time back
        if (!started_) {
            a->startWithTarget(target_);
            started_ = true;
        }
        // Every action but the last finishes as soon as its end is reached, so what follows
        // (a CallFunc, say) runs in the same frame. The last one follows t, overshoot and all.
        bool finish = last ? t >= 1 : T + kSlack >= start + dur;
        // Ends an instant action at once and keeps a zero duration out of the division below.
        if (dur <= 0) finish = true;
        if (finish) {
            a->update(1);
            if (!target_) return;         // a callback stopped this sequence
            if (last && dur > 0) return;  // stopped with the sequence
            a->stop();
            started_ = false;
            ++current_;
            continue;
        }
        double local = (T - start) / dur;
        // The slack can let an action begin slightly before its start, which would give a tiny
        // negative fraction.
        if (current_ > 0) local = std::max(0.0, local);
        a->update(static_cast<float>(local));
        return;
    }
}

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions) {
    auto* s = new Spawn();
    float longest = 0;
    for (FiniteTimeAction* a : actions) {
        if (!a) continue;
        s->actions_.emplace_back(a);
        // The group lasts as long as its longest action; shorter ones end earlier and are marked
        // in finished_.
        longest = std::max(longest, a->getDuration());
    }
    s->finished_.assign(s->actions_.size(), false);
    s->initWithDuration(longest);
    return autoreleased(s);
}

Spawn* Spawn::clone() const {
    std::vector<FiniteTimeAction*> copies;
    for (const auto& a : actions_) copies.push_back(a->clone());
    return create(copies);
}

void Spawn::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    finished_.assign(actions_.size(), false);
    // All start before any update, so each reads the node's state from before the group changed
    // it.
    for (auto& a : actions_) a->startWithTarget(t);
}

void Spawn::stop() {
    for (size_t i = 0; i < actions_.size(); ++i)
        if (!finished_[i]) actions_[i]->stop();
    // Marking all as finished keeps a later update from touching them and a second stop from
    // stopping them twice.
    finished_.assign(actions_.size(), true);
    ActionInterval::stop();
}

void Spawn::update(float t) {
    const double T = static_cast<double>(t) * duration_;
    for (size_t i = 0; i < actions_.size() && target_; ++i) {
        if (finished_[i]) continue;
        FiniteTimeAction* a = actions_[i].get();
        const double dur = a->getDuration();
        const bool longest = dur >= duration_;
        if (dur <= 0 || (!longest && T + kSlack >= dur)) {
            // Marked before update, because a callback in it may stop the whole group, and stop
            // must then skip this action.
            finished_[i] = true;
            a->update(1);
            if (!target_) return;
            a->stop();
            continue;
        }
        // The longest actions follow t itself, so an ease's overshoot reaches them.
        a->update(longest ? t : static_cast<float>(T / dur));
    }
}

Repeat* Repeat::create(FiniteTimeAction* action, unsigned times) {
    auto* r = new Repeat();
    r->inner_ = action;
    r->times_ = times;
    // Without an action the duration is 0, so the repeat is done at once.
    r->initWithDuration(action ? action->getDuration() * times : 0);
    return autoreleased(r);
}

Repeat* Repeat::clone() const { return create(inner_ ? inner_->clone() : nullptr, times_); }

void Repeat::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    done_ = 0;
    if (inner_ && times_ > 0) inner_->startWithTarget(t);
}

void Repeat::stop() {
    // After the last round the inner action has already been stopped; equal counts mean there is
    // nothing left to stop.
    if (inner_ && done_ < times_) inner_->stop();
    done_ = times_;
    ActionInterval::stop();
}

void Repeat::step(float dt) { ActionInterval::step(dt); }

bool Repeat::isDone() const { return ActionInterval::isDone(); }

void Repeat::update(float t) {
    if (!inner_) return;
    const double innerDur = inner_->getDuration();
    const double T = static_cast<double>(t) * duration_;
    while (target_ && done_ < times_) {
        const bool lastRound = done_ + 1 == times_;
        // Rounds before the last end by the clock, so one frame can close several; the last
        // follows t so that an ease's overshoot reaches it. With a 0.5 s action run 3 times, 0.7 s
        // closes round one and puts round two at 0.4.
        bool finish = innerDur <= 0 || (lastRound ? t >= 1 : T + kSlack >= (done_ + 1) * innerDur);
        if (!finish) {
            double local = (T - done_ * innerDur) / innerDur;
            if (done_ > 0 && !lastRound) local = std::max(0.0, local);
            inner_->update(static_cast<float>(local));
            return;
        }
        inner_->update(1);
        if (!target_) return;
        inner_->stop();
        ++done_;
        // Restarting reads the node afresh, so a repeated MoveBy goes on from where the last round
        // ended.
        if (done_ < times_) inner_->startWithTarget(target_);
    }
}

RepeatForever* RepeatForever::create(ActionInterval* action) {
    auto* r = new RepeatForever();
    r->inner_ = action;
    return autoreleased(r);
}

RepeatForever* RepeatForever::clone() const { return create(inner_ ? inner_->clone() : nullptr); }

void RepeatForever::startWithTarget(Node* t) {
    Action::startWithTarget(t);
    if (inner_) inner_->startWithTarget(t);
}

void RepeatForever::stop() {
    if (inner_) inner_->stop();
    Action::stop();
}

void RepeatForever::step(float dt) {
    if (!inner_) return;
    inner_->step(dt);
    // The inner step may have run a callback that stopped this action, and a restart would then
    // use a null node.
    if (!target_) return;
    if (inner_->isDone()) {
        // The time past the end starts the next round, so rounds do not drift.
        double over = std::max(0.0, static_cast<double>(inner_->getElapsed()) - inner_->getDuration());
        inner_->stop();
        inner_->startWithTarget(target_);
        // A 0.25 s action that reached 0.27 s starts its next round at 0.02. There is one restart
        // per step; if the excess is longer than a round, it stays in the inner action's elapsed
        // time for the next frame.
        inner_->step(static_cast<float>(over));
    }
}

// ---- eases ----

bool ActionEase::initWithAction(ActionInterval* inner) {
    if (!inner) return false;
    inner_ = inner;
    // The ease takes over the inner duration, so it alters the pace along the way but not the
    // total time.
    initWithDuration(inner->getDuration());
    return true;
}

void ActionEase::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    inner_->startWithTarget(t);
}

void ActionEase::stop() {
    inner_->stop();
    ActionInterval::stop();
}

void ActionEase::update(float t) {
    // The ends are pinned so every ease lands exactly where its action does.
    float e = t == 0 ? 0.0f : (t >= 1 ? 1.0f : ease(t));
    // Calls update, not step, so the ease alone keeps the time and the inner action's own clock
    // stays at 0.
    inner_->update(e);
}

namespace {
constexpr float kBack = 1.70158f;

// Four arcs of one parabola, shifted so that each meets the next at 1. The first reaches 1 at t
// 1/2.75; the later ones dip to 0.75, 0.9375 and 0.984375, each shallower than the last.
float bounceOut(float t) {
    if (t < 1 / 2.75f) return 7.5625f * t * t;
    if (t < 2 / 2.75f) {
        t -= 1.5f / 2.75f;
        return 7.5625f * t * t + 0.75f;
    }
    if (t < 2.5f / 2.75f) {
        t -= 2.25f / 2.75f;
        return 7.5625f * t * t + 0.9375f;
    }
    t -= 2.625f / 2.75f;
    return 7.5625f * t * t + 0.984375f;
}
}  // namespace

// Generates create, clone and ease for eases with no settings of their own. The body works on its
// own copy of t and may change it; a null action gives a null ease.
#define ENGINE_DEFINE_EASE(Name, body)                                                                                           \
    Name* Name::create(ActionInterval* inner) {                                                                                  \
        if (!inner) return nullptr;                                                                                              \
        auto* e = new Name();                                                                                                    \
        e->initWithAction(inner);                                                                                                \
        return autoreleased(e);                                                                                                  \
    }                                                                                                                            \
    Name* Name::clone() const { return create(inner_->clone()); }                                                                \
    float Name::ease(float t) const { body }

// Some curves do not meet 0 or 1 by themselves: EaseExponentialIn gives 1/1024 at t 0, which the
// pinning in ActionEase::update replaces. The Back and Elastic curves leave the 0 to 1 range on
// purpose; EaseBackIn at t 0.5 gives about -0.088, a short pull backwards.
ENGINE_DEFINE_EASE(EaseSineIn, return 1 - std::cos(t * kPi / 2);)
ENGINE_DEFINE_EASE(EaseSineOut, return std::sin(t * kPi / 2);)
ENGINE_DEFINE_EASE(EaseSineInOut, return -0.5f * (std::cos(kPi * t) - 1);)
ENGINE_DEFINE_EASE(EaseBackIn, return t * t * ((kBack + 1) * t - kBack);)
ENGINE_DEFINE_EASE(EaseBackOut, t -= 1; return t * t * ((kBack + 1) * t + kBack) + 1;)
ENGINE_DEFINE_EASE(EaseBackInOut, {
    const float s = kBack * 1.525f;
    t *= 2;
    if (t < 1) return t * t * ((s + 1) * t - s) / 2;
    t -= 2;
    return t * t * ((s + 1) * t + s) / 2 + 1;
})
ENGINE_DEFINE_EASE(EaseExponentialIn, return std::pow(2.0f, 10 * (t - 1));)
ENGINE_DEFINE_EASE(EaseExponentialOut, return 1 - std::pow(2.0f, -10 * t);)
ENGINE_DEFINE_EASE(EaseExponentialInOut, {
    t *= 2;
    if (t < 1) return 0.5f * std::pow(2.0f, 10 * (t - 1));
    return 0.5f * (2 - std::pow(2.0f, -10 * (t - 1)));
})
ENGINE_DEFINE_EASE(EaseBounceOut, return bounceOut(t);)
ENGINE_DEFINE_EASE(EaseElasticOut, {
    const float period = 0.3f;
    return std::pow(2.0f, -10 * t) * std::sin((t - period / 4) * kPi * 2 / period) + 1;
})
#undef ENGINE_DEFINE_EASE

EaseIn* EaseIn::create(ActionInterval* inner, float rate) {
    if (!inner) return nullptr;
    auto* e = new EaseIn();
    e->initWithAction(inner);
    e->rate_ = rate;
    return autoreleased(e);
}
EaseIn* EaseIn::clone() const { return create(inner_->clone(), rate_); }
// With a rate above 1 the start is slow: rate 2 at t 0.5 gives 0.25.
float EaseIn::ease(float t) const { return std::pow(t, rate_); }

EaseOut* EaseOut::create(ActionInterval* inner, float rate) {
    if (!inner) return nullptr;
    auto* e = new EaseOut();
    e->initWithAction(inner);
    e->rate_ = rate;
    return autoreleased(e);
}
EaseOut* EaseOut::clone() const { return create(inner_->clone(), rate_); }
// Uses the inverse exponent, so the same rate starts fast: rate 2 at t 0.5 gives about 0.71.
float EaseOut::ease(float t) const { return std::pow(t, 1 / rate_); }

EaseInOut* EaseInOut::create(ActionInterval* inner, float rate) {
    if (!inner) return nullptr;
    auto* e = new EaseInOut();
    e->initWithAction(inner);
    e->rate_ = rate;
    return autoreleased(e);
}
EaseInOut* EaseInOut::clone() const { return create(inner_->clone(), rate_); }
float EaseInOut::ease(float t) const {
    // Doubling t gives each half its own curve, the second mirroring the first: with rate 2, t
    // 0.25 gives 0.125 and t 0.75 gives 0.875, and both halves meet at 0.5.
    t *= 2;
    if (t < 1) return 0.5f * std::pow(t, rate_);
    return 1 - 0.5f * std::pow(2 - t, rate_);
}

}  // namespace engine
