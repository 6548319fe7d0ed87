#include "platform/signal_thread.h"

#include <csignal>
#include <cstring>
#include <mutex>
#include <pthread.h>

#include "common/log.h"
#include "platform/crash_log.h"

namespace {

// One signal thread per process, as signal dispositions are per process.
std::mutex g_mutex;
stop_signal_fn g_fn = nullptr;
void* g_ctx = nullptr;
bool g_started = false;

sigset_t stop_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

void* signal_main(void*)
{
    crash_hooks_install_thread();
    sigset_t set = stop_signals();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0)
            continue;
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_fn) {
            g_fn(sig, g_ctx);
            continue;
        }
        // Nobody listens yet: end the process the way the signal would.
        signal(sig, SIG_DFL);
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
    g_started = true;
    return true;
}

void signal_thread_set_handler(stop_signal_fn fn, void* ctx)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fn = fn;
    g_ctx = ctx;
}
