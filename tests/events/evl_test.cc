#include "events/evl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "evl_test_util.h"
#include "platform/socket.h"
#include "platform/waitable_event.h"
#include "support/log_capture.h"

namespace {

// Turns the loop until `done` holds; fails after five seconds of real time.
template <class F>
bool turn_until(evl& loop, F done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        loop.run_once(50);
    }
    return true;
}

struct socket_pair {
    int fd[2] = {-1, -1};
    socket_pair() { EXPECT_EQ(sk_pair(fd), 0); }
    ~socket_pair()
    {
        sk_close(fd[0]);
        sk_close(fd[1]);
    }
    void send_to_0(const char* s)
    {
        int err;
        EXPECT_EQ(sk_send(fd[1], s, strlen(s), err), static_cast<ssize_t>(strlen(s)));
    }
};

// A port on 127.0.0.1 that nobody listens on.
uint16_t closed_port()
{
    int fd;
    EXPECT_EQ(sk_tcp_create(fd), 0);
    EXPECT_EQ(sk_bind(fd, ip4_loopback, 0), 0);
    uint32_t ip;
    uint16_t port;
    EXPECT_EQ(sk_getsockname(fd, ip, port), 0);
    sk_close(fd);
    return port;
}

} // namespace

TEST(evl, connect_outcome_is_write_or_error_and_nothing_else)
{
    int lfd;
    ASSERT_EQ(sk_tcp_create(lfd), 0);
    ASSERT_EQ(sk_bind(lfd, ip4_loopback, 0), 0);
    ASSERT_EQ(sk_listen(lfd, 4), 0);
    uint32_t ip;
    uint16_t open_port;
    ASSERT_EQ(sk_getsockname(lfd, ip, open_port), 0);

    struct row {
        const char* what;
        uint16_t port;
        uint32_t first;
    };
    const row rows[] = {
        {"a connect that completes", open_port, EVL_write},
        {"a refused connect", closed_port(), EVL_error},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        evl loop;
        ASSERT_TRUE(loop.init());
        probe p(loop);
        int fd;
        ASSERT_EQ(sk_tcp_create(fd), 0);
        ASSERT_EQ(sk_connect(fd, ip4_loopback, r.port), 0);
        evl_sock s(&p, fd);
        s.interest = EVL_read | EVL_write | EVL_error;
        std::vector<uint32_t> seen;
        p.event_fn = [&](evl_sock&, uint32_t e) {
            seen.push_back(e);
            // What a TCP leaf does: stop watching after a failure, keep only
            // reading after the connect.
            if (e & EVL_error)
                loop.sock_unwatch(s);
            else {
                s.interest = EVL_read;
                loop.sock_watch(s);
            }
        };
        ASSERT_EQ(loop.sock_watch(s), 0);
        ASSERT_TRUE(turn_until(loop, [&] { return !seen.empty(); }));
        for (int i = 0; i < 5; ++i)
            loop.run_once(0);
        EXPECT_EQ(seen, std::vector<uint32_t>{r.first});
        loop.sock_unwatch(s);
        sk_close(fd);
    }
    sk_close(lfd);
}

TEST(evl, data_and_the_peers_close_are_reads)
{
    evl loop;
    ASSERT_TRUE(loop.init());
    probe p(loop);
    socket_pair sp;
    evl_sock s(&p, sp.fd[0]);
    s.interest = EVL_read;
    std::string got;
    bool eof = false;
    p.event_fn = [&](evl_sock& r, uint32_t e) {
        EXPECT_EQ(e, EVL_read);
        char buf[64];
        int err;
        ssize_t n = sk_recv(r.sock, buf, sizeof buf, err);
        if (n > 0)
            got.append(buf, n);
        if (n == 0) {
            eof = true;
            loop.sock_unwatch(r); // a socket at its end stays readable
        }
    };
    ASSERT_EQ(loop.sock_watch(s), 0);
    sp.send_to_0("hello");
    ASSERT_TRUE(turn_until(loop, [&] { return got == "hello"; }));
    sk_close(sp.fd[1]);
    sp.fd[1] = -1;
    ASSERT_TRUE(turn_until(loop, [&] { return eof; }));
}

