/*
 * Installs and removes the engine's systemd unit, with one manager connection for each call. Start
 * and stop only queue work, so both are followed by polling until the unit settles. Installing
 * replaces what is there: the old unit is stopped, disabled and removed before the new file is
 * written, loaded, enabled and started. Failures print an error on the console and set the exit
 * code, while the manager's own text goes to the log.
 */
#include "client2/engine/win32/service_install.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

#include "common/log.h"
#include "platform/program_path.h"
#include "platform/systemd_manager.h"

namespace {

// systemd's own start and stop time-outs are 90 s; after those the unit has
// settled one way or the other.
constexpr auto wait_step = std::chrono::milliseconds(500);
// 190 waits of 500 ms make 95 s, five more than those time-outs.
constexpr int wait_steps = 190;

// `unknown` covers both a state that could not be read and a unit still changing when the waits
// ran out.
enum class settled { started, stopped, unknown };

// Waits until no job is pending for the unit and it is neither starting nor
// stopping.
settled wait_settled(systemd_manager& mgr)
{
    for (int i = 0; i <= wait_steps; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(wait_step);
        systemd_unit_state st;
        if (int err = mgr.unit_state(service_unit, st); err != 0) {
            print_error("QueryServiceStatus() failed with %d\n", err);
            log_printf("svc: %s\n", mgr.last_error().c_str());
            return settled::unknown;
        }
        // The pending job counts as well as the state: a unit whose start is still queued can read
        // "inactive" and would otherwise pass for stopped.
        if (st.job_pending || st.active_state == "activating" || st.active_state == "deactivating" ||
            st.active_state == "reloading")
            continue;
        // A unit that ended as "failed" also lands in `stopped`, so a service that dies while
        // starting is not taken for started.
        return st.active_state == "active" ? settled::started : settled::stopped;
    }
    return settled::unknown;
}

void stop_service(systemd_manager& mgr)
{
    if (mgr.stop(service_unit) != 0) {
        log_printf("svc: %s\n", mgr.last_error().c_str());
        return;
    }
    wait_settled(mgr);
}

// On false, `err` tells the cases apart: 0 means not installed, anything else that the state could
// not be read. A unit file that the manager has not loaded still counts as installed.
bool installed(systemd_manager& mgr, int& err)
{
    systemd_unit_state st;
    err = mgr.unit_state(service_unit, st);
    if (err != 0)
        return false;
    return st.load_state != "not-found" || systemd_unit_exists(service_unit);
}

} // namespace

void print_error(const char* format, ...)
{
    fputs("\nerror: ", stdout);
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    fflush(stdout);
}

int service_install(service& svc)
{
    systemd_manager mgr;
    int err = mgr.open();
    if (err != 0) {
        log_printf("svc: %s\n", mgr.last_error().c_str());
        print_error("OpenSCManager() failed with %d\n", err);
        return 11;
    }
    if (installed(mgr, err)) {
        stop_service(mgr);
        mgr.disable(service_unit);
        systemd_unit_remove(service_unit);
    }

    std::string text;
    std::string program = os_program_path();
    if (program.empty() || !systemd_unit_text(svc.display_name(), program, "-s", text)) {
        log_printf("svc: the program's path [%s] cannot go into a unit file\n", program.c_str());
        print_error("CreateService() failed with %d\n", EINVAL);
        return 12;
    }
    err = systemd_unit_write(service_unit, text);
    // The manager must reread its unit files before it can enable the new one; the first step that
    // fails leaves its code in `err` and skips the rest.
    if (err == 0 && (err = mgr.reload()) == 0)
        err = mgr.enable(service_unit);
    if (err != 0) {
        log_printf("svc: %s\n", mgr.last_error().c_str());
        print_error("CreateService() failed with %d\n", err);
        return 12;
    }

    bool started = false;
    if (mgr.start(service_unit) == 0)
        started = wait_settled(mgr) == settled::started;
    else
        log_printf("svc: %s\n", mgr.last_error().c_str());
    printf("ok%s\n", started ? "" : ", but failed to start to the service\n");
    fflush(stdout);
    return started ? 0 : 12;
}

int service_uninstall(service&)
{
    systemd_manager mgr;
    int err = mgr.open();
    if (err != 0) {
        log_printf("svc: %s\n", mgr.last_error().c_str());
        print_error("OpenSCManager() failed with %d\n", err);
        return 11;
    }
    if (!installed(mgr, err)) {
        if (err == 0) {
            printf("not installed\n");
            return 0;
        }
        log_printf("svc: %s\n", mgr.last_error().c_str());
        print_error("OpenService() failed with %d\n", err);
        return 12;
    }
    printf("uninstalling .. ");
    // The text has no newline, so without the flush it could stay in the buffer while the stop is
    // waited for.
    fflush(stdout);
    stop_service(mgr);
    if (mgr.disable(service_unit) != 0)
        log_printf("svc: %s\n", mgr.last_error().c_str());
    err = systemd_unit_remove(service_unit);
    if (err != 0) {
        print_error("DeleteService() failed with %d\n", err);
        return 13;
    }
    // Makes the manager forget the removed unit; the file is already gone, so the result does not
    // alter the exit code.
    mgr.reload();
    printf("ok\n");
    fflush(stdout);
    return 0;
}
