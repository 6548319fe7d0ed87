/*
 * Starts the watchdog as a child process and ends it again. Start records its settings in the
 * object first, then builds the argument vector and launches it; CTerminateProcess relies on those
 * fields and on the recorded process id to decide whether there is anything to signal, wait for or
 * kill. The destructor runs the same end, so an explicit earlier call leaves it nothing to do.
 */
#include "winsupport/watchdog_process.h"

#include <string>

#include "platform/fatal_hooks.h"
#include "platform/run_command.h"
#include "platform/shared_event.h"
#include "platform/thread_id.h"
#include "winsupport/named_objects.h"

namespace {

constexpr int still_active = 259;

// Runs of blanks never yield empty words. Quotes have no special meaning: a "b c" gives three
// words.
std::vector<std::string> split_blanks(const std::string& s)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || (s[i] >= 9 && s[i] <= 13)))
            ++i;
        size_t start = i;
        while (i < s.size() && !(s[i] == ' ' || (s[i] >= 9 && s[i] <= 13)))
            ++i;
        if (i > start)
            out.push_back(s.substr(start, i - start));
    }
    return out;
}

} // namespace

int CCreateProcess::Start(const char16_t* tmpl, bool existed, bool attach, bool inherit, shared_event* event,
                          const std::vector<int>& pass_fds)
{
    command_template = tmpl;
    command_line = tmpl;
    signal_at_end = true;
    terminate_at_end = true;
    already_existed = existed;
    attached = attach;
    inherit_handles = inherit;
    event_handle = event;
    // start_result and process_id are not set on this path, so for a fresh object the end finds
    // nothing to stop.
    if (existed || attach)
        return 1;

    // The added blank guarantees that the search for the first blank below succeeds even when the
    // template is a bare program name.
    command_line.append(u" ");
    if (command_line.find(u"pid") >= 0)
        winsupport_replace_pid(command_line, static_cast<uint32_t>(os_process_id()), winsupport_pid_word::after_switch);
    command_line.trim_leading_blanks();
    std::vector<std::string> argv = split_blanks(winsupport_to_utf8(command_line));
    if (argv.empty())
        return 0;
    if (argv[0].find('/') == std::string::npos) {
        CRefStringW folder = winsupport_get_module_path().directory_part();
        CRefStringW name = winsupport_from_utf8(argv[0]);
        // For a folder "/opt/app/" and the word "tool" the tries are "/opt/app/x64/tool" and then
        // "/opt/app/tool".
        CRefStringW candidates[2] = {folder, folder};
        candidates[0].append(u"x64/");
        bool found = false;
        for (CRefStringW& c : candidates) {
            c.append(name);
            if (folder.length() && winsupport_file_status(c).size != 0) {
                // Replaced as one element after the split, so a folder name with blanks stays a
                // single argument. The quoted command_line is only the matching record; the start
                // uses argv.
                argv[0] = winsupport_to_utf8(c);
                CRefStringW line = u"\"";
                line.append(c);
                line.append(u"\"");
                ptrdiff_t blank = command_line.find(u" ");
                line.append(command_line.substring(static_cast<size_t>(blank)));
                command_line = line;
                found = true;
                break;
            }
        }
        if (!found)
            return 0;
    }
    run_start_options opts;
    opts.new_process_group = true;
    opts.quiet = true;
    opts.pidfd = false;
    if (inherit)
        opts.pass_fds = pass_fds;
    run_started child;
    start_result = run_command_start(argv, opts, child) == 0 ? 1 : 0;
    if (start_result) {
        process_id = child.pid;
    }
    return start_result;
}

void CCreateProcess::CTerminateProcess()
{
    // Keeps a zero or negative id from reaching the poll and kill calls below.
    if (ended_ || already_existed || !start_result || process_id <= 0)
        return;
    ended_ = true;
    int code = still_active;
    bool reaped = false;
    if (signal_at_end) {
        if (event_handle && event_handle->valid())
            CFireEvent fire(*event_handle);
        else
            CFireEvent(winsupport_event_template).Fire();
        for (unsigned poll = 0; poll < end_polls; ++poll) {
            fatal_sleep_ms(1);
            run_child_state st = run_command_poll(process_id, &code);
            if (st == run_child_state::running)
                continue;
            reaped = true;
            // No exit code can be had any more, hence -1. It still counts as reaped, so no kill is
            // sent to an id that is no longer this child's.
            if (st == run_child_state::gone)
                code = -1;
            break;
        }
    }
    // Stored before the kill, so an exit forced below is not recorded.
    last_exit_code = code;
    if (!reaped && terminate_at_end) {
        // Still running after the polls: killed and reaped, a bounded wait
        // since SIGKILL cannot be refused.
        run_command_kill(process_id);
        for (int i = 0; i < 1000 && run_command_poll(process_id, nullptr) == run_child_state::running; ++i)
            fatal_sleep_ms(1);
    }
}

CCreateProcess::~CCreateProcess() { CTerminateProcess(); }
