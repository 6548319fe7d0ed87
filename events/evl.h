#pragma once

// The single-threaded event loop. One thread turns it; every reaction to a
// socket, a waitable handle or a timer runs on that thread as a call on an
// `evl_cb`, the callback interface that users derive from. The loop has no
// thread of its own: the program calls `evl_run_once` again and again with its
// longest wait.
//
// Records (`evl_timer`, `evl_sock`, `evl_obj`) live inside their owners; the
// loop only links to them. A record removes itself from the loop when it is
// destroyed, so an owner may simply let its records go with it. Callbacks may
// watch, unwatch, arm and cancel anything, their own records or others', and
// may destroy their own owner.
//
// Loop objects versus the free functions: the program has one loop per process
// and most code reaches it through the `evl_*` free functions, as the rest of
// the system expects. Those functions work on the loop of the record's owner,
// and every `evl_cb` is bound to a loop at construction (the process-wide
// `evl_default()` unless given another). A test or a second thread can build
// its own `evl` with its own clock and pass it to the objects it makes; only
// `evl_init`, `evl_run_once`, `evl_now_ms` and `evl_now_sec` name the default
// loop directly.
//
// Worker threads never touch loop objects. They leave their result under a
// lock and signal a `waitable_event` (platform/waitable_event.h) whose
// descriptor the loop watches as an `evl_obj`.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

#include "events/evl_list.h"
#include "platform/poller.h"

enum : uint32_t {
    EVL_read = 1,  // readable, a connection to accept, the peer closed, or an error to read
    EVL_write = 2, // the connect completed, or a write that was cut short can go on
    EVL_error = 4, // the connect failed
};

class evl;
class evl_cb;

// The process-wide loop. Created on first use, initialised by `evl_init`.
evl& evl_default();

// A timer, embedded in its owner. Timers repeat: the loop re-arms a timer with
// its `interval` just before it calls `on_timer`, so a one-shot user cancels
// it (or re-arms it with another interval) in its callback.
class evl_timer {
public:
    explicit evl_timer(evl_cb* owner, uint32_t interval = 0) : interval(interval), owner(owner) {}
    ~evl_timer();
    evl_timer(const evl_timer&) = delete;
    evl_timer& operator=(const evl_timer&) = delete;

    bool armed() const { return when != 0; }

    uint32_t interval;
    evl_cb* owner;
    // Expiry on the loop's 32-bit millisecond clock; 0 while not armed.
    uint32_t when = 0;

private:
    friend class evl;
    friend class evl_cb;
    evl_hook<evl_timer> link_{this};  // wheel slot, or the temporary list of a timer run
    evl_hook<evl_timer> owned_{this}; // the owner's armed timers
};

// What the poller's tag points at: tells sockets from handles.
struct evl_reg {
    explicit evl_reg(bool sock) : is_sock(sock) {}
    const bool is_sock;
    uint32_t raw = 0; // poller readiness of this turn, not yet dispatched
};

// A watched socket, embedded in its owner. The owner changes `interest` and
// calls `evl_sock_watch` again to apply it. Events are reported as Winsock's
// event selection does: the first write readiness of a socket that watches
// write or error counts as its connect completing (EVL_write), or failing
// (EVL_error, when the socket holds an error); after that, readable data, a
// peer's close and an error all report EVL_read, and write readiness reports
// EVL_write. Readiness is level-triggered: a socket that stays readable is
// reported at every turn, so an owner stops watching a socket it has read to
// its end.
class evl_sock : private evl_reg {
public:
    explicit evl_sock(evl_cb* owner, int sock = -1) : evl_reg(true), sock(sock), owner(owner) {}
    ~evl_sock();
    evl_sock(const evl_sock&) = delete;
    evl_sock& operator=(const evl_sock&) = delete;

    bool registered() const { return registered_; }

    int sock;
    uint32_t interest = 0;
    evl_cb* owner;

private:
    friend class evl;
    friend class evl_cb;
    bool registered_ = false;
    bool in_poller_ = false;
    bool connected_ = false; // write readiness seen once: later errors are reads
    uint32_t applied_ = 0;   // poller interest last applied
    evl_hook<evl_sock> owned_{this};
    evl_hook<evl_sock> ready_{this};
};

// A watched waitable handle, embedded in its owner: any descriptor whose
// readability means "signalled" (normally a `waitable_event`). The loop tests
// it without waiting and calls `on_signal` while it is signalled; it is the
// owner's business to reset it.
class evl_obj : private evl_reg {
public:
    explicit evl_obj(evl_cb* owner, int handle = -1) : evl_reg(false), owner(owner), handle(handle) {}
    ~evl_obj();
    evl_obj(const evl_obj&) = delete;
    evl_obj& operator=(const evl_obj&) = delete;

    bool registered() const { return registered_; }

    evl_cb* owner; // must be set before the record is watched
    int handle;

private:
    friend class evl;
    friend class evl_cb;
    bool registered_ = false;
    evl_hook<evl_obj> owned_{this};
    evl_hook<evl_obj> ready_{this};
};

// A request to be called once at the end of the current turn, after the
// sockets, handles and timers of the turn were handled: how a user gathers
// the work of one wake-up (sends to batch into one system call) and lets it
// go before the loop sleeps. Embedded in its owner; asking again before the
// turn ends changes nothing; destroying it withdraws it.
class evl_turn_end {
public:
    explicit evl_turn_end(evl_cb* owner) : owner(owner) {}
    evl_turn_end(const evl_turn_end&) = delete;
    evl_turn_end& operator=(const evl_turn_end&) = delete;

