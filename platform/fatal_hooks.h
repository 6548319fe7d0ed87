#pragma once

// The crash escort's hooks: the fatal signals SIGSEGV, SIGBUS, SIGILL,
// SIGFPE and SIGABRT (sigaction with SA_SIGINFO and SA_ONSTACK, so they run
// on the thread's alternate stack where crash_hooks_install_thread gave it
// one) and std::terminate, which a pure virtual call also reaches. SIGTERM
// and SIGINT are never taken: they are the program's stop requests.
//
// Installing replaces whatever was installed before and keeps nothing: the
// escort is the last in line. Whatever installs itself later (the crash log)
// keeps the escort's handlers as its predecessors and hands failures on.
//
// The callback runs on the failing thread inside a signal handler or the
// terminate handler; it may only use async-signal-safe calls (the ones below
// are) and must end with fatal_end.

#include <cstddef>
#include <cstdint>

struct fatal_info {
    int signal = 0;           // the fatal signal; 0 for a terminate
    int code = 0;             // the signal's si_code
    uintptr_t address = 0;    // the fault address; for a terminate, the caller of the handler
    const void* context = nullptr; // the machine context (mcontext_t); null when none
    size_t context_size = 0;
};

using fatal_fn = void (*)(const fatal_info& info);

void fatal_hooks_install(fatal_fn fn);

// Ends the process by `sig` at its default action (SIGABRT for 0); never
// returns.
[[noreturn]] void fatal_end(int sig);

// Async-signal-safe helpers for the crash path.
uint64_t fatal_clock_ms(); // CLOCK_MONOTONIC
void fatal_sleep_ms(unsigned ms);
int fatal_thread_id();