// A timer armed with interval 0 inside a socket callback runs in the timer run
// that ends the same turn.
TEST(evl, interval_zero_timer_from_a_socket_callback_fires_in_that_turn)
{
    fake_time clock;
    evl loop(clock.clock());
    ASSERT_TRUE(loop.init());
    probe p(loop);
    socket_pair sp;
    evl_sock s(&p, sp.fd[0]);
    s.interest = EVL_read;
    evl_timer t(&p, 0);
    int turn = 0, fired_in = -1;
    p.event_fn = [&](evl_sock& r, uint32_t) {
        char buf[16];
        int err;
        sk_recv(r.sock, buf, sizeof buf, err);
        loop.timer_set(t);
    };
    p.timer_fn = [&](evl_timer& x) {
        fired_in = turn;
        loop.timer_cancel(x);
    };
    ASSERT_EQ(loop.sock_watch(s), 0);
    loop.run_once(0);
    clock.ms += 1; // time passes between turns
    sp.send_to_0("x");
    turn = 1;
    loop.run_once(0);
    EXPECT_EQ(fired_in, 1);
}

// Work gathered during a turn is handed back once, after the turn's sockets
// and timers: asked twice it runs once, asked again from inside its call it
// runs again before the turn ends, and a record that goes is withdrawn.
TEST(evl, turn_end_runs_once_after_the_turns_callbacks)
{
    fake_time clock;
    evl loop(clock.clock());
    ASSERT_TRUE(loop.init());
    probe p(loop);
    socket_pair sp;
    evl_sock s(&p, sp.fd[0]);
    s.interest = EVL_read;
    evl_turn_end flush(&p);
    std::vector<std::string> seen;
    p.event_fn = [&](evl_sock& r, uint32_t) {
        char buf[16];
        int err;
        sk_recv(r.sock, buf, sizeof buf, err);
        seen.push_back("read");
        loop.at_turn_end(flush);
        loop.at_turn_end(flush);
    };
    int again = 1;
    p.turn_end_fn = [&](evl_turn_end&) {
        seen.push_back("flush");
        if (again-- > 0)
            loop.at_turn_end(flush);
    };
    ASSERT_EQ(loop.sock_watch(s), 0);
    sp.send_to_0("x");
    loop.run_once(0);
    EXPECT_EQ(seen, (std::vector<std::string>{"read", "flush", "flush"}));

    seen.clear();
    {
        evl_turn_end gone(&p);
        loop.at_turn_end(gone);
    }
    loop.run_once(0);
    EXPECT_TRUE(seen.empty());
}

// Removing a registration inside a callback restarts the dispatch: sockets
// handled already are not reported again, a handle that stays signalled is.
TEST(evl, a_removal_restarts_the_dispatch)
{
    evl loop;
    ASSERT_TRUE(loop.init());
    probe p(loop);
    socket_pair a, b, x;
    evl_sock sa(&p, a.fd[0]), sb(&p, b.fd[0]), sx(&p, x.fd[0]);
    for (evl_sock* s : {&sa, &sb, &sx}) {
        s->interest = EVL_read;
        ASSERT_EQ(loop.sock_watch(*s), 0);
    }
    waitable_event ev;
    ASSERT_EQ(ev.create(true), 0);
    evl_obj h(&p, ev.fd());
    loop.obj_watch(h);

    int na = 0, nb = 0, nh = 0;
    p.event_fn = [&](evl_sock& s, uint32_t) {
        if (&s == &sa && ++na == 1)
            loop.sock_unwatch(sx);
        if (&s == &sb)
            ++nb;
    };
    p.signal_fn = [&](evl_obj&) {
        if (++nh == 1)
            loop.sock_watch(sx), loop.sock_unwatch(sx);
    };
    a.send_to_0("a");
    b.send_to_0("b");
    uint32_t touched = loop.touched();
    loop.run_once(0);
    EXPECT_EQ(na, 1);
    EXPECT_EQ(nb, 1);
    EXPECT_EQ(nh, 2) << "the restart tests the signalled handle again";
    EXPECT_EQ(loop.touched(), touched + 2);

    // Nothing happens for records that are not registered.
    loop.sock_unwatch(sx);
    loop.obj_unwatch(h);
    loop.obj_unwatch(h);
    EXPECT_EQ(loop.touched(), touched + 3);
}

