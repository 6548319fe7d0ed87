#include "events/evl.h"

#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "common/msec.h"
#include "platform/socket.h"
#include "platform/waitable_event.h"

// The assertion texts name the broken invariant the way the loop's
// maintainers know it.
#define EVL_CHECK(expr, text) ((expr) ? true : log_assert_failed(text, __FILE__, __LINE__))

evl& evl_default()
{
    // Truly process-wide: the program has one loop, turned by one thread.
    // Never destroyed, so that objects torn down at exit can still leave it.
    static evl* loop = new evl;
    return *loop;
}

evl_timer::~evl_timer()
{
    if (when && owner)
        owner->loop().timer_cancel(*this);
}

evl_sock::~evl_sock()
{
    if (registered_ && owner)
        owner->loop().sock_unwatch(*this);
}

evl_obj::~evl_obj()
{
    if (registered_ && owner)
        owner->loop().obj_unwatch(*this);
}

evl_cb::~evl_cb()
{
    // Records embedded in the owner have removed themselves by now; anything
    // left lives elsewhere and would call back into a destroyed object.
    EVL_CHECK(t_.empty(), "t.empty()");
    EVL_CHECK(p_.empty(), "p.empty()");
    EVL_CHECK(f_.empty(), "f.empty()");
    loop_->unwatch_all(*this);
}

evl::evl(evl_clock clock) : clock_(std::move(clock))
{
    if (!clock_.ms)
        clock_.ms = msec_now;
    if (!clock_.sec)
        clock_.sec = [] { return static_cast<int64_t>(time(nullptr)); };
}

evl::~evl()
{
    if (!ASSERT(watched_ == 0 && armed_ == 0))
        log_printf("evl: destroyed with %d registrations and %d timers\n", watched_, armed_);
    // Leave no timer pointing into the freed slots.
    if (slots_) {
        for (int i = 0; i < slot_count; ++i) {
            while (!slots_[i].empty()) {
                evl_timer* t = slots_[i].front();
                t->link_.unlink();
                t->owned_.unlink();
                t->when = 0;
            }
        }
    }
    ready_socks_.unlink_all();
    ready_objs_.unlink_all();
    done_objs_.unlink_all();
}

bool evl::init()
{
    if (!EVL_CHECK(touched_ == 0, "evl.touched == 0"))
        return true;
    if (poller_.open() != 0)
        return false;
    slots_ = std::make_unique<evl_hook<evl_timer>[]>(slot_count);
    refresh_clock();
    t_zero_ = now_ms() + 1;
    touched_ = 1;
    return true;
}

int64_t evl::clock_ms() const { return clock_.ms(); }

void evl::refresh_clock()
{
    now_ms64_ = clock_.ms();
    now_sec_ = clock_.sec();
}

uint32_t evl::poller_want(const evl_sock& reg) const
{
    uint32_t want = 0;
    if (reg.interest & EVL_read)
        want |= poll_readable;
    // Write readiness before the connect completed is the connect's outcome,
    // which EVL_error asks for too.
    if ((reg.interest & EVL_write) || ((reg.interest & EVL_error) && !reg.connected_))
        want |= poll_writable;
    return want;
}

int evl::apply(evl_sock& reg)
{
    uint32_t want = poller_want(reg);
    if (reg.in_poller_ && want == reg.applied_)
        return 0;
    void* tag = static_cast<evl_reg*>(&reg);
    int rc = reg.in_poller_ ? poller_.modify(reg.sock, tag, want) : poller_.add(reg.sock, tag, want);
    if (rc == 0) {
        reg.in_poller_ = true;
        reg.applied_ = want;
    }
    return rc;
}

int evl::sock_watch(evl_sock& reg)
{
    if (!ASSERT(touched_ != 0) || !ASSERT(reg.owner))
        return EINVAL;
    int rc = apply(reg);
    if (rc != 0) {
        log_printf("evl: watch socket %d failed, %s\n", reg.sock, strerror(rc));
        return rc;
    }
    if (!reg.registered_) {
        reg.registered_ = true;
        reg.owner->f_.push_back(reg.owned_);
        ++watched_;
    }
    return 0;
}

void evl::sock_unwatch(evl_sock& reg)
{
    if (!reg.registered_)
        return;
    if (reg.in_poller_)
        poller_.remove(reg.sock);
    reg.in_poller_ = false;
    reg.registered_ = false;
    reg.raw = 0;
    reg.ready_.unlink();
    EVL_CHECK(reg.owned_.linked(), "rc == 1");
    reg.owned_.unlink();
    --watched_;
    ++touched_;
}

void evl::obj_watch(evl_obj& reg)
{
    if (!EVL_CHECK(reg.owner, "ev->cb") || reg.registered_)
        return;
    if (!EVL_CHECK(touched_ != 0, "evl.touched != 0"))
        return;
    int rc = poller_.add(reg.handle, static_cast<evl_reg*>(&reg), poll_readable);
    if (rc != 0) {
        log_printf("evl: watch handle %d failed, %s\n", reg.handle, strerror(rc));
        return;
    }
    reg.registered_ = true;
    reg.owner->p_.push_back(reg.owned_);
    ++watched_;
}

void evl::obj_unwatch(evl_obj& reg)
{
    if (!reg.registered_)
        return;
    poller_.remove(reg.handle);
    reg.registered_ = false;
    reg.raw = 0;
    reg.ready_.unlink();
    EVL_CHECK(reg.owned_.linked(), "rc == 1");
    reg.owned_.unlink();
    --watched_;
    ++touched_;
}

