#include "client2/engine/win32/launch_ui.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/registry.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/ui_stub.h"

namespace {

const char* const launch_key = "Software\\Brantor Tarnell";

bool has_line(const std::string& report, const std::string& line)
{
    return ("\n" + report).find("\n" + line + "\n") != std::string::npos;
}

// A session leader: a process whose environment names a display.
// It is handed over once its own environment shows: until its exec is
// through, the child shows the test's environment (or none), and a launch
// that read it then would find no display.
struct leader_process : child_process {
    explicit leader_process(const std::vector<std::string>& env) : child_process({"sleep", "60"}, env)
    {
        const std::string proc = "/proc/" + std::to_string(pid());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const std::string nul(1, '\0');
        bool ready = false;
        while (!ready && started() && std::chrono::steady_clock::now() < deadline) {
            std::ifstream comm_in(proc + "/comm");
            std::string comm;
            std::getline(comm_in, comm);
            std::ifstream environ_in(proc + "/environ");
            std::string vars((std::istreambuf_iterator<char>(environ_in)), std::istreambuf_iterator<char>());
            ready = comm == "sleep";
            for (const std::string& e : env)
                ready = ready && (nul + vars).find(nul + e + nul) != std::string::npos;
            if (!ready)
                std::this_thread::yield();
        }
        EXPECT_TRUE(ready) << "the leader never ran with its environment";
    }
};

leader_process leader_with(const std::vector<std::string>& env)
{
    return leader_process(env);
}

// A systemd manager, the user's on a bus of its own or the system's, as far
// as a launch uses it: StartTransientUnit is recorded, with the unit's
// command, environment, slice and processes.
struct fake_manager {
    struct started {
        std::string unit, mode, path, slice;
        std::vector<std::string> argv, env;
        std::vector<uint32_t> pids;
        uid_t caller_uid = 0;
    };
    bus_service svc{"org.freedesktop.systemd1"};
    sd_bus_slot* slot = nullptr;
    std::vector<started> units;

    static int read_strings(sd_bus_message* m, std::vector<std::string>& out)
    {
        char** list = nullptr;
        int r = sd_bus_message_read_strv(m, &list);
        if (r < 0)
            return r;
        for (char** p = list; p && *p; ++p) {
            out.emplace_back(*p);
            free(*p);
        }
        free(list);
        return 0;
    }

    static int start_transient(sd_bus_message* m, void* self, sd_bus_error*)
    {
        started u;
        const char *unit, *mode;
        int r = sd_bus_message_read(m, "ss", &unit, &mode);
        if (r < 0)
            return r;
        u.unit = unit;
        u.mode = mode;
        r = sd_bus_message_enter_container(m, 'a', "(sv)");
        while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "sv")) > 0) {
            const char* name;
            r = sd_bus_message_read(m, "s", &name);
            if (r < 0)
                return r;
            if (strcmp(name, "Environment") == 0) {
                r = sd_bus_message_enter_container(m, 'v', "as");
                if (r >= 0)
                    r = read_strings(m, u.env);
                if (r >= 0)
                    r = sd_bus_message_exit_container(m);
            } else if (strcmp(name, "ExecStart") == 0) {
                const char* path;
                int ignore;
                r = sd_bus_message_enter_container(m, 'v', "a(sasb)");
                if (r >= 0)
                    r = sd_bus_message_enter_container(m, 'a', "(sasb)");
                if (r >= 0)
                    r = sd_bus_message_enter_container(m, 'r', "sasb");
                if (r >= 0)
                    r = sd_bus_message_read(m, "s", &path);
                if (r >= 0)
                    u.path = path;
                if (r >= 0)
                    r = read_strings(m, u.argv);
                if (r >= 0)
                    r = sd_bus_message_read(m, "b", &ignore);
                for (int i = 0; r >= 0 && i < 3; ++i)
                    r = sd_bus_message_exit_container(m);
            } else if (strcmp(name, "Slice") == 0) {
                const char* slice;
                r = sd_bus_message_read(m, "v", "s", &slice);
                if (r >= 0)
                    u.slice = slice;
            } else if (strcmp(name, "PIDs") == 0) {
                const void* pids;
                size_t size = 0;
                r = sd_bus_message_enter_container(m, 'v', "au");
                if (r >= 0)
                    r = sd_bus_message_read_array(m, 'u', &pids, &size);
                if (r >= 0)
                    u.pids.assign(static_cast<const uint32_t*>(pids), static_cast<const uint32_t*>(pids) + size / 4);
                if (r >= 0)
                    r = sd_bus_message_exit_container(m);
            } else {
                r = sd_bus_message_skip(m, "v");
            }
            if (r >= 0)
                r = sd_bus_message_exit_container(m);
        }
        if (r < 0)
            return r;
        sd_bus_creds* creds = nullptr;
        if (sd_bus_query_sender_creds(m, SD_BUS_CREDS_EUID, &creds) >= 0)
            sd_bus_creds_get_euid(creds, &u.caller_uid);
        sd_bus_creds_unref(creds);
        static_cast<fake_manager*>(self)->units.push_back(u);
        return sd_bus_reply_method_return(m, "o", "/org/freedesktop/systemd1/job/1");
    }

    fake_manager()
    {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            // The real manager runs as the user who calls it; this one runs
            // as root and must admit the caller, who comes as the user.
            SD_BUS_METHOD("StartTransientUnit", "ssa(sv)a(sa(sv))", "o", start_transient,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        if (svc.ok())
            sd_bus_add_object_vtable(svc.bus(), &slot, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
                                     vtable, this);
        svc.start();
    }
    ~fake_manager()
    {
        svc.run([&](sd_bus*) { sd_bus_slot_unref(slot); });
    }
    std::vector<started> recorded()
    {
        std::vector<started> out;
        svc.run([&](sd_bus*) { out = units; });
        return out;
    }
};

