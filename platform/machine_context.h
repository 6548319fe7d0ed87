#pragma once

// Reading what a crashed process left behind: the name of a fatal signal and
// the registers of a machine context (the mcontext_t of a signal's
// ucontext), for the watchdog's report. The context comes from another
// process of the same program on the same machine.

#include <cstddef>
#include <string>

// "SIGSEGV", "SIGBUS", ...; "signal <n>" for one without a name here.
std::string signal_name_of(int sig);

// One line per register, "rip 0x...", for x86-64 and AArch64; empty for
// another machine or a context too short to hold the registers.
std::string machine_context_text(const void* context, size_t size);
