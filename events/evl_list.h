#pragma once

// Intrusive circular doubly linked list used by the event loop. A hook sits
// inside a record and points at itself while the record is in no list, so
// unlinking is constant time and safe to repeat. A list head is a hook without
// an item. Records move between lists (a wheel slot, a turn's temporary list)
// without allocation, which keeps arming and cancelling a timer constant time.

template <class T>
struct evl_hook {
    evl_hook* next = this;
    evl_hook* prev = this;
    T* item = nullptr;

    evl_hook() = default;
    explicit evl_hook(T* owner) : item(owner) {}
    evl_hook(const evl_hook&) = delete;
    evl_hook& operator=(const evl_hook&) = delete;
    ~evl_hook() { unlink(); }

    bool linked() const { return next != this; }
    bool empty() const { return next == this; }

    void unlink()
    {
        next->prev = prev;
        prev->next = next;
        next = prev = this;
    }

    void push_front(evl_hook& h)
    {
        h.unlink();
        h.next = next;
        h.prev = this;
        next->prev = &h;
        next = &h;
    }

    void push_back(evl_hook& h)
    {
        h.unlink();
        h.prev = prev;
        h.next = this;
        prev->next = &h;
        prev = &h;
    }

    T* front() const { return next->item; }

    // Moves every element of `from` to the back of this list, in order.
    void splice_back(evl_hook& from)
    {
        if (from.empty())
            return;
        evl_hook* first = from.next;
        evl_hook* last = from.prev;
        from.next = from.prev = &from;
        first->prev = prev;
        last->next = this;
        prev->next = first;
        prev = last;
    }

    // Moves every element of `from` to the front of this list, in order.
    void splice_front(evl_hook& from)
    {
        if (from.empty())
            return;
        evl_hook* first = from.next;
        evl_hook* last = from.prev;
        from.next = from.prev = &from;
        last->next = next;
        first->prev = this;
        next->prev = last;
        next = first;
    }

    void unlink_all()
    {
        while (!empty())
            next->unlink();
    }
};
