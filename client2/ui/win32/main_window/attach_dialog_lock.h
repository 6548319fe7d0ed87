#pragma once

// The lock that is held while a window that can attach the client to an
// account is open: the browser login that the power button starts, the
// attach-to-account dialog, the Preferences window and the notification
// window's login. Every taker is on the GUI thread and the windows it
// guards are modal, so the lock is a re-entry counter: a take never waits,
// and the count tells whether another window holds it already. The
// engine's attach-needed event takes it only when nothing else does, so
// it never opens a second account window over one the user has open.
//
// Made on first use; GUI thread only.

#include <cstdint>

class attach_lock final {
public:
    // Takes a hold (the power button's browser login waits for nothing:
    // any other holder is a window further up this thread's stack).
    void lock() { ++count_; }
    // Takes a hold as lock() does; true when it is the only one, false when
    // the lock was held already (the caller releases its hold again).
    bool try_lock_first() { return ++count_ == 1; }
    // Gives a hold back; an unbalanced release asserts and changes nothing.
    void unlock();
    uint32_t count() const { return count_; }
    bool held() const { return count_ != 0; }

private:
    uint32_t count_ = 0;
};

attach_lock& attach_dialog_lock();

// Holds the lock for a scope.
class attach_lock_hold final {
public:
    attach_lock_hold() { attach_dialog_lock().lock(); }
    ~attach_lock_hold() { attach_dialog_lock().unlock(); }
    attach_lock_hold(const attach_lock_hold&) = delete;
    attach_lock_hold& operator=(const attach_lock_hold&) = delete;
};
