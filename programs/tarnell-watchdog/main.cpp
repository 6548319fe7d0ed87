// tarnell-watchdog: watches one escorted program (tarnell-2, tarnell-2-ui)
// that started it with "/escort <pid>". It waits for the escort event or the
// program's end. A crash handed over in the block gets a report in the log
// folder (the user's own Tarnell data folder where the user may not write
// there), and the program is killed; a normal end (the event with an empty
// block) ends the watchdog with 0; a program that vanishes unannounced
// leaves nothing behind either.
//
//   tarnell-watchdog /escort <pid> [/CUSTOM <tag>] [/evth=<fd>] [/mfmh=<fd>]

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/log.h"
#include "platform/file.h"
#include "platform/file_version.h"
#include "platform/paths.h"
#include "platform/process_watch.h"
#include "platform/shared_block.h"
#include "platform/shared_event.h"
#include "winsupport/crash_block.h"
#include "winsupport/crash_report.h"
#include "winsupport/named_objects.h"

namespace {

// How often the program's end is looked at while waiting for the event.
constexpr int poll_ms = 100;

bool parse_number(const char* s, long min, long max, long& out)
{
    if (!s || !*s)
        return false;
    char* end = nullptr;
    long v = strtol(s, &end, 10);
    if (*end || v < min || v > max)
        return false;
    out = v;
    return true;
}

// Writes the report into the log folder under the root, or, where this user
// may not write there (the user interface of an ordinary user, under the
// default root), into the user's own Tarnell data folder, beside the user
// interface's log.
void write_report(const std::string& name, const std::string& text)
{
    std::string folder = root_path("/var/log/tarnell-2");
    std::string path = folder + "/" + name;
    if (os_mkdirs(folder) && os_write_new_file(path, text.data(), text.size()))
        return;
    if (errno == EACCES || errno == EPERM || errno == EROFS) {
        folder = xdg_data_home() + "/Brantor Tarnell";
        path = folder + "/" + name;
        if (os_mkdirs(folder, 0700) && os_write_new_file(path, text.data(), text.size()))
            return;
    }
    log_printf("watchdog: report %s: %s\n", path.c_str(), strerror(errno));
}

int usage()
{
    log_printf("watchdog: usage: tarnell-watchdog /escort <pid> [/CUSTOM <tag>] [/evth=<fd>] [/mfmh=<fd>]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    process_ignore_stop_signals();
    long pid = 0, evth = -1, mfmh = -1;
    const char* evth_arg = "";
    if (argc < 3 || strcmp(argv[1], "/escort") != 0 || !parse_number(argv[2], 1, 0x7fffffff, pid))
        return usage();
    for (int i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "/CUSTOM") == 0 && i + 1 < argc)
            ++i;
        else if (strncmp(argv[i], "/evth=", 6) == 0 && parse_number(argv[i] + 6, 0, 1 << 20, evth))
            evth_arg = argv[i];
        else if (strncmp(argv[i], "/mfmh=", 6) == 0 && parse_number(argv[i] + 6, 0, 1 << 20, mfmh))
            continue;
        else
            return usage();
    }

    uint32_t id = static_cast<uint32_t>(pid);
    process_watch program;
    if (!program.open(static_cast<int>(pid))) {
        log_printf("watchdog: process %ld: %s\n", pid, strerror(program.err()));
        // Gone before we could watch it (killed at once): nobody is left to
        // remove its names.
        if (evth < 0 && mfmh < 0 && program.err() == ESRCH) {
            shared_event::unlink(winsupport_posix_name(winsupport_object_name(winsupport_event_template, id)));
            shared_block::unlink(winsupport_posix_name(winsupport_object_name(winsupport_mapping_template, id)));
        }
        return 1;
    }
    std::string event_name, block_name;
    shared_event event;
    shared_block block;
    bool ok;
    if (evth >= 0) {
        ok = event.adopt(static_cast<int>(evth));
    } else {
        event_name = winsupport_posix_name(winsupport_object_name(winsupport_event_template, id));
        ok = event.open(event_name);
    }
    if (!ok) {
        log_printf("watchdog: event %s: %s\n", evth >= 0 ? evth_arg : event_name.c_str(), strerror(event.err()));
        return 1;
    }
    if (mfmh >= 0) {
        ok = block.adopt(static_cast<int>(mfmh), ESCORT_block_size);
    } else {
        block_name = winsupport_posix_name(winsupport_object_name(winsupport_mapping_template, id));
        ok = block.open(block_name, ESCORT_block_size);
    }
    if (!ok) {
        log_printf("watchdog: block %s: %s\n", mfmh >= 0 ? "(inherited)" : block_name.c_str(), strerror(block.err()));
        return 1;
    }

    auto remove_names = [&] {
        if (!event_name.empty())
            shared_event::unlink(event_name);
        if (!block_name.empty())
            shared_block::unlink(block_name);
    };
    for (;;) {
        int r = event.wait(poll_ms);
        if (r < 0) {
            log_printf("watchdog: wait: %s\n", strerror(event.err()));
            return 1;
        }
        if (r == 1) {
            // The program waits while we read; copy the block before it
            // could change.
            escort_crash_data data;
            memcpy(&data, block.data(), sizeof data);
            if (escort_block_is_empty(data))
                return 0;
            uint32_t own_version[4];
            file_version_read(own_version);
            write_report(escort_report_name(data, id), escort_report_text(data, id, own_version));
            program.kill();
            program.ended(5000);
            remove_names();
            return 0;
        }
        if (program.ended(0)) {
            remove_names();
            return 0;
        }
    }
}
