#include "winsupport/crash_report.h"

#include <cstring>

#include "platform/machine_context.h"
#include "platform/os_version.h"
#include "winsupport/crash_block.h"
#include "winsupport/format.h"

namespace {

// A text field of the block: NUL-terminated when shorter than its room.
std::string field(const char* f, size_t size)
{
    size_t n = 0;
    while (n < size && f[n])
        ++n;
    return std::string(f, n);
}

std::string line(const char* fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    size_t n = winsupport_vformat(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return std::string(buf, n < sizeof buf ? n : sizeof buf - 1);
}

} // namespace

std::string escort_report_name(const escort_crash_data& b, uint32_t pid)
{
    std::string program = field(b.module_name, sizeof b.module_name);
    for (char& c : program) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '_';
        if (!ok)
            c = '_';
    }
    if (program.empty() || program == "." || program == "..")
        program = "unknown";
    return "crash-" + program + "-" + std::to_string(pid) + ".txt";
}

std::string escort_report_text(const escort_crash_data& b, uint32_t pid, const uint32_t own[4])
{
    std::string out = "[crash]\n";
    out += line("program   : %s (pid %u)\n", field(b.module_name, sizeof b.module_name).c_str(), pid);
    std::string version = field(b.module_version, sizeof b.module_version);
    if (version == line("%u.%u.%u", own[0], own[1], own[3]) && b.module_revision == own[3])
        out += line("version   : %u.%u.%u.%u\n", own[0], own[1], own[2], own[3]);
    else
        out += line("version   : %s (revision %u)\n", version.c_str(), b.module_revision);
    out += line("file time : %s\n", field(b.module_time, sizeof b.module_time).c_str());
    out += line("thread    : %u\n", b.crash_thread_id);
    if (b.exception_record_valid) {
        escort_exception_record rec;
        memcpy(&rec, b.exception_record, sizeof rec);
        if (rec.code == ESCORT_code_terminate)
            out += line("signal    : terminate (0x%08X)\n", rec.code);
        else
            out += line("signal    : %s (%u), code %d\n", signal_name_of(static_cast<int>(rec.code)).c_str(), rec.code,
                        static_cast<int>(rec.flags));
        out += line("address   : 0x%016llx\n", static_cast<unsigned long long>(rec.address));
    } else {
        out += "signal    : (no record)\n";
    }
    out += line("os        : identity 0x%08X, version 0x%08X\n", b.os_identity, b.os_version);
    out += "kernel    : " + os_version_text() + "\n";
    if (b.context_record_valid) {
        out += "\n[registers]\n";
        out += machine_context_text(b.context_record, sizeof b.context_record);
    }
    return out;
}
