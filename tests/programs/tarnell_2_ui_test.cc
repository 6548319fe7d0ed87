// tarnell-2-ui as its users run it: a child process on Qt's offscreen
// platform, its settings, runtime and data folders in the test's, against
// no engine, the stand-in engine, or the real engine logged in to the test
// server. Its log, "t2-ui.log" in its settings folder, says what it did.

#include "platform/named_event.h"
#include "support/child_process.h"
#include "support/engine_program.h"
#include "support/fake_engine.h"
#include "support/fake_notifications.h"
#include "support/fake_systemd.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/x_display.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

size_t count_of(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

bool eventually(const std::function<bool()>& cond, int timeout_ms = 20000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

struct ui_program : ::testing::Test {
    temp_dir dir;
    std::string run = dir.file("run");
    std::string cfg = dir.file("cfg");
    std::string root = dir.file("root");
    std::string events = run + "/tarnell-2-ui";

    void SetUp() override
    {
        mkdir(run.c_str(), 0700);
        mkdir(cfg.c_str(), 0700);
        mkdir(root.c_str(), 0700);
    }

    std::vector<std::string> env(const std::string& runtime) const
    {
        return {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime, "XDG_DATA_HOME=" + dir.file("data"),
                "TARNELL_ROOT=" + root};
    }
    std::vector<std::string> env() const { return env(run); }
    std::unique_ptr<child_process> start(std::vector<std::string> args, const std::vector<std::string>& prefix = {})
    {
        std::vector<std::string> argv = prefix;
        argv.push_back(test_paths::tarnell_2_ui);
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<child_process>(argv, env());
    }
    std::string log(const std::string& folder) const
    {
        std::string path = folder + "/t2-ui.log";
        return temp_dir::exists(path) ? temp_dir::read(path) : std::string();
    }
    bool log_shows(const std::string& folder, const std::string& needle, int timeout_ms = 20000) const
    {
        return eventually([&] { return log(folder).find(needle) != std::string::npos; }, timeout_ms);
    }
    int signal(const std::string& name) const { return named_event::signal(events + "/" + name); }
    // The environment of a program whose saves of "t2-ui.ini" wait at their
    // rename once `arm` exists, until `go_on` does (held_rename.cc); each
    // held rename's temporary file is noted in `note`.
    std::vector<std::string> held_rename_env(const std::string& arm, const std::string& note,
                                             const std::string& go_on) const
    {
        std::vector<std::string> e = env();
        e.push_back("LD_PRELOAD=" + std::string(test_paths::held_rename));
        e.push_back("HELD_RENAME_NAME=/t2-ui.ini");
        e.push_back("HELD_RENAME_ARM=" + arm);
        e.push_back("HELD_RENAME_NOTE=" + note);
        e.push_back("HELD_RENAME_MARK=" + go_on);
#ifdef __SANITIZE_ADDRESS__
        // The helper comes before the sanitizer's runtime.
        const char* asan = getenv("ASAN_OPTIONS");
        e.push_back("ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0");
#endif
        return e;
    }
};

} // namespace

TEST_F(ui_program, no_engine_with_auto_start_ends_without_a_window)
{
    // No "-c": the default folder is made below the data folder.
    auto ui = start({"--auto-start", "-t", "0"});
    EXPECT_EQ(child_process::exit_code(ui->wait_exit(20000)), 0) << ui->output();
    std::string folder = dir.file("data") + "/Brantor Tarnell";
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string text = log(folder);
    EXPECT_NE(text.find("ipc: app::on_ipc_init - result: 1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("self-diagnosis"), std::string::npos) << text;
    EXPECT_EQ(text.find("ui: term\n") == std::string::npos, false) << text;
}

// After `su` a shell has no XDG_RUNTIME_DIR, or the other user's: the
// program takes logind's folder for its user when there is one, and
// otherwise says why it cannot run and fails (it used to end silently with
// status 0). Qt is given the same folder: it used to say first that it
// defaulted to a folder of its own in /tmp, and made it.
TEST_F(ui_program, runtime_folder_from_logind_or_a_failure_that_says_why)
{
    const std::string logind = root + "/run/user/" + std::to_string(geteuid());
    std::string others = dir.file("others");
    mkdir(others.c_str(), 0700);
    bool as_root = geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
    }
    const struct {
        const char* name;
        std::string runtime;
        bool make_logind;
    } cases[] = {
        {"unset_without_logind", "", false},
        {"unset_with_logind", "", true},
        {"another_users", others, true},
    };
    for (const auto& c : cases) {
        if (c.runtime == others && !as_root)
            continue; // needs root to give a folder to another user
        std::filesystem::remove_all(root + "/run");
        if (c.make_logind) {
            std::filesystem::create_directories(root + "/run/user");
            ASSERT_EQ(mkdir(logind.c_str(), 0700), 0);
        }
        child_process ui({test_paths::tarnell_2_ui, "--auto-start", "-t", "0", "-c", cfg}, env(c.runtime));
        int code = child_process::exit_code(ui.wait_exit(20000));
        // Qt takes the program's runtime folder, so it neither says that it
        // defaults to one of its own nor makes one.
        EXPECT_EQ(ui.output().find("QStandardPaths"), std::string::npos) << c.name << ui.output();
        if (c.make_logind) {
            EXPECT_EQ(code, 0) << c.name << ui.output();
            EXPECT_TRUE(std::filesystem::is_directory(logind + "/tarnell-2-ui")) << c.name;
        } else {
            // The one line, before the settings are read or logged to.
            EXPECT_EQ(code, 1) << c.name << ui.output();
            const std::string why = "no runtime folder: XDG_RUNTIME_DIR is not set; " + logind +
                                    ": No such file or directory\n";
            EXPECT_EQ(ui.output(), "tarnell-2-ui: " + why);
            EXPECT_EQ(log(cfg), "");
        }
    }
}

TEST_F(ui_program, no_engine_opens_the_self_diagnosis_and_a_stop_ends_it)
{
    // A system bus of the test's own, whose systemd has the engine's unit
    // stopped.
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    fake_systemd systemd;
    systemd.set_unit("loaded", "inactive");
    auto ui = start({"-t", "0", "-c", cfg});
    ASSERT_TRUE(log_shows(cfg, "sys: self-diagnosis opened (engine unreachable)\n")) << log(cfg);
    // The start-up mode runs its three tests by itself; both programs lie
    // in the build's program folder.
    ASSERT_TRUE(log_shows(cfg, "ui: self-diagnosis: [Driver] ")) << log(cfg);
    const std::string text = log(cfg);
    // The first finding says that the engine is not running.
    size_t service = text.find(
        "ui: self-diagnosis: [Tarnell service] YELLOW, The engine is not running - Service status: Stopped\n");
    size_t files = text.find("ui: self-diagnosis: [Files & Folders] GREEN, All required files found\n");
    size_t driver = text.find("ui: self-diagnosis: [Driver] ");
    EXPECT_NE(service, std::string::npos) << text;
    EXPECT_NE(files, std::string::npos) << text;
    EXPECT_LT(service, files);
    EXPECT_LT(files, driver);
    EXPECT_EQ(child_process::exit_code(ui->terminate(20000)), 0) << ui->output();
}

TEST_F(ui_program, no_engine_at_first_is_said_at_once_and_an_engine_that_comes_is_linked)
{
    // A wait of a minute: the program says at its first attempt that it
    // found no engine, and links the engine that comes meanwhile.
    auto ui = start({"-t", "60", "-c", cfg});
    ASSERT_TRUE(log_shows(cfg, "sys: no engine yet, still trying\n")) << log(cfg) << ui->output();
    EXPECT_EQ(log(cfg).find("self-diagnosis"), std::string::npos) << log(cfg);
    fake_engine engine(root + "/run/tarnell-2/Tarnell2.Rpc");
    engine.start();
    ASSERT_TRUE(log_shows(cfg, "sys: started")) << log(cfg) << ui->output();
    EXPECT_EQ(child_process::exit_code(ui->terminate(20000)), 0) << ui->output();
}

// Found in review: with --auto-start a stop signal was logged at once but
// the program went on waiting for the engine for its three minutes.
TEST_F(ui_program, a_stop_signal_ends_the_wait_for_the_engine)
{
    auto ui = start({"-a", "-c", cfg});
    ASSERT_TRUE(log_shows(cfg, "ipc: init(), waiting for the engine up to 180 s\n")) << log(cfg) << ui->output();
    // Generous: well inside the wait it must cut short.
    EXPECT_EQ(child_process::exit_code(ui->terminate(60000)), 0) << ui->output();
    const std::string text = log(cfg);
    EXPECT_NE(text.find("sys: exit requested\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ipc: init(), stopped while waiting for the engine\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("self-diagnosis"), std::string::npos) << text;
}

// Settings it cannot read end the run as a failure (status 1, as a
// settings folder it cannot use does): it used to exit 0.
TEST_F(ui_program, unreadable_settings_end_it_before_it_takes_the_lock)
{
    std::filesystem::create_directories(cfg + "/t2-ui.cfg");
    auto ui = start({"-a", "-c", cfg});
    EXPECT_EQ(child_process::exit_code(ui->wait_exit(20000)), 1) << ui->output();
    EXPECT_FALSE(temp_dir::exists(events + "/Tarnell2.Running.lock"));
    EXPECT_FALSE(temp_dir::exists(cfg + "/t2-ui.ini"));
}

// "-c" with a folder that is not there: the program makes it (and the
// folders on the way), private as the default one, with a trailing slash
// too (that once made it 0755), and saves into it. One that it cannot make
// ends it at once, before it takes the lock, with a message that names the
// folder and why (it used to run on and save nothing, without a word), and
// takes away the folders it made on the way (they used to stay).
TEST_F(ui_program, a_missing_settings_folder_is_made_or_named)
{
    for (const std::string& made : {dir.file("new") + "/settings", dir.file("new-slash") + "/settings/"}) {
        SCOPED_TRACE(made);
        fake_engine engine(root + "/run/tarnell-2/Tarnell2.Rpc");
        engine.start();
        auto ui = start({"-c", made, "--no-splash"});
        ASSERT_TRUE(log_shows(made, "sys: started")) << log(made) << ui->output();
        EXPECT_NE(log(made).find("sys: settings folder [" + made + "] made\n"), std::string::npos) << log(made);
        struct stat st;
        ASSERT_EQ(stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(signal("Tarnell2.Shutdown"), 0);
        EXPECT_EQ(child_process::exit_code(ui->wait_exit(20000)), 0) << ui->output();
        EXPECT_TRUE(temp_dir::exists(made + "/t2-ui.cfg"));
        EXPECT_TRUE(temp_dir::exists(made + "/t2-ui.ini"));
        engine.finish();
    }

    // A file stands where the folder's parent would be, at once or past a
    // folder that the run makes first: the message box (which a stop
    // signal closes) and the terminal name the folder.
    temp_dir::write(dir.file("plain"), "x");
    for (const std::string& bad : {dir.file("plain") + "/settings", dir.file("on-the-way") + "/../plain/settings"}) {
        SCOPED_TRACE(bad);
        auto refused = start({"-c", bad});
        const std::string said = "tarnell-2-ui: cannot use the settings folder " + bad + ": Not a directory\n";
        ASSERT_TRUE(refused->wait_for(said, 20000)) << refused->output();
        EXPECT_EQ(child_process::exit_code(refused->terminate(20000)), 1) << refused->output();
        EXPECT_FALSE(temp_dir::exists(dir.file("on-the-way")));
        EXPECT_EQ(temp_dir::read(dir.file("plain")), "x");
    }
}

// A user that the engine does not admit (the engine refuses its greeting)
// gets the engine's message, and the run takes away what it made for its
// log: the log it created and the folders its own mkdir made, deepest
// first, each only while empty. Whatever else is there stays: the user's
// files in a folder it was given, and another program's files written
// beside the run's own while it ran (it once removed the shallowest folder
// it had found missing, with everything in it).
TEST_F(ui_program, a_user_the_engine_refuses_takes_away_only_what_its_run_made)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the interface as another user";
    const uid_t nobody = 65534;
    netns ns("uirefuse");
    ASSERT_TRUE(ns.ok());
    const std::string engine_cfg = dir.file("engine");
    std::filesystem::create_directories(engine_cfg);
    temp_dir::write(engine_cfg + "/t2-engine.cfg", "Conn.LbMask 0\nConn.Mask 1\nConn.SrvAddr 127.0.0.1\nConn.SrvPort 9\n");
    // The test's folders let the user through to the engine's socket.
    chmod(dir.path().c_str(), 0755);
    chmod(root.c_str(), 0755);
    // Made as the user's own: a file (or, ending in "/", a folder) and the
    // folders on its way.
    auto make_as_user = [&](const std::string& home, const std::string& rel, const std::string& text) {
        std::string path = home;
        size_t at = 0;
        for (size_t slash; (slash = rel.find('/', at)) != std::string::npos; at = slash + 1) {
            path += "/" + rel.substr(at, slash - at);
            if (mkdir(path.c_str(), 0700) == 0) {
                ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
            }
        }
        if (at == rel.size())
            return;
        path += "/" + rel.substr(at);
        temp_dir::write(path, text);
        ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
    };
    // A file's text: its name, or what its kind needs to load.
    const std::string earlier_log = "01/02 03:04:05.006 sys: an earlier run\n";
    auto text_of = [&](const std::string& rel) {
        return rel.ends_with(".log") ? earlier_log : rel.ends_with(".cfg") ? std::string("Debug.Log 1\n") : rel;
    };

    const struct {
        const char* name;
        std::string folder;                 // "-c", below the home; "" for the default folder
        std::vector<std::string> before;    // the user's, there before the run
        std::vector<std::string> meanwhile; // another program's, written while the run waits or shows its box
        bool engine_later;                  // the engine starts only once the interface waits for it
        std::vector<std::string> left;      // the home afterwards
    } cases[] = {
        {"the default folder, nothing else", "", {}, {}, false, {}},
        {"the default folder, another program writes into its parents while the box is up", "", {},
         {".local/share/keyrings/login.keyring", ".local/bin/mytool"}, false,
         {".local", ".local/bin", ".local/bin/mytool", ".local/share", ".local/share/keyrings",
          ".local/share/keyrings/login.keyring"}},
        {"-c below a missing folder, where the user saves while the interface waits for an engine",
         "Documents/Tarnell", {}, {"Documents/thesis.odt"}, true, {"Documents", "Documents/thesis.odt"}},
        {"-c an existing folder with the user's files", "Tarnell",
         {"Tarnell/t2-ui.cfg", "Tarnell/t2-ui.log", "Tarnell/notes.txt", "Tarnell/old/keep.txt"}, {}, false,
         {"Tarnell", "Tarnell/notes.txt", "Tarnell/old", "Tarnell/old/keep.txt", "Tarnell/t2-ui.cfg",
          "Tarnell/t2-ui.log"}},
        {"-c an existing empty folder", "Tarnell", {"Tarnell/"}, {}, false, {"Tarnell"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = dir.file("home" + std::to_string(n));
        const std::string runtime = dir.file("run" + std::to_string(n++));
        for (const std::string& folder : {home, runtime}) {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(chown(folder.c_str(), nobody, nobody), 0);
        }
        for (const std::string& rel : c.before)
            make_as_user(home, rel, text_of(rel));
        const std::string folder = c.folder.empty() ? home + "/.local/share/Brantor Tarnell" : home + "/" + c.folder;

        std::unique_ptr<child_process> engine;
        auto start_engine = [&] {
            engine = engine_program_start(test_paths::tarnell_2, ns, root, engine_cfg);
            ASSERT_TRUE(engine->wait_for(engine_running_line)) << engine->output();
        };
        if (!c.engine_later)
            start_engine();
        std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=0", "--clear-groups",
                                      test_paths::tarnell_2_ui, "-t", "60"};
        if (!c.folder.empty())
            argv.insert(argv.end(), {"-c", folder});
        child_process ui(argv, {"QT_QPA_PLATFORM=offscreen", "HOME=" + home, "XDG_RUNTIME_DIR=" + runtime,
                                "TARNELL_ROOT=" + root});
        auto others_write = [&] {
            for (const std::string& rel : c.meanwhile)
                make_as_user(home, rel, "another program's\n");
        };
        if (c.engine_later) {
            ASSERT_TRUE(log_shows(folder, "sys: no engine yet, still trying\n")) << log(folder) << ui.output();
            others_write();
            start_engine();
        }
        const std::string said = "tarnell-2-ui: Tarnell is running as a background process, but the user nobody\n"
                                 "may not use it: run Tarnell as a member of the group tarnell, or as root.\n";
        ASSERT_TRUE(ui.wait_for(said, 20000)) << ui.output() << log(folder);
        // The message box is up; a stop signal closes it, as the user would.
        if (!c.engine_later)
            others_write();
        // A failure, for whatever started it.
        EXPECT_EQ(child_process::exit_code(ui.terminate(20000)), 2) << ui.output();

        std::vector<std::string> left;
        for (const auto& e : std::filesystem::recursive_directory_iterator(home))
            left.push_back(e.path().string().substr(home.size() + 1));
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
        // What stays is as it was; an earlier log only gained this run's lines.
        for (const std::string& rel : c.before) {
            if (rel.ends_with(".log")) {
                EXPECT_TRUE(temp_dir::read(home + "/" + rel).starts_with(earlier_log)) << rel;
            } else if (!rel.ends_with("/")) {
                EXPECT_EQ(temp_dir::read(home + "/" + rel), text_of(rel)) << rel;
            }
        }
        for (const std::string& rel : c.meanwhile)
            EXPECT_EQ(temp_dir::read(home + "/" + rel), "another program's\n");
        EXPECT_EQ(child_process::exit_code(engine->terminate()), 0) << engine->output();
    }
}

// Without a usable display (after ssh or sudo, or with DISPLAY naming no
// server) the program says so on one line that names the display and fails
// with status 1, before it makes or logs anything. Qt used to abort, so the
// escort's watchdog wrote a crash report and killed it (status 137). A
// platform that Qt cannot start for another reason ends the same way, with
// Qt's cause on the line.
TEST_F(ui_program, without_a_display_it_says_so_and_fails_without_a_crash_report)
{
    const std::string none = x_display_unused(7300);
    const std::string other = x_display_unused(7400);
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string said; // all of standard error, or with `qt` the start of its last line
        bool qt;
        bool wayland = false; // `said` then ends in what Qt's Wayland support left
    } cases[] = {
        {"DISPLAY naming no server", {}, {"DISPLAY=" + none}, "tarnell-2-ui: cannot open the display " + none + "\n",
         false},
        {"no DISPLAY", {}, {}, "tarnell-2-ui: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n", false},
        {"-display naming no server", {"-display", other}, {"DISPLAY=" + none},
         "tarnell-2-ui: cannot open the display " + other + "\n", false},
        {"a platform Qt does not have", {"-platform", "nosuch"}, {},
         "tarnell-2-ui: Could not find the Qt platform plugin \"nosuch\"", true},
        // In a Wayland session Qt goes on to X11 when Wayland does not
        // start: no Wayland support in Qt (as here) or no Wayland display
        // at the name (in the test's runtime folder).
        {"a Wayland session with DISPLAY naming no server", {}, {"WAYLAND_DISPLAY=wayland-0", "DISPLAY=" + none},
         "tarnell-2-ui: cannot open the display " + none, false, true},
        {"a Wayland session type without DISPLAY", {}, {"XDG_SESSION_TYPE=wayland"},
         "tarnell-2-ui: no display: DISPLAY is not set", false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing of the test's own session may choose the platform.
        std::vector<std::string> argv{"env",
                                      "-u", "DISPLAY",
                                      "-u", "WAYLAND_DISPLAY",
                                      "-u", "XDG_SESSION_TYPE",
                                      "-u", "QT_QPA_PLATFORM",
                                      "XDG_RUNTIME_DIR=" + run,
                                      "XDG_DATA_HOME=" + dir.file("data"),
                                      "TARNELL_ROOT=" + root};
        argv.insert(argv.end(), c.env.begin(), c.env.end());
        argv.insert(argv.end(), {test_paths::tarnell_2_ui, "-c", cfg});
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::string err = dir.file("err" + std::to_string(n++));
        child_process ui(argv, {}, err);
        int status = ui.wait_exit(20000);
        ASSERT_TRUE(WIFEXITED(status)) << status << temp_dir::read(err);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string said = temp_dir::read(err);
        if (c.qt) {
            // Qt's own lines come first; the program's is the last.
            size_t last = said.rfind('\n', said.size() - 2);
            last = last == std::string::npos ? 0 : last + 1;
            EXPECT_TRUE(said.ends_with("\n") && said.substr(last).starts_with(c.said)) << said;
        } else if (c.wayland) {
            EXPECT_TRUE(said == c.said + " (and Qt has no Wayland support here)\n" ||
                        said == c.said + ", and the Wayland display wayland-0 does not answer\n")
                << said;
        } else {
            EXPECT_EQ(said, c.said);
        }
        EXPECT_EQ(log(cfg), "");
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        EXPECT_FALSE(e.path().filename().string().starts_with("crash-")) << e.path();
}

// In a Wayland session on a working X display, where Qt has no Wayland
// platform plugin, a start says nothing of Wayland: Qt used to warn on
// every start that it could not find the plugin "wayland", then took X11
// all the same. A platform the user names is left as given, and so is
// Qt's default where Qt finds a Wayland plugin (the stand-in, which Qt then
// fails to start, and says so): Qt tries Wayland and its warning stays. On
// a host whose Qt has a Wayland plugin of its own, the default's start is
// Qt's, warning and all.
TEST_F(ui_program, a_wayland_session_without_qts_wayland_plugin_starts_on_x11_without_a_warning)
{
    x_display x;
    ASSERT_TRUE(x.ok()) << x.error();
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        bool qt_default; // no Wayland warning where the host's Qt has no Wayland plugin
    } cases[] = {
        // First: what Qt says here tells whether it has a Wayland plugin.
        {"QT_QPA_PLATFORM as given", {}, {"QT_QPA_PLATFORM=wayland;xcb"}, false},
        {"-platform as given", {"-platform", "wayland;xcb"}, {}, false},
        {"a Wayland plugin where Qt looks", {},
         {"QT_QPA_PLATFORM_PLUGIN_PATH=" + std::string(test_paths::wayland_plugin_dir)}, false},
        {"Qt's own default", {}, {}, true},
        {"Qt's own default, QT_QPA_PLATFORM empty", {}, {"QT_QPA_PLATFORM="}, true},
    };
    bool host_wayland = false;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A Wayland session whose display no compositor serves: nothing
        // listens in the test's runtime folder.
        std::vector<std::string> argv{"env",
                                      "-u", "QT_QPA_PLATFORM",
                                      "-u", "QT_QPA_PLATFORM_PLUGIN_PATH",
                                      "-u", "QT_PLUGIN_PATH",
                                      "DISPLAY=" + x.name(),
                                      "WAYLAND_DISPLAY=wayland-0",
                                      "XDG_SESSION_TYPE=wayland",
                                      "XDG_RUNTIME_DIR=" + run,
                                      "XDG_DATA_HOME=" + dir.file("data"),
                                      "TARNELL_ROOT=" + root};
        argv.insert(argv.end(), c.env.begin(), c.env.end());
        const std::string folder = dir.file("cfg" + std::to_string(n));
        argv.insert(argv.end(), {test_paths::tarnell_2_ui, "-a", "-t", "0", "-c", folder});
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::string err = dir.file("err" + std::to_string(n++));
        child_process ui(argv, {}, err);
        EXPECT_EQ(child_process::exit_code(ui.wait_exit(20000)), 0) << temp_dir::read(err);
        // Qt took its own arguments out; the program saw the rest.
        EXPECT_NE(log(folder).find("ipc: app::on_ipc_init - result: 1\n"), std::string::npos) << log(folder);
        const std::string said = temp_dir::read(err);
        const bool wayland_said = said.find("wayland") != std::string::npos;
        if (c.qt_default) {
            EXPECT_EQ(wayland_said, host_wayland) << said;
        } else {
            EXPECT_TRUE(wayland_said) << said;
        }
        // A Qt without a Wayland plugin of its own says it found none
        // where it looks by default.
        if (n == 1)
            host_wayland = said.find("Could not find the Qt platform plugin \"wayland\" in \"\"") == std::string::npos;
    }
}

TEST_F(ui_program, one_copy_per_user_and_the_shutdown_event)
{
    fake_engine engine(root + "/run/tarnell-2/Tarnell2.Rpc");
    engine.start();
    auto first = start({"-c", cfg, "--no-splash"});
    ASSERT_TRUE(log_shows(cfg, "sys: started")) << log(cfg) << first->output();

    // A copy started by the user wakes the first and writes no settings.
    std::string second_cfg = dir.file("cfg2");
    mkdir(second_cfg.c_str(), 0700);
    auto second = start({"-c", second_cfg});
    EXPECT_EQ(child_process::exit_code(second->wait_exit(20000)), 0) << second->output();
    EXPECT_NE(log(second_cfg).find("sys: another app is running = 1\n"), std::string::npos) << log(second_cfg);
    for (const char* f : {"t2-ui.cfg", "t2-ui.ini", "t2-ui-nets.ini", "t2-ui-peers.cfg"})
        EXPECT_FALSE(temp_dir::exists(second_cfg + "/" + f)) << f;
    ASSERT_TRUE(log_shows(cfg, "sys: Got evRefresh\n")) << log(cfg);
    ASSERT_TRUE(log_shows(cfg, "sys: restore window\n")) << log(cfg);

    // One started for a logged-on user wakes nobody.
    auto third = start({"-c", second_cfg, "--auto-start"});
    EXPECT_EQ(child_process::exit_code(third->wait_exit(20000)), 0) << third->output();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(count_of(log(cfg), "sys: Got evRefresh\n"), 1u) << log(cfg);

    // An installer, as root, closes it through its shutdown event.
    ASSERT_EQ(signal("Tarnell2.Shutdown"), 0);
    EXPECT_EQ(child_process::exit_code(first->wait_exit(20000)), 0) << first->output();
    EXPECT_NE(log(cfg).find("sys: Got evStop\n"), std::string::npos);
    EXPECT_TRUE(temp_dir::exists(cfg + "/t2-ui.cfg"));
    engine.finish();
}

// A kill during a save leaves the save's temporary file beside the saved
// one, holding what the file held then, a chat message read since among
// it: the start removes the temporaries of the interface's own files once
// it holds its lock, and only those (another program's, the user's, a
// name of another form and a folder stay). A second copy on the same
// folder, which ends at the lock, leaves the first one's alone: that may
// be a save under way.
TEST_F(ui_program, its_start_removes_the_leftovers_of_its_own_saves_and_nothing_else)
{
    fake_engine engine(root + "/run/tarnell-2/Tarnell2.Rpc");
    engine.start();
    const char* const own[] = {
        ".t2-ui-unread.ini.t2tmp-Ab12Cd", ".t2-ui.ini.t2tmp-x9Y8z7",      ".t2-ui.ini.bak.t2tmp-000000",
        ".t2-ui-peers.ini.t2tmp-QQQQQQ", ".t2-ui-nets.ini.t2tmp-abcdef", ".t2-ui.cfg.t2tmp-Zz99Zz",
        ".t2-ui.cfg.bak.t2tmp-a1b2c3",   ".t2-ui-peers.cfg.t2tmp-A1B2C3",
    };
    const char* const others[] = {
        ".t2-engine.cfg.t2tmp-Ab12Cd",     ".t2-notes.t2tmp-Ab12Cd",        ".t2-ui-unread.ini.t2tmp-Ab12C",
        ".t2-ui-unread.ini.t2tmp-Ab12Cde", "t2-ui-unread.ini.t2tmp-Ab12Cd", ".t2-ui-unread.ini.backup",
        ".t2-ui.log.t2tmp-Ab12Cd",         ".t2-ui-override.cfg.t2tmp-Ab12Cd",
    };
    for (const char* name : own)
        temp_dir::write(cfg + "/" + name, "a chat message read since");
    for (const char* name : others)
        temp_dir::write(cfg + "/" + name, "not the interface's");
    const std::string folder = cfg + "/.t2-ui.ini.t2tmp-Fo1der";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);

    auto first = start({"-c", cfg, "--no-splash"});
    ASSERT_TRUE(log_shows(cfg, "sys: started")) << log(cfg) << first->output();
    for (const char* name : own) {
        EXPECT_FALSE(temp_dir::exists(cfg + "/" + name)) << name;
        EXPECT_NE(log(cfg).find("sys: removed [" + cfg + "/" + name + "], left by an unfinished save\n"),
                  std::string::npos)
            << name << "\n"
            << log(cfg);
    }
    for (const char* name : others)
        EXPECT_EQ(temp_dir::read(cfg + "/" + name), "not the interface's") << name;
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    const std::string under_way = cfg + "/.t2-ui-unread.ini.t2tmp-Ongo1n";
    temp_dir::write(under_way, "the first copy's save");
    auto second = start({"-c", cfg, "--no-splash"});
    EXPECT_EQ(child_process::exit_code(second->wait_exit(20000)), 0) << second->output();
    EXPECT_NE(log(cfg).find("sys: another app is running = 1\n"), std::string::npos) << log(cfg);
    EXPECT_TRUE(temp_dir::exists(under_way));

    ASSERT_EQ(signal("Tarnell2.Shutdown"), 0);
    EXPECT_EQ(child_process::exit_code(first->wait_exit(20000)), 0) << first->output();
    engine.finish();
}

// The copy that ends saves its files before it lets go of its lock: a copy
// started while its last save is under way (the save's rename held here)
// ends at the lock and leaves the save's temporary file alone, and the save
// goes through. The lock used to go first: such a copy took it and removed
// the save under way as a leftover, and the save failed.
TEST_F(ui_program, a_copy_started_while_the_last_one_saves_leaves_the_save_alone)
{
    fake_engine engine(root + "/run/tarnell-2/Tarnell2.Rpc");
    engine.start();
    const std::string arm = dir.file("arm"), note = dir.file("held"), go_on = dir.file("go-on");
    const std::vector<std::string> held_env = held_rename_env(arm, note, go_on);
    child_process first({test_paths::tarnell_2_ui, "-c", cfg, "--no-splash"}, held_env);
    ASSERT_TRUE(log_shows(cfg, "sys: started")) << log(cfg) << first.output();

    // Its last save of the state waits at its rename.
    temp_dir::write(arm, "");
    ASSERT_EQ(signal("Tarnell2.Shutdown"), 0);
    ASSERT_TRUE(eventually([&] { return temp_dir::exists(note); })) << log(cfg) << first.output();
    std::string held = temp_dir::read(note);
    held = held.substr(0, held.find('\n'));
    ASSERT_TRUE(temp_dir::exists(held)) << held;

    auto second = start({"-c", cfg, "--no-splash"});
    EXPECT_EQ(child_process::exit_code(second->wait_exit(20000)), 0) << second->output() << log(cfg);
    EXPECT_NE(log(cfg).find("sys: another app is running = 1\n"), std::string::npos) << log(cfg);
    EXPECT_TRUE(temp_dir::exists(held)) << log(cfg);

    temp_dir::write(go_on, "");
    EXPECT_EQ(child_process::exit_code(first.wait_exit(20000)), 0) << first.output();
    const std::string text = log(cfg);
    EXPECT_EQ(text.find("left by an unfinished save"), std::string::npos) << text;
    EXPECT_EQ(text.find("cannot write"), std::string::npos) << text;
    EXPECT_FALSE(temp_dir::exists(held));
    EXPECT_TRUE(temp_dir::exists(cfg + "/t2-ui.ini"));
    engine.finish();
}

// The main window's map state on the display, as the X server has it.
bool x_viewable(xcb_connection_t* c, xcb_window_t w)
{
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return viewable;
}

xcb_atom_t x_atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return atom;
}

// WM_DELETE_WINDOW, what a window manager's close button sends.
void x_send_close(xcb_connection_t* c, xcb_window_t w)
{
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = x_atom(c, "WM_PROTOCOLS");
    e.data.data32[0] = x_atom(c, "WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c);
}

// A save on a slow disk does not hold the window: with the state's save
// after a restore held at its rename (as a disk that takes seconds to sync
// holds it), a close from the window manager hides the main window into the
// tray at once, and the save goes through once the disk lets it. Before,
// the timed save wrote on the GUI thread, and a close or a restore that
// came while it synced waited for the disk: on a slow or busy disk a close
// right after a restore was taken for lost.
TEST_F(ui_program, a_close_while_a_save_waits_for_the_disk_hides_the_window_at_once)
{
    x_display x;
    ASSERT_TRUE(x.ok()) << x.error();
    ASSERT_TRUE(x.start_tray_host()) << x.error();
    fake_engine engine(root + "/run/tarnell-2/Tarnell2.Rpc");
    engine.start();
    const std::string arm = dir.file("arm"), note = dir.file("held"), go_on = dir.file("go-on");
    std::vector<std::string> held_env = held_rename_env(arm, note, go_on);
    std::replace(held_env.begin(), held_env.end(), std::string("QT_QPA_PLATFORM=offscreen"),
                 std::string("QT_QPA_PLATFORM=xcb"));
    held_env.push_back("DISPLAY=" + x.name());
    child_process first({test_paths::tarnell_2_ui, "-c", cfg, "--no-splash"}, held_env);
    ASSERT_TRUE(log_shows(cfg, "sys: started")) << log(cfg) << first.output();

    xcb_connection_t* c = xcb_connect(x.name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    struct disconnect {
        xcb_connection_t* c;
        ~disconnect() { xcb_disconnect(c); }
    } hold{c};
    // The main window, found by its title once it is on the screen.
    xcb_window_t main = 0;
    ASSERT_TRUE(eventually([&] {
        child_process search({"xdotool", "search", "--onlyvisible", "--name", "^Tarnell$"},
                             {"DISPLAY=" + x.name()});
        search.wait_exit(10000);
        main = xcb_window_t(std::strtoul(search.output().c_str(), nullptr, 10));
        return main != 0;
    })) << log(cfg);
    ASSERT_TRUE(eventually([&] { return x_viewable(c, main); }));

    // A second start brings the window back, which the next timed save
    // writes; its rename waits.
    temp_dir::write(arm, "");
    auto second = start({"-c", cfg, "--no-splash"});
    EXPECT_EQ(child_process::exit_code(second->wait_exit(20000)), 0) << second->output();
    ASSERT_TRUE(eventually([&] { return temp_dir::exists(note); })) << log(cfg);

    x_send_close(c, main);
    const bool hidden = eventually([&] { return !x_viewable(c, main); });
    temp_dir::write(go_on, "");
    EXPECT_TRUE(hidden) << log(cfg);
    EXPECT_NE(log(cfg).find("ui: close of the main window (shown to Qt)"), std::string::npos) << log(cfg);

    ASSERT_EQ(signal("Tarnell2.Shutdown"), 0);
    EXPECT_EQ(child_process::exit_code(first.wait_exit(20000)), 0) << first.output();
    const std::string text = log(cfg);
    EXPECT_EQ(text.find("cannot write"), std::string::npos) << text;
    EXPECT_NE(text.find("sta: saved()"), std::string::npos) << text;
    engine.finish();
    x.stop_tray_host();
}

// Run as root with fresh settings, the first login's browser window opens
// and shows its page: the web engine's sandbox, which refuses root and used
// to end the program at that window, is off for root, and the log says so.
TEST_F(ui_program, as_root_the_first_login_window_opens)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    fake_engine engine(root + "/run/tarnell-2/Tarnell2.Rpc");
    // The engine asks for the login (attach) once the link is up.
    std::atomic<bool> asked = false;
    engine.on_message = [&](const bytes& msg, fake_engine::link& l) {
        engine.standard(msg, l);
        if (!msg.empty() && uint8_t(msg[0]) == IPC_sync && !asked.exchange(true))
            l.send(bytes(1, char(IPC_ev_attach_needed)));
    };
    engine.start();
    auto ui = start({"-c", cfg, "--no-splash"});
    ASSERT_TRUE(log_shows(cfg, "ipc: received ev_attach_needed\n")) << log(cfg) << ui->output();
    ASSERT_TRUE(log_shows(cfg, "bld: window 643 shows its page\n", 60000)) << log(cfg) << ui->output();
    const std::string text = log(cfg);
    EXPECT_EQ(count_of(text, "bld: the web windows run without their sandbox (running as root)\n"), 1u) << text;
    EXPECT_EQ(text.find("cannot show its page"), std::string::npos) << text;

    ASSERT_EQ(signal("Tarnell2.Shutdown"), 0);
    EXPECT_EQ(child_process::exit_code(ui->wait_exit(20000)), 0) << ui->output();
    engine.finish();
}

TEST_F(ui_program, an_update_launch_relaunches_from_a_private_copy)
{
    fake_engine engine(root + "/run/tarnell-2/Tarnell2.Rpc");
    engine.state.update_state = 5;
    engine.start();
    auto first = start({"-c", cfg, "--no-splash"});
    const std::string marker = "sys: starting the upgrade monitor ";
    ASSERT_TRUE(log_shows(cfg, marker)) << log(cfg);
    std::string text = log(cfg);
    size_t at = text.find(marker) + marker.size();
    const std::string copy = text.substr(at, text.find('\n', at) - at);
    const std::string folder = std::filesystem::path(copy).parent_path();
    EXPECT_NE(folder, std::filesystem::path(test_paths::tarnell_2_ui).parent_path().string());
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Once the copy waits, the installer says it is done: the installed
    // program starts again with the settings folder, finds the first copy
    // running and wakes it.
    ASSERT_TRUE(eventually([&] { return signal("Tarnell2.Upgraded") == 0; })) << log(cfg);
    ASSERT_TRUE(log_shows(cfg, "sys: Got evRefresh\n")) << log(cfg);
    EXPECT_EQ(count_of(log(cfg), "sys: another app is running = 1\n"), 1u) << log(cfg);
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(folder); })) << folder;
    EXPECT_EQ(count_of(log(cfg), marker), 1u);
    // The copy uses no settings folder: it made the default one, which
    // nothing used, although the program runs with "-c".
    EXPECT_FALSE(std::filesystem::exists(dir.file("data") + "/Brantor Tarnell"));

    ASSERT_EQ(signal("Tarnell2.Shutdown"), 0);
    EXPECT_EQ(child_process::exit_code(first->wait_exit(20000)), 0) << first->output();
    engine.finish();
}

