#include "platform/user_start.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "common/log.h"
#include "platform/detached_start.h"
#include "platform/paths.h"
#include "platform/run_command.h"

namespace {

const char* const systemd1 = "org.freedesktop.systemd1";
const char* const manager_path = "/org/freedesktop/systemd1";
const char* const manager_iface = "org.freedesktop.systemd1.Manager";

std::string bus_error_text(int r, const sd_bus_error& e)
{
    if (sd_bus_error_is_set(&e))
        return std::string(e.name) + (e.message ? std::string(", ") + e.message : std::string());
    return strerror(-r);
}

// The properties that a transient unit of both kinds shares.
int append_common(sd_bus_message* m, const char* description)
{
    int r = sd_bus_message_append(m, "(sv)", "Description", "s", description);
    if (r < 0)
        return r;
    // Nothing of a started program's unit is kept once it has ended.
    return sd_bus_message_append(m, "(sv)", "CollectMode", "s", "inactive-or-failed");
}

int append_strings(sd_bus_message* m, const std::vector<std::string>& list)
{
    int r = sd_bus_message_open_container(m, 'a', "s");
    for (size_t i = 0; r >= 0 && i < list.size(); ++i)
        r = sd_bus_message_append(m, "s", list[i].c_str());
    return r < 0 ? r : sd_bus_message_close_container(m);
}

int append_service_properties(sd_bus_message* m, const std::vector<std::string>& argv,
                              const std::vector<std::string>& env)
{
    int r = append_common(m, "Tarnell user interface");
    if (r >= 0)
        r = sd_bus_message_append(m, "(sv)", "Type", "s", "exec");
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'r', "sv");
    if (r >= 0)
        r = sd_bus_message_append(m, "s", "Environment");
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'v', "as");
    if (r >= 0)
        r = append_strings(m, env);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    // ExecStart: a(sasb), the path, the whole argument vector, and whether
    // a failure is ignored.
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'r', "sv");
    if (r >= 0)
        r = sd_bus_message_append(m, "s", "ExecStart");
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'v', "a(sasb)");
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'a', "(sasb)");
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'r', "sasb");
    if (r >= 0)
        r = sd_bus_message_append(m, "s", argv[0].c_str());
    if (r >= 0)
        r = append_strings(m, argv);
    if (r >= 0)
        r = sd_bus_message_append(m, "b", 0);
    for (int i = 0; r >= 0 && i < 4; ++i)
        r = sd_bus_message_close_container(m);
    return r;
}

// StartTransientUnit (name, mode "fail", properties, no auxiliary units);
// `fill` appends the properties.
template <class Fill>
int start_transient(sd_bus* bus, const std::string& unit, Fill fill, std::string& error)
{
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(bus, &m, systemd1, manager_path, manager_iface, "StartTransientUnit");
    if (r >= 0)
        r = sd_bus_message_append(m, "ss", unit.c_str(), "fail");
    if (r >= 0)
        r = sd_bus_message_open_container(m, 'a', "(sv)");
    if (r >= 0)
        r = fill(m);
    if (r >= 0)
        r = sd_bus_message_close_container(m);
    if (r >= 0)
        r = sd_bus_message_append(m, "a(sa(sv))", 0);
    sd_bus_error e = SD_BUS_ERROR_NULL;
    if (r >= 0)
        r = sd_bus_call(bus, m, 0, &e, nullptr);
    if (r < 0) {
        error = bus_error_text(r, e);
        if (sd_bus_error_has_name(&e, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
            sd_bus_error_has_name(&e, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
            r = -ENOENT;
    }
    sd_bus_error_free(&e);
    sd_bus_message_unref(m);
    return r < 0 ? -r : 0;
}

} // namespace

int user_account_get(unsigned uid, user_account& out)
{
    out = user_account();
    std::vector<char> buf(16384);
    passwd pw;
    passwd* found = nullptr;
    int r = getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
    if (r != 0)
        return r;
    if (!found)
        return ENOENT;
    out.name = pw.pw_name;
    out.home = pw.pw_dir;
    out.shell = pw.pw_shell && *pw.pw_shell ? pw.pw_shell : "/bin/sh";
    out.uid = pw.pw_uid;
    out.gid = pw.pw_gid;
    int n = 32;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    while (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
        if (n <= static_cast<int>(groups.size()))
            n = static_cast<int>(groups.size()) * 2;
        groups.resize(static_cast<size_t>(n));
    }
    out.groups.assign(groups.begin(), groups.begin() + n);
    return 0;
}

bool process_environment(int pid, std::vector<std::string>& out)
{
    out.clear();
    // procfs files report no size: read until the end.
    int fd = open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string data;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\0', start);
        if (end == std::string::npos)
            end = data.size();
        if (end > start && data.find('=', start) < end)
            out.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

bool environment_get(const std::vector<std::string>& env, const char* name, std::string& value)
{
    size_t n = strlen(name);
    for (auto& e : env)
        if (e.size() > n && e[n] == '=' && e.compare(0, n, name) == 0) {
            value = e.substr(n + 1);
            return true;
        }
    return false;
}

int program_trusted(const std::string& path, std::string& why)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return EPERM;
    }
    if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        why = "the file is writable by others than root";
        return EPERM;
    }
    size_t slash = path.rfind('/');
    std::string dir = slash == 0 ? "/" : slash == std::string::npos ? "." : path.substr(0, slash);
    if (stat(dir.c_str(), &st) != 0)
        return errno;
    if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        why = "its folder is writable by others than root";
        return EPERM;
    }
    return 0;
}

