/*
 * Resolves a bare program name against PATH, starts the result through run_command_start and
 * passes the child's pid to a detached thread that collects its exit status. Failures before the
 * reaping step come back as errno values, with no thread started.
 */
#include "platform/detached_start.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/log.h"
#include "platform/run_command.h"

namespace {

bool is_program(const std::string& path)
{
    // Directories usually pass the X_OK test too, so the regular-file check keeps a folder of the
    // same name from matching.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The path of `name` as the shell would find it; empty when PATH has none.
// An empty PATH entry means the current folder, as it does for the shell.
std::string find_in_path(const std::string& name)
{
    const char* env = getenv("PATH");
    std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = path.find(':', start);
        std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (is_program(candidate))
            return candidate;
        if (end == std::string::npos)
            return {};
        // With "/bin:" the second pass starts at 5, the string's size, where substr still yields
        // an empty entry, so "./name" is tried last.
        start = end + 1;
    }
}

} // namespace

int start_detached(const std::vector<std::string>& argv, int* pid)
{
    if (argv.empty() || argv[0].empty())
        return EINVAL;
    std::vector<std::string> args = argv;
    if (args[0].find('/') == std::string::npos) {
        args[0] = find_in_path(argv[0]);
        if (args[0].empty()) {
            log_printf("sys: start %s: not found in PATH\n", argv[0].c_str());
            return ENOENT;
        }
    }
    run_start_options opts;
    opts.new_process_group = true;
    opts.pidfd = false;
    run_started started;
    int err = run_command_start(args, opts, started);
    if (err)
        return err;
    reap_detached(started.pid);
    if (pid)
        *pid = started.pid;
    return 0;
}

void reap_detached(int pid)
{
    // The pid is captured by value because the thread outlives this call. Only EINTR repeats the
    // wait; another error, such as ECHILD, ends the thread.
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}
