/*
 * Turns a signal number and a raw register block into report text. The register list is chosen at
 * compile time, so the context must come from the same architecture as this build.
 */
#include "platform/machine_context.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ucontext.h>

std::string signal_name_of(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    }
    return "signal " + std::to_string(sig);
}

std::string machine_context_text(const void* context, size_t size)
{
    // Checked before the copy, which reads a whole mcontext_t; a larger size is accepted and the
    // rest ignored.
    if (!context || size < sizeof(mcontext_t))
        return {};
    mcontext_t mc;
    // Copied because the bytes may not be aligned for mcontext_t. Pointers inside it belong to the
    // crashed process and must not be followed here.
    memcpy(&mc, context, sizeof mc);
    std::string out;
    char line[64];
#if defined(__x86_64__)
    static const struct {
        const char* name;
        int index;
    } regs[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
                {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
                {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
                {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
    for (auto& r : regs) {
        // Padded to 16 digits: 0x401000 prints as "rip 0x0000000000401000".
        snprintf(line, sizeof line, "%s 0x%016llx\n", r.name, static_cast<unsigned long long>(mc.gregs[r.index]));
        out += line;
    }
#elif defined(__aarch64__)
    snprintf(line, sizeof line, "pc 0x%016llx\n", static_cast<unsigned long long>(mc.pc));
    out += line;
    snprintf(line, sizeof line, "sp 0x%016llx\n", static_cast<unsigned long long>(mc.sp));
    out += line;
    // x0 to x30; sp and pc are separate fields.
    for (int i = 0; i < 31; ++i) {
        snprintf(line, sizeof line, "x%d 0x%016llx\n", i, static_cast<unsigned long long>(mc.regs[i]));
        out += line;
    }
#endif
    return out;
}