std::string user_runtime_dir(unsigned uid)
{
    return root_path("/run/user/" + std::to_string(uid));
}

namespace {

// The calling thread's effective uid, and only this thread's: the raw
// system call, where the C library's wrapper would change every thread of
// the process. Real and saved uid stay root, so the way back is open.
bool thread_euid(unsigned uid)
{
    return syscall(SYS_setresuid, -1, uid, -1) == 0;
}

} // namespace

int user_unit_start(unsigned uid, const std::string& bus_path, const std::string& unit,
                    const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string& error)
{
    if (argv.empty())
        return EINVAL;
    // The user's bus admits only the user: the connection is made and used
    // as the user, as the user's own `systemd-run --user` would make it
    // (the socket's peer credentials are taken at the connect, the
    // authentication names the effective uid).
    bool as_user = geteuid() == 0 && uid != 0;
    if (as_user && !thread_euid(uid))
        return errno;
    int r = 0;
    struct stat st;
    if (stat(bus_path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        r = ENOENT;
    } else {
        sd_bus* bus = nullptr;
        r = sd_bus_new(&bus);
        std::string address = "unix:path=" + bus_path;
        if (r >= 0)
            r = sd_bus_set_address(bus, address.c_str());
        if (r >= 0)
            r = sd_bus_set_bus_client(bus, 1);
        if (r >= 0)
            r = sd_bus_start(bus);
        if (r < 0) {
            error = std::string("user bus: ") + strerror(-r);
            // A socket nobody listens on is a manager that does not run.
            r = r == -ECONNREFUSED || r == -ENOENT ? ENOENT : -r;
        } else {
            r = start_transient(
                bus, unit, [&](sd_bus_message* m) { return append_service_properties(m, argv, env); }, error);
        }
        sd_bus_flush_close_unref(bus);
    }
    if (as_user && !thread_euid(0)) {
        // Without root the service cannot go on safely as it was.
        log_printf("svc: cannot return to uid 0: %s\n", strerror(errno));
        abort();
    }
    return r;
}

int user_process_start(const user_account& account, const std::vector<std::string>& argv,
                       const std::vector<std::string>& env, const std::string& scope)
{
    run_start_options opts;
    opts.new_session = true;
    opts.set_user = true;
    opts.uid = account.uid;
    opts.gid = account.gid;
    opts.groups = account.groups;
    opts.replace_env = true;
    opts.env = env;
    opts.pidfd = false;
    run_started child;
    int err = run_command_start(argv, opts, child);
    if (err != 0)
        return err;
    // Nothing of ours turns a loop for this child: a thread waits for it,
    // so that it does not stay a zombie of the service.
    int pid = child.pid;
    reap_detached(pid);

    // The child starts in the service's control group; the service manager
    // moves it to a scope in the user's slice, where it no longer counts
    // as the service's and survives the service's stop.
    sd_bus* bus = nullptr;
    std::string error;
    int r = sd_bus_open_system(&bus);
    if (r < 0) {
        error = std::string("system bus: ") + strerror(-r);
    } else {
        std::string slice = "user-" + std::to_string(account.uid) + ".slice";
        r = -start_transient(
            bus, scope,
            [&](sd_bus_message* m) {
                int q = append_common(m, "Tarnell user interface");
                if (q >= 0)
                    q = sd_bus_message_append(m, "(sv)", "Slice", "s", slice.c_str());
                if (q >= 0)
                    q = sd_bus_message_append(m, "(sv)", "PIDs", "au", 1, static_cast<uint32_t>(pid));
                return q;
            },
            error);
        sd_bus_flush_close_unref(bus);
    }
    if (r < 0)
        log_printf("svc: scope %s for [%d] failed: %s\n", scope.c_str(), pid, error.c_str());
    return 0;
}