// The engine stops: the interface ends with it at once, as before, and now
// says why, in its log and in a desktop notification, which outlives it
// but goes as the tray's balloons go, and at the interface's next start.
TEST_F(ui_program, when_the_engine_stops_the_interface_ends_and_says_why)
{
    netns ns("uistop");
    ASSERT_TRUE(ns.ok());
    private_bus bus;
    ASSERT_TRUE(bus.ok());
    fake_notifications notes;
    ASSERT_TRUE(notes.start());
    const std::string engine_cfg = dir.file("engine");
    std::filesystem::create_directories(engine_cfg);
    // A server address where nothing answers: the engine stays offline.
    temp_dir::write(engine_cfg + "/t2-engine.cfg", "Conn.LbMask 0\nConn.Mask 1\nConn.SrvAddr 127.0.0.1\nConn.SrvPort 9\n");
    auto engine = engine_program_start(test_paths::tarnell_2, ns, root, engine_cfg);
    ASSERT_TRUE(engine->wait_for(engine_running_line)) << engine->output();

    std::vector<std::string> ui_env = env();
    ui_env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    child_process ui(ns.exec({test_paths::tarnell_2_ui, "-c", cfg, "--no-splash"}), ui_env);
    ASSERT_TRUE(log_shows(cfg, "sys: started")) << log(cfg) << ui.output();

    EXPECT_EQ(child_process::exit_code(engine->terminate()), 0) << engine->output();
    EXPECT_EQ(child_process::exit_code(ui.wait_exit(20000)), 0) << ui.output();
    const std::string text = log(cfg);
    EXPECT_NE(text.find("sys: the engine has stopped; the user interface ends with it\n"), std::string::npos) << text;
    const std::vector<std::string> calls = notes.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "Tarnell|Tarnell|The Tarnell engine has stopped, so the user interface has closed. Start the "
                        "engine again, then the interface.|default,OK|30000");
    const std::string left = events + "/Tarnell2.Notification";
    EXPECT_TRUE(temp_dir::exists(left));

    // The user does as it says: the notification is no news any more.
    engine = engine_program_start(test_paths::tarnell_2, ns, root, engine_cfg);
    ASSERT_TRUE(engine->wait_for(engine_running_line)) << engine->output();
    child_process again(ns.exec({test_paths::tarnell_2_ui, "-c", cfg, "--no-splash"}), ui_env);
    EXPECT_TRUE(eventually([&] { return notes.calls().size() >= 2; })) << log(cfg) << again.output();
    EXPECT_EQ(notes.calls().at(1), "close 1");
    EXPECT_TRUE(log_shows(cfg, "tray: the notification 1 left on screen is taken away\n")) << log(cfg);
    EXPECT_FALSE(temp_dir::exists(left));
    ASSERT_TRUE(eventually([&] { return count_of(log(cfg), "sys: started, window mode") == 2; })) << log(cfg);
    ASSERT_EQ(signal("Tarnell2.Shutdown"), 0);
    EXPECT_EQ(child_process::exit_code(again.wait_exit(20000)), 0) << again.output();
    EXPECT_EQ(child_process::exit_code(engine->terminate()), 0) << engine->output();
}

