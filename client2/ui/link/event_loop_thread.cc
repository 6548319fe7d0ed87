#include "client2/ui/link/event_loop_thread.h"

#include "client2/ui/web/browser_login_handoff.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_notify.h"
#include "client2/ui/settings/win32_config.h"
#include "common/log.h"
#include "platform/crash_log.h"

#include <chrono>

event_loop_thread::event_loop_thread(ui& u, the_ipc_peer& link, const win32_config& cfg, std::string refresh_path,
                                     std::string shutdown_path, post_fn post, uint32_t delay_ms)
    : evl_cb(u.loop()), u_(u), link_(link), cfg_(cfg), refresh_path_(std::move(refresh_path)),
      shutdown_path_(std::move(shutdown_path)), post_(std::move(post)), delay_ms_(delay_ms)
{
}

event_loop_thread::~event_loop_thread()
{
    if (thread_.joinable()) {
        u_.loop_stop = true;
        thread_.join();
    }
}

void event_loop_thread::start()
{
    thread_ = std::thread([this] { run(); });
}

void event_loop_thread::join()
{
    if (thread_.joinable())
        thread_.join();
}

void event_loop_thread::run()
{
    crash_hooks_install_thread();
    // The delay gives the window system its first turns; an exit meanwhile
    // cuts it short.
    for (uint32_t waited = 0; waited < delay_ms_ && !u_.loop_stop; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(50, delay_ms_ - waited)));
    if (u_.loop_stop) {
        u_.loop_running = false;
        return;
    }

    if (!loop().init()) {
        log_printf("sys: event loop failed to start\n");
        post_(IPCM_init, 1);
        u_.loop_running = false;
        return;
    }
    auto make = [this](named_event& ev, evl_obj& reg, const std::string& path) {
        if (path.empty())
            return;
        if (int err = ev.create(path)) {
            log_printf("sys: event %s not created, error %d\n", path.c_str(), err);
            return;
        }
        reg.handle = ev.fd();
        loop().obj_watch(reg);
    };
    make(refresh_, refresh_reg_, refresh_path_);
    make(shutdown_, shutdown_reg_, shutdown_path_);
    if (int err = reconnect_.create(false)) {
        log_printf("sys: reconnection event not created, error %d\n", err);
    } else {
        reconnect_reg_.handle = reconnect_.fd();
        loop().obj_watch(reconnect_reg_);
    }

    // The wait for the engine (up to three minutes with --auto-start) ends
    // when the program is told to end.
    ipc_clock clock = ipc_real_clock([this] { return u_.loop_stop.load(); });
    clock.waiting = [this] { post_(APPM_no_engine, 0); };
    ipc_init(link_, cfg_, clock);
    ui_notification_start(u_, post_);
    if (browser_logins)
        browser_logins->attach();
    while (!u_.loop_stop)
        loop().run_once(1000);
    // An orderly end: what the engine has written is the user's, chat
    // lines it keeps nowhere else among it.
    link_.read_rest();

    if (browser_logins)
        browser_logins->detach();
    ui_term(u_);
    link_.detach();
    for (evl_obj* reg : {&refresh_reg_, &shutdown_reg_, &reconnect_reg_}) {
        if (reg->registered())
            loop().obj_unwatch(*reg);
    }
    refresh_.close();
    shutdown_.close();
}

void event_loop_thread::reconnect()
{
    // Without its event (not made, or the loop gone) the renewal fails as
    // a connection that found no engine.
    if (!reconnect_.valid()) {
        post_(IPCM_init, 1);
        return;
    }
    reconnect_.set();
}

void event_loop_thread::on_signal(evl_obj& reg)
{
    if (&reg == &refresh_reg_) {
        log_printf("sys: Got evRefresh\n");
        refresh_.reset();
        post_(APPM_restore, 0);
    } else if (&reg == &reconnect_reg_) {
        reconnect_.reset();
        log_printf("sys: connecting to the engine again\n");
        ipc_clock clock = ipc_real_clock([this] { return u_.loop_stop.load(); });
        ipc_init(link_, cfg_, clock, reconnect_budget_ms);
    } else if (&reg == &shutdown_reg_) {
        log_printf("sys: Got evStop\n");
        shutdown_.reset();
        post_(APPM_close, 0);
    }
}
