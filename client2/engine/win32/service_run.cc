/*
 * Dispatches the command-line switch and, for a service start, drives the process object from init
 * to cleanup while a control handler on another thread may ask it to stop. The two sides meet in
 * one service_context on the stack of service_run, published through g_ctx: the handler changes
 * its state and sets its wake event, and service_main reads the state again before each poll.
 * Where both locks are needed, g_ctx_mu is taken first and the context's mu second.
 */
#include "client2/engine/win32/service_run.h"

#include <cstring>
#include <mutex>

#include "client2/engine/win32/config_dir.h"
#include "client2/engine/win32/power_mon.h"
#include "client2/engine/win32/service_install.h"
#include "common/log.h"
#include "events/evl.h"
#include "platform/service_notify.h"
#include "platform/signal_thread.h"
#include "platform/waitable_event.h"

namespace {

// The running service's shared record: the handler (signal thread) writes
// the state, the main thread reads it once per turn.
class service_context : public evl_cb {
public:
    explicit service_context(service& s, power_cb& p) : svc(s), power(p) { wake.create(false); }
    ~service_context() override
    {
        // The registration is a member, so the loop must let go of it before the object is
        // destroyed.
        if (wake_reg.registered())
            loop().obj_unwatch(wake_reg);
    }

    uint32_t current()
    {
        std::lock_guard<std::mutex> lock(mu);
        return state;
    }
    // Sets the state and reports it; false when the report failed.
    bool set(uint32_t s)
    {
        std::lock_guard<std::mutex> lock(mu);
        state = s;
        return report_locked();
    }
    // The caller holds mu, so reports leave in the order in which the state changed.
    // SERVICE_STOPPED has no case of its own and keeps the initial text.
    bool report_locked()
    {
        const char* text = "STATUS=stopped";
        switch (state) {
        case SERVICE_START_PENDING:
            text = "STATUS=starting";
            break;
        case SERVICE_RUNNING:
            text = "READY=1\nSTATUS=running";
            break;
        case SERVICE_STOP_PENDING:
            text = "STOPPING=1\nSTATUS=stopping";
            break;
        }
        int err = service_notify(text);
        if (err != 0)
            log_printf("svc: cannot report to the service manager: %s\n", strerror(err));
        return err == 0;
    }

    // Clears the event so that a later wait can block again. The stop itself is noticed by
    // service_main, which reads the state before its next poll.
    void on_signal(evl_obj&) override { wake.reset(); }
    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer&) override {}

    service& svc;
    power_cb& power;
    std::mutex mu;
    uint32_t state = SERVICE_START_PENDING;
    // Kept apart from state because service_main sets START_PENDING after the handler is
    // installed: a stop that came earlier loses its state there, but not this flag.
    bool stop_requested = false;
    // Ends the loop's wait when a stop arrives.
    waitable_event wake;
    evl_obj wake_reg{this};
};

// The context of the running -s; set while service_main runs.
std::mutex g_ctx_mu;
// Users hold g_ctx_mu for as long as they use the pointer, so service_run cannot clear it and
// destroy the context under them.
service_context* g_ctx = nullptr;

void on_stop_signal(int, void*)
{
    service_ctrl_handler(SERVICE_CONTROL_STOP);
}