class launch_ui_test : public ::testing::Test, public ui_stub {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.ok());
        ASSERT_NE(nobody_uid, 0u);
        ASSERT_TRUE(reg_set_value(reg_root::local_machine, launch_key, "InstallDir", REG_sz, install_dir()));
    }
};

} // namespace

// Every session but a closing one gets one start, as the session's user
// with its display; a session without a display, and one whose user has no
// account, are logged and the others still served. Without a manager of
// the user's the start is a child of the service, which the system's
// manager moves to a scope of the user's slice.
TEST_F(launch_ui_test, starts_once_in_each_session_with_a_display)
{
    fake_login1 login;
    fake_manager system_manager;
    auto leader = leader_with({"DISPLAY=:7", "XAUTHORITY=/home/x/.Xauthority", "SECRET=no"});
    auto tty_leader = leader_with({});
    ASSERT_TRUE(leader.started());
    login.add_session(session("2", "x11", "active", leader.pid()));
    login.add_session(session("3", "x11", "closing", leader.pid()));
    login.add_session(session("4", "tty", "online", tty_leader.pid()));
    fake_session orphan = session("5", "x11", "online", leader.pid());
    orphan.uid = 3999999999u;
    login.add_session(orphan);

    log_capture log;
    launch_ui();
    auto got = reports(1);
    ASSERT_EQ(got.size(), 1u) << log.text();
    const std::string& r = got[0];
    EXPECT_TRUE(has_line(r, "uid=" + std::to_string(nobody_uid))) << r;
    EXPECT_TRUE(has_line(r, "arg=--auto-start")) << r;
    EXPECT_TRUE(has_line(r, "DISPLAY=:7")) << r;
    EXPECT_TRUE(has_line(r, "XAUTHORITY=/home/x/.Xauthority")) << r;
    EXPECT_TRUE(has_line(r, "XDG_RUNTIME_DIR=" + runtime_dir())) << r;
    EXPECT_TRUE(has_line(r, "USER=nobody")) << r;
    EXPECT_TRUE(has_line(r, "LOGNAME=nobody")) << r;
    EXPECT_EQ(r.find("SECRET="), std::string::npos) << r;
    EXPECT_EQ(r.find("DBUS_SESSION_BUS_ADDRESS="), std::string::npos) << r;
    auto scopes = system_manager.recorded();
    ASSERT_EQ(scopes.size(), 1u);
    EXPECT_EQ(scopes[0].unit.rfind("tarnell-2-ui-2-", 0), 0u) << scopes[0].unit;
    EXPECT_EQ(scopes[0].unit.substr(scopes[0].unit.size() - 6), ".scope");
    EXPECT_EQ(scopes[0].slice, "user-" + std::to_string(nobody_uid) + ".slice");
    ASSERT_EQ(scopes[0].pids.size(), 1u);
    EXPECT_TRUE(has_line(r, "pid=" + std::to_string(scopes[0].pids[0]))) << r;

    std::string text = log.text();
    EXPECT_NE(text.find("svc: launch_in_session: [seat0], session_id: 2\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("session_id: 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("svc: launch_in_session: 4\nsvc: process 'explorer.exe' not found\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("svc: launch_in_session: 5\nsvc: LookupAccountSid error, 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("svc: spawned process in session 2\nsvc: ui started, session: 2\n"), std::string::npos)
        << text;
}

// With the user's own manager on the user's bus, the start is a transient
// unit there, and no child of the service.
TEST_F(launch_ui_test, user_manager_runs_it_as_a_transient_unit)
{
    fake_login1 login;
    std::string system_bus = bus.address();
    private_bus user_bus;
    ASSERT_TRUE(user_bus.ok());
    fake_manager manager;
    // The second bus stood in for the system bus while the manager
    // connected; the launch looks for logind on the first one.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", system_bus.c_str(), 1);
    std::string socket = user_bus.address().substr(strlen("unix:path="));
    socket = socket.substr(0, socket.find(','));
    // The launch reaches the user's bus as the user.
    chmod(socket.substr(0, socket.rfind('/')).c_str(), 0755);
    std::filesystem::create_symlink(socket, runtime_dir() + "/bus");

    auto leader = leader_with({"WAYLAND_DISPLAY=wayland-1"});
    login.add_session(session("c1", "wayland", "online", leader.pid()));
    log_capture log;
    launch_ui();
    auto units = manager.recorded();
    ASSERT_EQ(units.size(), 1u) << log.text();
    EXPECT_EQ(units[0].path, stub());
    EXPECT_EQ(units[0].argv, (std::vector<std::string>{stub(), "--auto-start"}));
    EXPECT_EQ(units[0].mode, "fail");
    EXPECT_EQ(units[0].caller_uid, nobody_uid);
    EXPECT_EQ(units[0].unit.rfind("tarnell-2-ui-c1-", 0), 0u) << units[0].unit;
    auto has = [&](const std::string& e) {
        return std::find(units[0].env.begin(), units[0].env.end(), e) != units[0].env.end();
    };
    EXPECT_TRUE(has("WAYLAND_DISPLAY=wayland-1"));
    EXPECT_TRUE(has("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime_dir() + "/bus"));
    EXPECT_TRUE(log.contains("svc: spawned process in session c1\n")) << log.text();
    EXPECT_TRUE(reports(1, 300).empty());
}

// "NoLaunchUi" as a DWORD, whatever its value, skips one launch and is
// used up; as text it is not the switch and stays.
TEST_F(launch_ui_test, no_launch_ui_value_skips_one_launch)
{
    fake_login1 login;
    auto leader = leader_with({"DISPLAY=:7"});
    login.add_session(session("2", "x11", "active", leader.pid()));
    const struct {
        uint32_t type;
        std::string data;
        bool launches;
    } cases[] = {
        {REG_dword, std::string(4, '\0'), false},
        {REG_sz, "1", true},
    };
    for (auto& c : cases) {
        std::filesystem::remove_all(out());
        std::filesystem::create_directories(out());
        chmod(out().c_str(), 0777);
        ASSERT_TRUE(reg_set_value(reg_root::local_machine, launch_key, "NoLaunchUi", c.type, c.data));
        log_capture log;
        launch_ui();
        EXPECT_EQ(log.contains("svc: spawned process in session 2\n"), c.launches) << c.type << log.text();
        EXPECT_EQ(reports(c.launches ? 1 : 0).size(), c.launches ? 1u : 0u);
        uint32_t type;
        std::string data;
        EXPECT_EQ(reg_get_value(reg_root::local_machine, launch_key, "NoLaunchUi", type, data, false), c.launches);
    }
}

// A program started as every user must be replaceable by root alone; a
// folder name without its trailing '/' runs into the file name and the
// start fails; without logind nothing is tried or said.
TEST_F(launch_ui_test, refusals_and_failures)
{
    auto leader = leader_with({"DISPLAY=:7"});
    const struct {
        const char* name;
        bool login;
        const char* file_mode_of;
        unsigned mode;
        std::string install_dir;
        const char* says;
    } cases[] = {
        {"stub writable by others", true, "stub", 0777, "", "svc: not starting "},
        {"folder writable by others", true, "dir", 0777, "", "svc: not starting "},
        {"no trailing slash", true, nullptr, 0, root.at("/opt/tarnell-2"),
         "svc: CreateProcessAsUser(2) error 2\nsvc: ui started, session: 2\n"},
        {"no logind", false, nullptr, 0, "", ""},
    };
    for (auto& c : cases) {
        std::unique_ptr<fake_login1> login;
        if (c.login) {
            login = std::make_unique<fake_login1>();
            login->add_session(session("2", "x11", "active", leader.pid()));
        }
        std::string dir = install_dir();
        if (c.file_mode_of)
            chmod(std::string(c.file_mode_of) == "stub" ? stub().c_str() : dir.c_str(), c.mode);
        if (!c.install_dir.empty())
            reg_set_value(reg_root::local_machine, launch_key, "InstallDir", REG_sz, c.install_dir);
        log_capture log;
        launch_ui();
        std::string text = log.text();
        if (*c.says)
            EXPECT_NE(text.find(c.says), std::string::npos) << c.name << "\n" << text;
        else
            EXPECT_EQ(text.find("svc:"), std::string::npos) << c.name << "\n" << text;
        EXPECT_EQ(text.find("svc: spawned"), std::string::npos) << c.name << "\n" << text;
        chmod(stub().c_str(), 0755);
        chmod(dir.c_str(), 0755);
        reg_set_value(reg_root::local_machine, launch_key, "InstallDir", REG_sz, install_dir());
    }
    EXPECT_TRUE(reports(0, 300).empty());
}
