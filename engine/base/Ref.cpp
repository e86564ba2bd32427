#include "base/Ref.h"

#include <algorithm>
#include <cassert>

namespace engine {

void Ref::retain() {
    assert(refCount_ > 0);
    ++refCount_;
}

void Ref::release() {
    assert(refCount_ > 0);
    if (--refCount_ == 0) delete this;
}

Ref* Ref::autorelease() {
    AutoreleasePool::getInstance().addObject(this);
    return this;
}

void WeakControl::releaseHandle(WeakControl* ctl) {
    if (--ctl->weakCount == 0 && !ctl->alive) delete ctl;
}

WeakControl* Ref::weakControl() {
    if (!weak_) weak_ = new WeakControl();
    return weak_;
}

Ref::~Ref() {
    if (weak_) {
        // Handles still pointing here keep the control block; the last one frees it.
        weak_->alive = false;
        if (weak_->weakCount == 0) delete weak_;
        weak_ = nullptr;
    }
}

AutoreleasePool& AutoreleasePool::getInstance() {
    static AutoreleasePool pool;
    return pool;
}

void AutoreleasePool::addObject(Ref* object) {
    if (object) objects_.push_back(object);
}

void AutoreleasePool::clear() {
    // Releasing may free objects whose destructors autorelease others: those wait for the
    // next drain instead of being released while this list is walked.
    std::vector<Ref*> draining;
    draining.swap(objects_);
    for (Ref* o : draining) o->release();
}

bool AutoreleasePool::contains(const Ref* object) const {
    return std::find(objects_.begin(), objects_.end(), object) != objects_.end();
}

}  // namespace engine
