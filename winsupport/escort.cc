#include "winsupport/escort.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/crash_log.h"
#include "platform/fatal_hooks.h"
#include "platform/file_version.h"
#include "platform/thread_id.h"
#include "winsupport/os_identity.h"
#include "winsupport/support_init.h"

namespace {

// The text after " /CUSTOM " for each product tag; 0 is no tag. Only this
// product's entry is kept.
const char16_t* const product_tags[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, u"Tarnell"};

// The watchdog's command templates, tried in this order: the service form
// first, as the maker's set-up installs it, then the program that this
// project builds.
const char16_t* const watchdog_templates[] = {u"tarnell-watchdog-svc /escort pid", u"tarnell-watchdog /escort pid"};

// Process-wide by nature: the crash path runs in a signal handler and can
// reach nothing but globals. The instance is set once, before any failure
// can read it.
std::atomic<int> g_alive{0};
std::atomic<CUEFd*> g_instance{nullptr};
std::atomic<int> g_claimed{0};
std::atomic<uint32_t> g_crash_wait_ms{30000};

void wait_for_watchdog()
{
    uint64_t start = fatal_clock_ms();
    uint32_t wait = g_crash_wait_ms.load();
    while (fatal_clock_ms() - start < wait)
        fatal_sleep_ms(1);
}

} // namespace

CUEFd* CUEFd::Instance(uint32_t escort_tag)
{
    // Built under the static-initialisation lock, once; destroyed by its
    // exit routine.
    static CUEFd instance(escort_tag);
    return &instance;
}

void CUEFd::InstallHandlers() { crash_hooks_install_thread(); }

void CUEFd::set_crash_wait_ms(uint32_t ms) { g_crash_wait_ms = ms; }

CUEFd::CUEFd(uint32_t escort_tag)
    : support_ok_(winsupport_init()),
      process_id_(static_cast<uint32_t>(os_process_id())),
      event_(winsupport_event_template),
      mapping_(process_id_, ESCORT_block_size)
{
    if (escort_crash_data* b = block()) {
        // A block found existing is used as found: only its addresses are
        // ours to write.
        if (mapping_.created_new)
            escort_block_init(*b);
        escort_block_set_addresses(*b);
    }
    start_tick_ = static_cast<uint32_t>(fatal_clock_ms());
    fatal_hooks_install(on_fatal);

    // Unnamed objects reach the watchdog as descriptors 3 and on, named on
    // its command line.
    std::vector<int> fds;
    CRefStringW handles;
    if (event_.name.length() == 0 && event_.handle.valid()) {
        handles.append(u" /evth=");
        handles.append_number(static_cast<uint32_t>(3 + fds.size()));
        fds.push_back(event_.handle.fd());
    }
    if (mapping_.view && mapping_.name.length() == 0) {
        handles.append(u" /mfmh=");
        handles.append_number(static_cast<uint32_t>(3 + fds.size()));
        fds.push_back(mapping_.block.fd());
    }
    const char16_t* tag = escort_tag < sizeof product_tags / sizeof product_tags[0] ? product_tags[escort_tag] : nullptr;
    if (event_.handle.valid()) {
        for (const char16_t* t : watchdog_templates) {
            CRefStringW command = t;
            if (tag) {
                command.append(u" /CUSTOM ");
                command.append(tag);
            }
            command.append(handles);
            if (watchdog_.Start(command.c_str(), event_.already_existed, false, !fds.empty(), &event_.handle, fds))
                break;
        }
    }
    start_tick_ = static_cast<uint32_t>(fatal_clock_ms());
    if (watchdog_.process_id <= 0 && !event_.already_existed)
        forget_names();

    if (escort_crash_data* b = block(); b && mapping_.created_new) {
        CRefStringW path = winsupport_get_module_path();
        uint32_t version[4];
        file_version_read(version);
        escort_fill_module_info(*b, winsupport_to_utf8(path), version, winsupport_file_status(path).mtime);
        winsupport_get_os_version(b->os_identity, b->os_version);
    }
    g_instance = this;
    ++g_alive;
}

void CUEFd::forget_names()
{
    // Nobody will open them, and with nobody watching, a crash would leave
    // them behind: the objects stay open, their names go now.
    if (event_.name.length()) {
        shared_event::unlink(winsupport_posix_name(event_.name));
        event_.name = CRefStringW();
    }
    if (mapping_.name.length() && mapping_.created_new) {
        shared_block::unlink(winsupport_posix_name(mapping_.name));
        mapping_.name = CRefStringW();
    }
}

CUEFd::~CUEFd()
{
    // From here on a crash ends the process without a hand-off.
    --g_alive;
    g_instance = nullptr;
    watchdog_.CTerminateProcess();
}

void CUEFd::on_fatal(const fatal_info& info)
{
    if (g_alive.load() == 0)
        return;
    CUEFd* e = g_instance.load();
    if (!e)
        return;
    // A hand-off needs someone to hand to, and a block to hand over.
    bool watched = e->watchdog_.process_id > 0 || e->event_.already_existed;
    escort_crash_data* b = e->block();
    if (!watched || !b)
        return;
    int tid = fatal_thread_id();
    int expected = 0;
    if (!g_claimed.compare_exchange_strong(expected, tid)) {
        // Another thread is handing its crash over: the watchdog ends the
        // process for both.
        wait_for_watchdog();
        return;
    }
    b->escorted_pid = e->process_id_;
    b->start_tick = e->start_tick_;
    b->crash_thread_id = static_cast<uint32_t>(tid);
    b->dump_thread_id = static_cast<uint32_t>(tid);
    escort_exception_record rec;
    memset(&rec, 0, sizeof rec);
    rec.code = info.signal ? static_cast<uint32_t>(info.signal) : ESCORT_code_terminate;
    rec.flags = static_cast<uint32_t>(info.code);
    rec.address = info.address;
    memcpy(b->exception_record, &rec, sizeof rec);
    b->exception_record_valid = 1;
    if (info.context) {
        size_t n = info.context_size < sizeof b->context_record ? info.context_size : sizeof b->context_record;
        memcpy(b->context_record, info.context, n);
        b->context_record_valid = 1;
    }
    b->dump_client_pointers = 0;
    CFireEvent fire(e->event_.handle);
    wait_for_watchdog();
}