    bool pending() const { return link_.linked(); }

    evl_cb* owner;

private:
    friend class evl;
    evl_hook<evl_turn_end> link_{this};
};

// The callback interface of everything the loop drives. Bound to one loop for
// life; all calls come on that loop's thread.
class evl_cb {
public:
    explicit evl_cb(evl& loop = evl_default()) : loop_(&loop) {}
    evl_cb(const evl_cb&) = delete;
    evl_cb& operator=(const evl_cb&) = delete;
    // Removes whatever is still registered; a record that outlives its owner
    // would call a dead object, so records found here are reported.
    virtual ~evl_cb();

    virtual void on_signal(evl_obj& reg) {}
    virtual void on_event(evl_sock& reg, uint32_t events) = 0;
    virtual void on_timer(evl_timer& timer) = 0;
    // The turn in which `at_turn_end` was asked for has done its work.
    virtual void on_turn_end(evl_turn_end& reg) {}

    evl& loop() const { return *loop_; }

private:
    friend class evl;
    evl* loop_;
    evl_hook<evl_timer> t_; // armed timers
    evl_hook<evl_sock> f_;  // watched sockets
    evl_hook<evl_obj> p_;   // watched handles
};

// Where the loop reads the time; tests replace both to step time by hand.
struct evl_clock {
    std::function<int64_t()> ms;  // monotonic milliseconds (default msec_now)
    std::function<int64_t()> sec; // calendar seconds (default time())
};

class evl {
public:
    explicit evl(evl_clock clock = {});
    ~evl();
    evl(const evl&) = delete;
    evl& operator=(const evl&) = delete;

    // Once per loop; false when the poller cannot be made.
    bool init();
    bool initialised() const { return touched_ != 0; }

    // One turn: wait at most max_wait ms for sockets, handles and the next
    // timer, then run their callbacks and the due timers. May be called from
    // inside a callback (a nested turn).
    void run_once(uint32_t max_wait);

    // 0, or the errno of the poller.
    int sock_watch(evl_sock& reg);
    void sock_unwatch(evl_sock& reg);
    void obj_watch(evl_obj& reg);
    void obj_unwatch(evl_obj& reg);
    void unwatch_all(evl_cb& cb);

    // Arms `t` to expire `interval` ms from now, but never further than
    // timer_max_distance ms past the wheel's position: the wrapping clock
    // would take a later expiry for the past. Re-arming an armed timer moves
    // it.
    void timer_set(evl_timer& t);
    void timer_cancel(evl_timer& t);
    static constexpr uint32_t timer_max_distance = 0x7FFFFFFF;
    // Calls the owner's `on_turn_end` once when this turn has run its
    // callbacks and timers (when asked outside a turn: at the end of the
    // next one).
    void at_turn_end(evl_turn_end& r);

    // The clock cached at each wake-up; the rest of the program reads these
    // instead of the clock.
    uint32_t now_ms() const { return static_cast<uint32_t>(now_ms64_); }
    int64_t now_ms64() const { return now_ms64_; }
    int64_t now_sec() const { return now_sec_; }
    // A fresh reading of this loop's millisecond clock, for code that must
    // measure time inside one callback. Does not touch the cache.
    int64_t clock_ms() const;

    // How long a turn that starts at `now` may sleep: up to the next occupied
    // millisecond slot, the caller's limit or the next rotation of the finest
    // wheel level, woken 12 ms early.
    uint32_t next_wait(uint32_t now, uint32_t max_wait) const;

    uint32_t touched() const { return touched_; }
    uint32_t t_zero() const { return t_zero_; }

private:
    friend class evl_cb;
    static constexpr int levels = 5;
    static constexpr int max_events = 256;
    static constexpr int slot_count = 4096 + 4 + 4 + 256 + 256;

    void refresh_clock();
    void place(evl_timer& t);
    void run_timers();
    uint32_t translate(evl_sock& reg, uint32_t raw);
    uint32_t poller_want(const evl_sock& reg) const;
    int apply(evl_sock& reg);

    evl_clock clock_;
    poller poller_;
    uint32_t touched_ = 0;
    uint32_t t_zero_ = 0;
    int64_t now_ms64_ = 0;
    int64_t now_sec_ = 0;
    int watched_ = 0;
    int armed_ = 0;
    std::unique_ptr<evl_hook<evl_timer>[]> slots_; // all levels in one block
    evl_hook<evl_sock> ready_socks_;
    evl_hook<evl_obj> ready_objs_;
    evl_hook<evl_obj> done_objs_; // tested in this turn; tested again on a restart
    evl_hook<evl_turn_end> turn_end_;
    poll_event events_[max_events];
};

// The process-wide loop.
bool evl_init();
void evl_run_once(uint32_t max_wait);
uint32_t evl_now_ms();
int64_t evl_now_sec();

// These act on the loop of the record's owner.
int evl_sock_watch(evl_sock& reg);
void evl_sock_unwatch(evl_sock& reg);
void evl_obj_watch(evl_obj& reg);
void evl_obj_unwatch(evl_obj& reg);
void evl_cb_unwatch_all(evl_cb& cb);
void evl_timer_set(evl_timer& t);
void evl_timer_cancel(evl_timer& t);