TEST_F(ui_program, end_to_end_with_the_engine_and_the_test_server)
{
    netns ns("uiprog");
    ASSERT_TRUE(ns.ok());
    const std::string engine_cfg = dir.file("engine");
    std::filesystem::create_directories(engine_cfg);
    child_process server(ns.exec({test_paths::testserver, "--server-key", dir.file("server.key"), "--server-pub",
                                  engine_cfg + "/t2-server.key"}));
    ASSERT_TRUE(server.wait_for("tsv: ready\n")) << server.output();
    const std::string key = "tsv: native port ";
    size_t at = server.output().find(key);
    ASSERT_NE(at, std::string::npos);
    long port = std::stol(server.output().substr(at + key.size()));
    temp_dir::write(engine_cfg + "/t2-engine.cfg", "Conn.LbMask 0\nConn.Mask 1\nConn.SrvAddr 127.0.0.1\nConn.SrvPort " +
                                                       std::to_string(port) + "\n");
    auto engine = engine_program_start(test_paths::tarnell_2, ns, root, engine_cfg);
    ASSERT_TRUE(engine->wait_for(engine_running_line)) << engine->output();

    auto ui = start({"-c", cfg}, ns.exec({}));
    ASSERT_TRUE(log_shows(cfg, "ipc: received sync")) << log(cfg);
    ASSERT_TRUE(log_shows(cfg, "sys: started")) << log(cfg);

    child_process login(ns.exec({test_paths::tarnell_2, "--cli", "login"}), {"TARNELL_ROOT=" + root});
    login.wait_exit(20000);
    EXPECT_TRUE(login.output().ends_with(". ok\n")) << login.output();
    EXPECT_TRUE(log_shows(cfg, "ipc: received set_state, 17,")) << log(cfg);

    // Two networks of the account, made through the engine as a user would.
    const std::string ids[] = {"900-000-001", "900-000-002"};
    // The engine answers "busy" while a request of the session waits for
    // the server (the interface's own, just after the login).
    for (const char* name : {"office", "home"}) {
        std::string out;
        EXPECT_TRUE(eventually([&] {
            child_process create(ns.exec({test_paths::tarnell_2, "--cli", "create", name, "pw4321"}),
                                 {"TARNELL_ROOT=" + root});
            create.wait_exit(20000);
            out = create.output();
            return out.find(" ok\n") != std::string::npos;
        })) << out;
    }
    for (const std::string& id : ids)
        EXPECT_TRUE(log_shows(cfg, "dbg: add network [" + id + "]")) << log(cfg);

    ASSERT_EQ(signal("Tarnell2.Shutdown"), 0);
    EXPECT_EQ(child_process::exit_code(ui->wait_exit(20000)), 0) << ui->output();
    // The forced save keeps each network's own state.
    const std::string nets = temp_dir::read(cfg + "/t2-ui-nets.ini");
    for (const std::string& id : ids)
        EXPECT_NE(nets.find(id), std::string::npos) << id;
    EXPECT_EQ(child_process::exit_code(engine->terminate()), 0) << engine->output();
}