void evl::unwatch_all(evl_cb& cb)
{
    while (!cb.f_.empty())
        sock_unwatch(*cb.f_.front());
    while (!cb.p_.empty())
        obj_unwatch(*cb.p_.front());
    while (!cb.t_.empty())
        timer_cancel(*cb.t_.front());
}

uint32_t evl::translate(evl_sock& reg, uint32_t raw)
{
    uint32_t ev = 0;
    bool trouble = raw & (poll_error | poll_hangup);
    if (!reg.connected_ && (reg.interest & (EVL_write | EVL_error)) && ((raw & poll_writable) || trouble)) {
        // The connect's outcome. A failed connect reports only that, as
        // Winsock's connect event does. While the poller flags the error,
        // the socket keeps it for its owner to read and say why; reading it
        // here would clear it.
        if ((raw & poll_error) || sk_error(reg.sock) != 0)
            return EVL_error;
        if (raw & poll_writable) {
            reg.connected_ = true;
            ev |= EVL_write;
        }
    } else if (raw & poll_writable) {
        reg.connected_ = true;
        ev |= EVL_write;
    }
    if ((raw & poll_readable) || trouble)
        ev |= EVL_read;
    return ev;
}

void evl::run_once(uint32_t max_wait)
{
    if (!ASSERT(touched_ != 0))
        return;
    refresh_clock();
    uint32_t wait = next_wait(now_ms(), max_wait);
    int n = poller_.wait(wait, events_, max_events);
    for (int i = 0; i < n; ++i) {
        auto* r = static_cast<evl_reg*>(events_[i].tag);
        r->raw |= events_[i].flags;
        if (r->is_sock) {
            auto* s = static_cast<evl_sock*>(r);
            if (!s->ready_.linked())
                ready_socks_.push_back(s->ready_);
        } else {
            auto* o = static_cast<evl_obj*>(r);
            if (!o->ready_.linked())
                ready_objs_.push_back(o->ready_);
        }
    }

    // Any callback may remove registrations; `touched` tells us, and the
    // dispatch then starts over from the first record. Sockets leave the
    // ready list as they are handled, so a restart reports them only once;
    // handles are tested again and one that stays signalled is reported again.
    // The lists are members, so a nested turn inside a callback simply takes
    // over what is left.
restart:
    refresh_clock();
    uint32_t seen = touched_;
    while (!ready_socks_.empty()) {
        evl_sock* s = ready_socks_.front();
        s->ready_.unlink();
        uint32_t raw = s->raw;
        s->raw = 0;
        uint32_t masked = translate(*s, raw) & s->interest;
        if (masked) {
            apply(*s); // after a completed connect, stop asking for write readiness
            s->owner->on_event(*s, masked);
            if (touched_ != seen)
                goto restart;
        } else if (raw & (poll_error | poll_hangup)) {
            // Nothing the owner asked for, yet the kernel reports error and
            // hang-up whatever the interest: stop watching at the kernel until
            // the owner applies its interest again, or every turn would spin.
            poller_.remove(s->sock);
            s->in_poller_ = false;
        } else {
            apply(*s);
        }
    }
    ready_objs_.splice_front(done_objs_);
    while (!ready_objs_.empty()) {
        evl_obj* o = ready_objs_.front();
        done_objs_.push_back(o->ready_);
        if (fd_is_readable(o->handle)) {
            o->owner->on_signal(*o);
            if (touched_ != seen) {
                ready_objs_.splice_front(done_objs_);
                goto restart;
            }
        }
    }
    done_objs_.unlink_all();

    refresh_clock();
    run_timers();

    // A caller may ask again from inside its call (its flush made more
    // work); it is then called again in the same round.
    while (!turn_end_.empty()) {
        evl_turn_end* r = turn_end_.front();
        r->link_.unlink();
        r->owner->on_turn_end(*r);
    }
}

void evl::at_turn_end(evl_turn_end& r)
{
    if (!r.link_.linked())
        turn_end_.push_back(r.link_);
}

bool evl_init() { return evl_default().init(); }
void evl_run_once(uint32_t max_wait) { evl_default().run_once(max_wait); }
uint32_t evl_now_ms() { return evl_default().now_ms(); }
int64_t evl_now_sec() { return evl_default().now_sec(); }

int evl_sock_watch(evl_sock& reg)
{
    if (!ASSERT(reg.owner))
        return EINVAL;
    return reg.owner->loop().sock_watch(reg);
}

void evl_sock_unwatch(evl_sock& reg)
{
    if (reg.owner)
        reg.owner->loop().sock_unwatch(reg);
}

void evl_obj_watch(evl_obj& reg)
{
    if (!EVL_CHECK(reg.owner, "ev->cb"))
        return;
    reg.owner->loop().obj_watch(reg);
}

void evl_obj_unwatch(evl_obj& reg)
{
    if (reg.owner)
        reg.owner->loop().obj_unwatch(reg);
}

void evl_cb_unwatch_all(evl_cb& cb) { cb.loop().unwatch_all(cb); }

void evl_timer_set(evl_timer& t)
{
    if (!ASSERT(t.owner))
        return;
    t.owner->loop().timer_set(t);
}

void evl_timer_cancel(evl_timer& t)
{
    if (t.owner)
        t.owner->loop().timer_cancel(t);
}
