#pragma once

// The user interface's worker thread: it turns the event loop that carries
// the engine link, the server notification check and the two named events
// by which a second copy wakes the running one (refresh) and an outside
// program closes every running interface (shutdown).
//
// Its steps: the crash hooks for the thread; a delay (none in the program:
// the engine is reached while the start-up window shows; cut short by a
// stop); the loop's start; both events created and watched, and the event
// by which the GUI thread asks for the link again (reconnect); the engine
// link's connection (ipc_init posts a failure itself, and APPM_no_engine
// when its first attempt finds no engine and it goes on trying); the
// notification check's start; the browser logins' inbox watched; turns of
// at most a second until the `ui`'s stop flag; what the engine still
// writes read into the link's queue; the logins ended; the ui
// termination, which clears the running flag; the link's detach; the
// events closed.
//
// A loop that cannot start posts a link failure (result 1) and clears the
// running flag, so neither the start-up wait nor the exit's wait hangs.

#include "client2/ui/link/the_ipc_peer.h"
#include "events/evl.h"
#include "platform/named_event.h"
#include "platform/waitable_event.h"

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class browser_login_worker;
class ui;
class win32_config;

// Notices of the named events, beside the link's kinds (the_ipc_peer.h)
// and the notification check's (ui_notify.h).
enum : int {
    APPM_restore = 16, // a second copy asks for the window
    APPM_close = 17,   // the program is asked to end
    APPM_no_engine = 18, // the first attempt found no engine; the wait goes on
};

class event_loop_thread final : public evl_cb {
public:
    using post_fn = the_ipc_peer::post_fn;

    // The events' socket paths (empty: that event is not made).
    event_loop_thread(ui& u, the_ipc_peer& link, const win32_config& cfg, std::string refresh_path,
                      std::string shutdown_path, post_fn post, uint32_t delay_ms = 0);
    ~event_loop_thread() override;

    void start();
    // Any thread, once the link's death was told and the link reopened:
    // the worker connects to the engine again, waiting at most
    // reconnect_budget_ms for it. Its failure is posted as the start's is.
    void reconnect();
    static constexpr uint32_t reconnect_budget_ms = 3000;
    // Waits for the thread's end; the caller set the `ui`'s stop flag.
    void join();
    bool started() const { return thread_.joinable(); }

    void on_signal(evl_obj& reg) override;
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer&) override {}

    // The browser logins' worker side, when the program has one: set before
    // start(); attached once the loop runs, detached before it stops.
    browser_login_worker* browser_logins = nullptr;

private:
    void run();

    ui& u_;
    the_ipc_peer& link_;
    const win32_config& cfg_;
    std::string refresh_path_;
    std::string shutdown_path_;
    post_fn post_;
    uint32_t delay_ms_;
    named_event refresh_;
    named_event shutdown_;
    waitable_event reconnect_;
    evl_obj reconnect_reg_{this};
    evl_obj refresh_reg_{this};
    evl_obj shutdown_reg_{this};
    std::thread thread_;
};
