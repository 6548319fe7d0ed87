#pragma once

// Intrusive reference count for objects shared between layers on the loop
// thread. Not atomic: a counted object never leaves the thread that turns its
// loop. The creator holds the first reference (refs starts at 1); whoever
// keeps a pointer holds one more. Counting mistakes only log.

#include <cstdint>
#include <utility>

class ref_counted {
public:
    ref_counted() = default;
    ref_counted(const ref_counted&) = delete;
    ref_counted& operator=(const ref_counted&) = delete;
    virtual ~ref_counted();

    void add_ref();
    // True when this call destroyed the object.
    bool release();
    int32_t ref_count() const { return refs; }

protected:
    int32_t refs = 1;
};

// Holds one reference. `ref_ptr<T>::adopt(new T)` takes over the creator's
// reference; constructing from a raw pointer adds one.
template <class T>
class ref_ptr {
public:
    ref_ptr() = default;
    ref_ptr(T* p) : p_(p) { if (p_) p_->add_ref(); }
    ref_ptr(const ref_ptr& o) : p_(o.p_) { if (p_) p_->add_ref(); }
    ref_ptr(ref_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    ref_ptr(const ref_ptr<U>& o) : p_(o.get()) { if (p_) p_->add_ref(); }
    ~ref_ptr() { reset(); }

    static ref_ptr adopt(T* p)
    {
        ref_ptr r;
        r.p_ = p;
        return r;
    }

    ref_ptr& operator=(ref_ptr o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }

    void reset()
    {
        if (T* p = std::exchange(p_, nullptr))
            p->release();
    }
    // Gives up the held reference without releasing it.
    T* detach() { return std::exchange(p_, nullptr); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const ref_ptr& o) const { return p_ == o.p_; }

private:
    T* p_ = nullptr;
};
