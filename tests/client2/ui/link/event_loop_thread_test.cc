// The worker thread on a loop of its own: the link's failure reaches the
// GUI side as a notice, the named events become notices, and the stop flag
// ends it with the ui termination and its events gone.

#include "client2/ui/link/event_loop_thread.h"

#include "client2/ui/model/ui.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

struct notices {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, intptr_t>> got;

    void post(int kind, intptr_t arg)
    {
        std::lock_guard<std::mutex> g(m);
        got.emplace_back(kind, arg);
        cv.notify_all();
    }
    bool wait_for(int kind, intptr_t arg = 0)
    {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(10), [&] {
            for (auto& n : got) {
                if (n.first == kind && n.second == arg)
                    return true;
            }
            return false;
        });
    }
    // Waits until `done` (called with the lock held) holds.
    bool wait_until(const std::function<bool()>& done)
    {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(10), done);
    }
    size_t count_locked(int kind) const
    {
        return size_t(std::count_if(got.begin(), got.end(), [&](auto& n) { return n.first == kind; }));
    }
    size_t count(int kind)
    {
        std::lock_guard<std::mutex> g(m);
        return count_locked(kind);
    }
};

} // namespace

TEST(event_loop_thread, reports_the_link_and_the_named_events_until_stopped)
{
    temp_dir dir;
    notices n;
    evl loop;
    auto post = [&](int kind, intptr_t arg) { n.post(kind, arg); };
    win32_config cfg;
    std::string sock = dir.file("no-engine");
    cfg.ipc_pipe = std::u16string(sock.begin(), sock.end());
    cfg.pipe_timeout = 0;
    win32_state sta;
    the_ipc_peer link(post, loop);
    ui u(cfg, sta, link, loop);
    const std::string refresh = dir.file("Tarnell2.Refresh");
    const std::string shutdown = dir.file("Tarnell2.Shutdown");

    // Before the worker runs, nobody has made the events.
    EXPECT_NE(named_event::signal(refresh), 0);

    ui_init(u);
    event_loop_thread worker(u, link, cfg, refresh, shutdown, post, 0);
    worker.start();
    ASSERT_TRUE(n.wait_for(IPCM_init, 1));

    EXPECT_EQ(named_event::signal(refresh), 0);
    ASSERT_TRUE(n.wait_for(APPM_restore));
    EXPECT_EQ(named_event::signal(shutdown), 0);
    ASSERT_TRUE(n.wait_for(APPM_close));
    // A reset event is signalled afresh by the next signal only: once the
    // loop has answered a later signal of the other event, a refresh left
    // signalled would have been reported again.
    auto turn = [&] {
        const size_t closes = n.count(APPM_close);
        EXPECT_EQ(named_event::signal(shutdown), 0);
        return n.wait_until([&] { return n.count_locked(APPM_close) > closes; });
    };
    ASSERT_TRUE(turn());
    EXPECT_EQ(n.count(APPM_restore), 1u);
    EXPECT_EQ(named_event::signal(refresh), 0);
    ASSERT_TRUE(n.wait_until([&] { return n.count_locked(APPM_restore) == 2; }));
    ASSERT_TRUE(turn());
    EXPECT_EQ(n.count(APPM_restore), 2u);

    u.loop_stop = true;
    worker.join();
    EXPECT_FALSE(u.loop_running);
    EXPECT_FALSE(u.notif_timer.armed());
    EXPECT_NE(named_event::signal(refresh), 0);
    EXPECT_FALSE(temp_dir::exists(shutdown));
}

TEST(event_loop_thread, a_stop_during_the_delay_ends_it_at_once)
{
    notices n;
    evl loop;
    auto post = [&](int kind, intptr_t arg) { n.post(kind, arg); };
    win32_config cfg;
    win32_state sta;
    the_ipc_peer link(post, loop);
    ui u(cfg, sta, link, loop);
    event_loop_thread worker(u, link, cfg, "", "", post, 60000);
    worker.start();
    auto t0 = std::chrono::steady_clock::now();
    u.loop_stop = true;
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}
