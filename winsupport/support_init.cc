#include "winsupport/support_init.h"

#include <cstdlib>
#include <mutex>

namespace {

// Process-wide by design: the record is the library's one view of the
// system, filled once and read by every later caller.
winsupport_version_info g_record;
bool g_result;
std::once_flag g_once;

} // namespace

bool winsupport_init()
{
    std::call_once(g_once, [] {
        winsupport_release_info release;
        winsupport_get_windows_release(release);
        g_record.size = WINSUPPORT_version_ex_size;
        if (!winsupport_fill_version_info(release, g_record)) {
            g_record.size = WINSUPPORT_version_size;
            if (!winsupport_fill_version_info(release, g_record))
                g_record.size = 0;
        }
        g_result = g_record.size != 0;
        atexit(winsupport_term);
    });
    return g_result;
}

void winsupport_term()
{
    // Strings of the record go before the library's static blocks do.
    g_record.service_pack_text = CRefStringW();
}

const winsupport_version_info& winsupport_library_version()
{
    // Without the start-up (a test, a program without the escort) the
    // record would stay empty; fill it on first use.
    winsupport_init();
    return g_record;
}