void service_main(service_context& ctx)
{
    log_printf("svc: entering START_PENDING mode ..\n");
    if (!ctx.set(SERVICE_START_PENDING))
        return;
    if (!ctx.svc.init(true)) {
        ctx.set(SERVICE_STOPPED);
        return;
    }
    bool last = true;
    bool running = false;
    {
        // The test and the change to RUNNING share one lock. With a gap between them, a stop could
        // set the state to 3 and have it overwritten with 4, and the loop would run on.
        std::lock_guard<std::mutex> lock(ctx.mu);
        if (!ctx.stop_requested) {
            log_printf("svc: entering RUNNING mode ..\n");
            ctx.state = SERVICE_RUNNING;
            // A failed report leaves running false: the loop is skipped, but the started engine
            // still goes through cleanup.
            running = ctx.report_locked();
        } else {
            log_printf("svc: stop requested during the start\n");
        }
    }
    if (running) {
        log_printf("svc: entered RUNNING mode\n");
        // The loop is the engine's: it exists once the engine runs.
        if (ctx.loop().initialised()) {
            ctx.wake_reg.handle = ctx.wake.fd();
            ctx.loop().obj_watch(ctx.wake_reg);
            // win32_app::init registers for power events only in the foreground, so a service is
            // registered here.
            power_mon_add(&ctx.power);
        }
        // A stop that arrives during a poll is seen when that poll returns, which the wake event
        // hastens.
        while (ctx.current() == SERVICE_RUNNING && last)
            last = ctx.svc.poll();
    }
    // Also after a poll that returned false: the engine's state and
    // settings are saved only by its shutdown.
    ctx.svc.cleanup();
    log_printf("svc: entering STOPPED mode\n");
    ctx.set(SERVICE_STOPPED);
}

int foreground_run(service& svc)
{
    if (!svc.init(false))
        return 2;
    config_path_check();
    log_printf("app: running ..\n");
    while (svc.poll()) {
    }
    log_printf("app: exiting ..\n");
    svc.cleanup();
    return 0;
}

} // namespace

// Control 1 or 5 sets the state to 3 and wakes the loop, 4 repeats the current report, and other
// values are only logged.
uint32_t service_ctrl_handler(uint32_t control)
{
    std::lock_guard<std::mutex> ctx_lock(g_ctx_mu);
    if (!g_ctx)
        return 0;
    log_printf("svc: control command %u\n", control);
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        log_printf("svc: entering STOP_PENDING mode ..\n");
        std::lock_guard<std::mutex> lock(g_ctx->mu);
        g_ctx->stop_requested = true;
        g_ctx->state = SERVICE_STOP_PENDING;
        g_ctx->report_locked();
        g_ctx->wake.set();
    } else if (control == SERVICE_CONTROL_INTERROGATE) {
        std::lock_guard<std::mutex> lock(g_ctx->mu);
        g_ctx->report_locked();
    }
    return 0;
}

void service_report_running()
{
    std::lock_guard<std::mutex> ctx_lock(g_ctx_mu);
    if (!g_ctx)
        return;
    std::lock_guard<std::mutex> lock(g_ctx->mu);
    // RUNNING must not replace a STOP_PENDING that was already reported.
    if (g_ctx->stop_requested)
        return;
    g_ctx->state = SERVICE_RUNNING;
    g_ctx->report_locked();
}

int service_run(int argc, char** argv, service& svc, power_cb& power)
{
    if (argc < 2)
        return 1;
    const char* sw = argv[1];
    if (sw[0] != '-')
        return 2;
    if (strcmp(sw, "-i") == 0)
        return service_install(svc);
    if (strcmp(sw, "-u") == 0)
        return service_uninstall(svc);
    if (strcmp(sw, "-a") == 0)
        return foreground_run(svc);
    if (strcmp(sw, "-s") != 0)
        return 2;

    // Not started by the service manager: nothing to serve.
    if (service_manager_present()) {
        service_context ctx(svc, power);
        {
            std::lock_guard<std::mutex> lock(g_ctx_mu);
            g_ctx = &ctx;
        }
        // Replaces the handler that win32_main installed, so a signal now moves the service's
        // state instead of setting the app's stop flag. The context is published first, since a
        // stop that finds g_ctx null is dropped.
        signal_thread_set_handler(on_stop_signal, nullptr);
        service_main(ctx);
        signal_thread_set_handler(nullptr, nullptr);
        // Waits for a handler call still in progress. Declared after ctx, the lock is released
        // before ctx is destroyed.
        std::lock_guard<std::mutex> lock(g_ctx_mu);
        g_ctx = nullptr;
    }
    log_printf("svc: exiting ..\n");
    return 0;
}
