#include "winsupport/crash_block.h"

#include <cstring>
#include <ctime>

#include "winsupport/format.h"

namespace {

// Copies at most `size` bytes; a text that fills them has no NUL, as the
// watchdog expects of these fields.
void put_text(char* field, size_t size, const char* text)
{
    size_t n = strlen(text);
    memset(field, 0, size);
    memcpy(field, text, n < size ? n : size);
}

} // namespace

void escort_block_init(escort_crash_data& b)
{
    // The alignment gaps are left as they are, as the layout says; the
    // fields are written one by one.
    b.escorted_pid = 0;
    b.crash_thread_id = 0;
    b.start_tick = 0;
    b.dump_thread_id = 0;
    b.dump_exception_pointers = 0;
    b.dump_client_pointers = 0;
    b.exception_record_address = 0;
    b.context_record_address = 0;
    memset(b.exception_record, 0, sizeof b.exception_record);
    b.exception_record_valid = 0;
    memset(b.context_record, 0, sizeof b.context_record);
    b.context_record_valid = 0;
    b.reserved0 = 0;
    memset(b.module_name, 0, sizeof b.module_name);
    memset(b.module_version, 0, sizeof b.module_version);
    memset(b.module_time, 0, sizeof b.module_time);
    memset(b.reserved_text, 0, sizeof b.reserved_text);
    b.os_identity = 0;
    b.os_version = 0;
    b.module_revision = ESCORT_no_revision;
    b.block_format = ESCORT_block_format;
    b.guard_head = ESCORT_guard;
    b.reserved1 = 0;
    memset(b.reserved_area, 0, sizeof b.reserved_area);
    b.guard_tail = ESCORT_guard;
}

void escort_block_set_addresses(escort_crash_data& b)
{
    b.dump_exception_pointers = reinterpret_cast<uintptr_t>(&b.exception_record_address);
    b.exception_record_address = reinterpret_cast<uintptr_t>(&b.exception_record);
    b.context_record_address = reinterpret_cast<uintptr_t>(&b.context_record);
}

bool escort_block_is_empty(const escort_crash_data& b)
{
    return b.crash_thread_id == 0 && b.exception_record_valid == 0 && b.context_record_valid == 0;
}

void escort_fill_module_info(escort_crash_data& b, const std::string& path, const uint32_t v[4], int64_t mtime)
{
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        base = base.substr(0, dot);
    put_text(b.module_name, sizeof b.module_name, base.c_str());

    char text[64];
    winsupport_format(text, sizeof text, "%u.%u.%u", v[0], v[1], v[3]);
    put_text(b.module_version, sizeof b.module_version, text);
    b.module_revision = v[3];

    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The time as 32-bit seconds, as the block's readers take it.
    time_t t = static_cast<time_t>(static_cast<uint32_t>(mtime));
    tm u{};
    gmtime_r(&t, &u);
    const char* month = u.tm_mon >= 0 && u.tm_mon < 12 ? months[u.tm_mon] : "Err";
    winsupport_format(text, sizeof text, "%s %d %d %d:%d:%d ", month, u.tm_mday, u.tm_year + 1900, u.tm_hour,
                      u.tm_min, u.tm_sec);
    put_text(b.module_time, sizeof b.module_time, text);
}
