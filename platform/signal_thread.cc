/*
 * Turns SIGTERM and SIGINT into plain function calls on one detached thread. signal_thread_start()
 * blocks both signals and starts signal_main(), which loops over next_signal() and passes each
 * signal to the registered handler. The first handled signal may start a deadline; when it passes,
 * next_signal() returns 0 and the give-up function is called. The setters and the thread share
 * their settings under g_mutex.
 */
#include "platform/signal_thread.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pthread.h>

#include "common/log.h"
#include "platform/crash_log.h"

namespace {

// One signal thread per process, as signal dispositions are per process.
std::mutex g_mutex;
// g_mutex guards this and the four variables below. The handler runs with the mutex held, which is
// why clearing it waits for a running call to return.
stop_signal_fn g_fn = nullptr;
void* g_ctx = nullptr;
bool g_started = false;
uint32_t g_limit_ms = 0;
stop_give_up_fn g_give_up = nullptr;

sigset_t stop_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

int64_t monotonic_ms()
{
    // CLOCK_MONOTONIC does not jump when the wall clock is set. 12 s and 345678901 ns give 12345.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The next stop signal; while a stop runs against its limit, 0 once the
// limit passed.
int next_signal(const sigset_t& set, int64_t deadline_ms)
{
    for (;;) {
        if (deadline_ms < 0) {
            int sig = 0;
            if (sigwait(&set, &sig) == 0)
                return sig;
            continue;
        }
        // Worked out afresh in each round, so a wait that ends early does not lengthen the limit;
        // 2500 ms left become 2 s and 500000000 ns.
        const int64_t left = deadline_ms - monotonic_ms();
        if (left <= 0)
            return 0;
        timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
        int sig = sigtimedwait(&set, nullptr, &wait);
        if (sig > 0)
            return sig;
    }
}

void* signal_main(void*)
{
    crash_hooks_install_thread();
    sigset_t set = stop_signals();
    int64_t deadline_ms = -1; // none yet
    uint32_t limit_ms = 0;
    for (;;) {
        const int sig = next_signal(set, deadline_ms);
        if (sig == 0) {
            stop_give_up_fn give_up = nullptr;
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                give_up = g_give_up;
            }
            if (give_up)
                give_up(limit_ms);
            // Reached when the function was cleared in the meantime or has returned: the clock is
            // dropped, and the next stop signal may start a new one.
            deadline_ms = -1;
            continue;
        }
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_fn) {
            g_fn(sig, g_ctx);
            // The stop's clock starts with its first signal; a second one
            // (an impatient Ctrl+C) does not move it.
            if (deadline_ms < 0 && g_limit_ms && g_give_up) {
                // Copied, so a later change of the limit leaves the running clock alone; the
                // give-up function is read again when time is up.
                limit_ms = g_limit_ms;
                deadline_ms = monotonic_ms() + limit_ms;
            }
            continue;
        }
        // Nobody listens yet: end the process the way the signal would.
        signal(sig, SIG_DFL);
        // The signal is blocked in this thread, so raise() alone would leave it pending; it is
        // unblocked once the default action is back.
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(sig);
    }
    return nullptr;
}

} // namespace

bool signal_thread_start()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_started)
        return true;
    sigset_t set = stop_signals();
    // Blocked before the thread is created, so that the thread inherits the mask; sigwait needs
    // its signals blocked.
    int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (rc != 0) {
        log_printf("sig: cannot block the stop signals: %s\n", strerror(rc));
        return false;
    }
    pthread_t t;
    rc = pthread_create(&t, nullptr, signal_main, nullptr);
    if (rc != 0) {
        log_printf("sig: cannot start the signal thread: %s\n", strerror(rc));
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return false;
    }
    pthread_detach(t);
    // Set only on success, so a call after a failure tries again.
    g_started = true;
    return true;
}

void signal_thread_set_handler(stop_signal_fn fn, void* ctx)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fn = fn;
    g_ctx = ctx;
}

void signal_thread_set_stop_limit(uint32_t limit_ms, stop_give_up_fn give_up)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_limit_ms = limit_ms;
    g_give_up = give_up;
}
