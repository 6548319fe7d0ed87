#include "client2/engine/win32/launch_ui.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "common/log.h"
#include "platform/registry.h"
#include "platform/user_sessions.h"
#include "platform/user_start.h"

namespace {

const char* const product_key = "Software\\Brantor Tarnell";
const char* const ui_program = "tarnell-2-ui";

// The login's default search path (Debian's for users).
const char* const user_path = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games";

// A session whose user sits at a graphical desktop: the nearest thing to a
// desktop shell to start a window in. Its leader's environment names the
// display.
bool has_desktop(const user_session& s, std::vector<std::string>& leader_env)
{
    if (s.cls != "user" || (s.type != "x11" && s.type != "wayland") || s.leader <= 0)
        return false;
    if (!process_environment(s.leader, leader_env))
        return false;
    std::string v;
    return environment_get(leader_env, "DISPLAY", v) || environment_get(leader_env, "WAYLAND_DISPLAY", v);
}

bool is_socket(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool is_dir(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The environment of a login of the user, plus the session's display.
std::vector<std::string> session_environment(const user_account& a, const std::vector<std::string>& leader_env)
{
    std::vector<std::string> env = {
        "HOME=" + a.home, "USER=" + a.name, "LOGNAME=" + a.name, "SHELL=" + a.shell, std::string("PATH=") + user_path,
    };
    std::string runtime = user_runtime_dir(a.uid);
    if (is_dir(runtime))
        env.push_back("XDG_RUNTIME_DIR=" + runtime);
    std::string v;
    if (is_socket(runtime + "/bus"))
        env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
    else if (environment_get(leader_env, "DBUS_SESSION_BUS_ADDRESS", v))
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + v);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"})
        if (environment_get(leader_env, name, v))
            env.push_back(std::string(name) + "=" + v);
    return env;
}

// A unit name of the session's start: systemd admits letters, digits and
// ":-_.\" in names; logind's session ids are letters and digits. The
// service's pid and the time keep it apart from the unit of an earlier
// start whose interface still runs.
std::string unit_name(const std::string& session, const char* suffix)
{
    std::string name = "tarnell-2-ui-";
    for (char c : session)
        name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "-" + std::to_string(getpid()) + "-" + std::to_string(time(nullptr)) + suffix;
}

} // namespace

bool token_user_name(unsigned uid, user_account& account)
{
    int err = user_account_get(uid, account);
    if (err != 0) {
        log_printf("svc: LookupAccountSid error, %d\n", err);
        return false;
    }
    return true;
}

void launch_in_session(const user_session& session, const std::vector<std::string>& argv,
                       const std::string& command_line, int start_err)
{
    const char* id = session.id.c_str();
    log_printf("svc: launch_in_session: %s\n", id);
    std::vector<std::string> leader_env;
    if (!has_desktop(session, leader_env)) {
        log_printf("svc: process 'explorer.exe' not found\n");
        return;
    }
    user_account account;
    if (!token_user_name(session.uid, account))
        return;
    std::vector<std::string> env = session_environment(account, leader_env);

    int err = start_err;
    if (err == 0) {
        std::string unit = unit_name(session.id, ".service");
        std::string error;
        err = user_unit_start(account.uid, user_runtime_dir(account.uid) + "/bus", unit, argv, env, error);
        if (err == 0) {
            log_printf("svc: %s runs as unit %s of %s\n", command_line.c_str(), unit.c_str(), account.name.c_str());
        } else if (err == ENOENT) {
            // No manager of the user's own: a child of ours as the user,
            // moved out of the service's group.
            err = user_process_start(account, argv, env, unit_name(session.id, ".scope"));
        } else {
            log_printf("svc: StartTransientUnit(%s), %s\n", unit.c_str(), error.c_str());
        }
    }
    if (err == 0)
        log_printf("svc: spawned process in session %s\n", id);
    else
        log_printf("svc: CreateProcessAsUser(%s) error %d\n", id, err);
    log_printf("svc: ui started, session: %s\n", id);
}

void launch_ui()
{
    uint32_t type = 0;
    std::string data;
    if (reg_get_value(reg_root::local_machine, product_key, "NoLaunchUi", type, data) && type == REG_dword) {
        // One start without the interface, whatever the value holds.
        reg_delete_value(reg_root::local_machine, product_key, "NoLaunchUi");
        return;
    }
    if (!reg_get_value(reg_root::local_machine, product_key, "InstallDir", type, data) || type != REG_sz)
        return;
    // The folder as stored: without its trailing '/' the name runs into it
    // and the start fails, which each session logs.
    std::string program = data + ui_program;
    std::string command_line = "\"" + program + "\" --auto-start";

    // The program runs as every user with a session, so nobody but root
    // may be able to replace it.
    std::string why;
    int start_err = program_trusted(program, why);
    if (start_err == EPERM) {
        log_printf("svc: not starting %s: %s\n", program.c_str(), why.c_str());
        return;
    }

    std::vector<user_session> sessions;
    int err = 0;
    user_sessions_result r = user_sessions_list(sessions, err);
    if (r == user_sessions_result::no_logind)
        return;
    if (r == user_sessions_result::failed) {
        log_printf("svc: WTSEnumerateSessions, error %d\n", err);
        return;
    }
    std::vector<std::string> argv = {program, "--auto-start"};
    for (auto& s : sessions) {
        if (s.state == "closing")
            continue;
        log_printf("svc: launch_in_session: [%s], session_id: %s\n", s.seat.empty() ? s.type.c_str() : s.seat.c_str(),
                   s.id.c_str());
        launch_in_session(s, argv, command_line, start_err);
    }
}
