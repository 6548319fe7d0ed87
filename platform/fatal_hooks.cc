#include "platform/fatal_hooks.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Process-wide by nature: signal dispositions and the terminate handler
// belong to the process, and a handler reaches nothing but globals.
fatal_fn g_fn;

void on_signal(int sig, siginfo_t* si, void* uc)
{
    fatal_info info;
    info.signal = sig;
    info.code = si ? si->si_code : 0;
    info.address = si ? reinterpret_cast<uintptr_t>(si->si_addr) : 0;
    if (uc) {
        info.context = &static_cast<ucontext_t*>(uc)->uc_mcontext;
        info.context_size = sizeof(mcontext_t);
    }
    if (g_fn)
        g_fn(info);
    fatal_end(sig);
}

[[noreturn]] __attribute__((noinline)) void on_terminate()
{
    // The context of the terminate handler itself, as the failing thread's
    // state at the moment it gave up.
    ucontext_t uc;
    fatal_info info;
    info.address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    if (getcontext(&uc) == 0) {
        info.context = &uc.uc_mcontext;
        info.context_size = sizeof(mcontext_t);
    }
    if (g_fn)
        g_fn(info);
    fatal_end(SIGABRT);
}

} // namespace

void fatal_hooks_install(fatal_fn fn)
{
    g_fn = fn;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // A second fatal signal inside the crash path waits instead of
    // re-entering it.
    for (int sig : fatal_signals)
        sigaddset(&sa.sa_mask, sig);
    for (int sig : fatal_signals)
        sigaction(sig, &sa, nullptr);
    std::set_terminate(on_terminate);
}

void fatal_end(int sig)
{
    if (sig <= 0)
        sig = SIGABRT;
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // To this thread, so that the kernel ends the process at once even when
    // the signal is a fault that would only repeat.
    syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), sig);
    // A signal that the default action does not end the process with (none
    // of ours) leaves only this.
    _exit(128 + sig);
}

uint64_t fatal_clock_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

void fatal_sleep_ms(unsigned ms)
{
    timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

int fatal_thread_id() { return static_cast<int>(syscall(SYS_gettid)); }
