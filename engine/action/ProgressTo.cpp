// Kept apart from Action.cpp: only programs that animate a progress bar pull in ProgressTimer.
#include "action/Action.h"
#include "scene/ClippingNode.h"

namespace engine {

ProgressTo* ProgressTo::create(float d, float percent) {
    auto* a = new ProgressTo();
    a->initWithDuration(d);
    a->to_ = percent;
    a->autorelease();
    return a;
}

ProgressTo* ProgressTo::clone() const { return create(duration_, to_); }

void ProgressTo::startWithTarget(Node* t) {
    ActionInterval::startWithTarget(t);
    auto* bar = dynamic_cast<ProgressTimer*>(t);
    from_ = bar ? bar->getPercentage() : 0;
}

void ProgressTo::update(float t) {
    auto* bar = dynamic_cast<ProgressTimer*>(target_);
    if (!bar) return;
    bar->setPercentage(t == 1 ? to_ : from_ + (to_ - from_) * t);
}

}  // namespace engine