// A worker reports through a manual-reset event: the loop hears of it until
// the owner resets it.
TEST(evl, worker_signals_a_waitable_event)
{
    evl loop;
    ASSERT_TRUE(loop.init());
    probe p(loop);
    waitable_event ev;
    ASSERT_EQ(ev.create(false), 0);
    evl_obj h(&p, ev.fd());
    loop.obj_watch(h);
    int signals = 0;
    p.signal_fn = [&](evl_obj& o) {
        EXPECT_EQ(&o, &h);
        ++signals;
    };
    int result = 0;
    std::thread worker([&] {
        result = 42;
        ev.set(); // the last act
    });
    bool heard = turn_until(loop, [&] { return signals > 0; });
    worker.join();
    ASSERT_TRUE(heard);
    EXPECT_EQ(result, 42);
    loop.run_once(0);
    EXPECT_EQ(signals, 2) << "still signalled until reset";
    ev.reset();
    loop.run_once(0);
    EXPECT_EQ(signals, 2);
}

// Owners may simply go away: their records leave the loop with them. A record
// that outlives its owner is a bug the loop reports.
TEST(evl, registrations_end_with_their_owner)
{
    log_capture cap;
    fake_time clock;
    evl loop(clock.clock());
    ASSERT_TRUE(loop.init());
    socket_pair sp;
    waitable_event ev;
    ASSERT_EQ(ev.create(true), 0);
    {
        struct owner : probe {
            explicit owner(evl& l, int fd, int h) : probe(l), s(this, fd), o(this, h), t(this, 5) {}
            evl_sock s;
            evl_obj o;
            evl_timer t;
        } w(loop, sp.fd[0], ev.fd());
        w.s.interest = EVL_read;
        ASSERT_EQ(evl_sock_watch(w.s), 0);
        evl_obj_watch(w.o);
        evl_timer_set(w.t); // the free functions reach the owner's loop
        EXPECT_TRUE(w.t.armed());
    }
    sp.send_to_0("x");
    clock.ms += 10;
    loop.run_once(0);
    EXPECT_EQ(cap.text(), "");

    auto* lost = new probe(loop);
    auto* t = new evl_timer(lost, 10);
    loop.timer_set(*t);
    delete lost;
    EXPECT_TRUE(cap.contains("assert t.empty()"));
    EXPECT_FALSE(t->armed());
    t->owner = nullptr;
    delete t;

    evl_obj orphan(nullptr, ev.fd());
    evl_obj_watch(orphan);
    EXPECT_TRUE(cap.contains("assert ev->cb"));
    EXPECT_TRUE(loop.init());
    EXPECT_TRUE(cap.contains("assert evl.touched == 0"));
}

// The free functions of the process-wide loop, as the program uses them.
TEST(evl, the_process_wide_loop)
{
    ASSERT_TRUE(evl_init());
    probe p(evl_default());
    evl_timer t(&p, 1);
    int fired = 0;
    p.timer_fn = [&](evl_timer& x) {
        ++fired;
        evl_timer_cancel(x);
    };
    evl_timer_set(t);
    uint32_t start = evl_now_ms();
    for (int i = 0; i < 100 && !fired; ++i)
        evl_run_once(100);
    EXPECT_EQ(fired, 1);
    EXPECT_GE(evl_now_ms() - start, 1u);
    EXPECT_GT(evl_now_sec(), 1600000000);
}
