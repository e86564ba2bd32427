#pragma once
// Reference counting, the autorelease pool and weak handles.
// Ownership: objects start with a count of 1; create() helpers autorelease them, so an object
// nobody retains is freed when the pool drains at the end of the frame.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine {

// Shared with weak handles; outlives the object so a handle can tell it is gone
// without touching freed memory.
struct WeakControl {
    int weakCount = 0;
    bool alive = true;
    // Drops one handle's count; frees the block when it was the last and the object is gone.
    // Out of line: inlined, GCC cannot follow the count and warns of a use after free.
    static void releaseHandle(WeakControl* ctl);
};

class Ref {
public:
    void retain();
    void release();
    Ref* autorelease();
    unsigned getReferenceCount() const { return refCount_; }
    WeakControl* weakControl();  // created on first use

    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

protected:
    Ref() = default;
    virtual ~Ref();

private:
    unsigned refCount_ = 1;
    WeakControl* weak_ = nullptr;
};

// Objects autoreleased during a frame; drained once per frame by the director.
class AutoreleasePool {
public:
    static AutoreleasePool& getInstance();
    void addObject(Ref* object);
    void clear();  // releases every object added since the last clear
    size_t size() const { return objects_.size(); }
    bool contains(const Ref* object) const;

private:
    std::vector<Ref*> objects_;
};

// Counted reference: retains what it holds.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    RefPtr(T* p) : p_(p) {
        if (p_) p_->retain();
    }
    RefPtr(const RefPtr& o) : p_(o.p_) {
        if (p_) p_->retain();
    }
    RefPtr(RefPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    template <class U>
    RefPtr(const RefPtr<U>& o) : p_(o.get()) {
        if (p_) p_->retain();
    }
    ~RefPtr() {
        if (p_) p_->release();
    }
    RefPtr& operator=(const RefPtr& o) {
        reset(o.p_);
        return *this;
    }
    RefPtr& operator=(RefPtr&& o) noexcept {
        if (this != &o) {
            if (p_) p_->release();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    RefPtr& operator=(T* p) {
        reset(p);
        return *this;
    }
    RefPtr& operator=(std::nullptr_t) {
        reset(nullptr);
        return *this;
    }
    void reset(T* p = nullptr) {
        if (p) p->retain();
        if (p_) p_->release();
        p_ = p;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    operator T*() const { return p_; }

private:
    T* p_ = nullptr;
};

// Weak handle: get() gives null once the object has been destroyed.
template <class T>
class WeakPtr {
public:
    WeakPtr() = default;
    WeakPtr(std::nullptr_t) {}
    WeakPtr(T* p) { assign(p); }
    WeakPtr(const WeakPtr& o) { copyFrom(o); }
    WeakPtr& operator=(const WeakPtr& o) {
        if (this != &o) {
            drop();
            copyFrom(o);
        }
        return *this;
    }
    WeakPtr& operator=(T* p) {
        drop();
        assign(p);
        return *this;
    }
    ~WeakPtr() { drop(); }
    T* get() const { return (ctl_ && ctl_->alive) ? p_ : nullptr; }
    bool expired() const { return get() == nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    // The address once held, for identity comparisons only; never dereference it.
    const void* address() const { return p_; }

private:
    void assign(T* p) {
        p_ = p;
        if (p) {
            ctl_ = static_cast<Ref*>(p)->weakControl();
            ++ctl_->weakCount;
        }
    }
    void copyFrom(const WeakPtr& o) {
        p_ = o.p_;
        ctl_ = o.ctl_;
        if (ctl_) ++ctl_->weakCount;
    }
    void drop() {
        if (ctl_) WeakControl::releaseHandle(ctl_);
        ctl_ = nullptr;
        p_ = nullptr;
    }
    T* p_ = nullptr;
    WeakControl* ctl_ = nullptr;
};

// Helper for the create() pattern: new T, init(args...), autorelease; null when init fails.
template <class T, class... Args>
T* createAutoreleased(Args&&... args) {
    T* obj = new T();
    if (obj->init(std::forward<Args>(args)...)) {
        obj->autorelease();
        return obj;
    }
    delete obj;
    return nullptr;
}

}  // namespace engine
