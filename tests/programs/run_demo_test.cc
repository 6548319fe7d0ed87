// scripts/run-demo as `make run` runs it, stopped with Ctrl+C (SIGINT to
// the script's process group, as a terminal sends it): whatever it started
// goes, its temporary root goes, and the logs it names are still there.
//
// The one-engine demo runs as an ordinary user (as root the script would
// choose the two-engine demo), from a copy of the programs that the user
// can reach, with a display variable set and a stand-in user interface that
// ends by the signal when killed: the exit handler's `wait` for it then
// fails, which under `set -e` used to end the handler before the test
// server was stopped and the root removed.

#include "support/child_process.h"
#include "support/netns.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/x_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The first match of `pattern`'s group 1 in `text`, or "".
std::string capture(const std::string& text, const std::string& pattern)
{
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

// Whether a process whose command line holds `needle` is still running.
bool process_with(const std::string& needle)
{
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(getpid()))
            continue;
        std::error_code ec;
        if (!fs::exists(e.path() / "cmdline", ec))
            continue;
        std::string cmdline;
        try {
            cmdline = temp_dir::read((e.path() / "cmdline").string());
        } catch (...) {
            continue;
        }
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

// A file's first line, without its end.
std::string first_line_of(const std::string& path)
{
    const std::string text = temp_dir::read(path);
    return text.substr(0, text.find('\n'));
}

void copy_program(const std::string& from, const std::string& to)
{
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// The default stand-in for the user interface: it starts the user's
// "browser" as the interface starts programs, with its own environment,
// which keeps a first profile in the user's configuration folder; then it
// says it has its picture of the engine and waits, keeping its command
// line, until a signal ends it.
const char* const browsing_ui = "#!/bin/sh\n"
                                "# tarnell-2-ui -c <folder> ...\n"
                                "config=${XDG_CONFIG_HOME:-$HOME/.config}\n"
                                "sh -c 'mkdir -p \"$1/browser\" && echo profile > \"$1/browser/first-profile\"' - "
                                "\"$config\"\n"
                                "echo 'ipc: received sync' >> \"$2/t2-ui.log\"\n"
                                "while :; do sleep 1; done\n";

// A tree laid out as the source and build folders are: the scripts and the
// programs the demo runs. The user interface is the script `ui`, or with
// none the real program and its language file.
struct demo_tree {
    temp_dir dir;
    explicit demo_tree(const char* ui_script = browsing_ui)
    {
        for (const char* script : {"run-demo", "engine-pair.sh", "remove-made.sh"})
            copy_program(std::string(test_paths::source_dir) + "/scripts/" + script, dir.file("scripts/") + script);
        copy_program(test_paths::tarnell_2, dir.file("build/programs/tarnell-2"));
        copy_program(test_paths::watchdog, dir.file("build/programs/tarnell-watchdog"));
        copy_program(test_paths::testserver, dir.file("build/tests/testserver/tarnell-testserver"));
        const std::string ui = dir.file("build/programs/tarnell-2-ui");
        if (ui_script) {
            temp_dir::write(ui, ui_script);
        } else {
            copy_program(test_paths::tarnell_2_ui, ui);
            copy_program(fs::path(test_paths::tarnell_2_ui).parent_path() / "tarnell.lng",
                         dir.file("build/programs/tarnell.lng"));
        }
        // Readable and runnable by the ordinary user the demo runs as.
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            fs::permissions(e.path(), fs::perms(0755));
        fs::permissions(dir.path(), fs::perms(0755));
    }
};

// Runs the demo in a session and process group of its own (setsid execs,
// so the child's pid is the group's), as `as` says.
std::unique_ptr<child_process> start_demo(const demo_tree& tree, const std::vector<std::string>& as,
                                          const std::vector<std::string>& env)
{
    std::vector<std::string> argv{"setsid"};
    argv.insert(argv.end(), as.begin(), as.end());
    argv.insert(argv.end(), {"env", "-C", tree.dir.path()});
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {"bash", "scripts/run-demo", "build"});
    return std::make_unique<child_process>(argv);
}

// Makes the path, and all below it, the demo user's, as the ordinary user
// the demo runs as when the test is root: its programs could then remove
// the files, and a file that stays is one they left.
void give_to_demo_user(const std::string& path)
{
    if (geteuid() != 0)
        return;
    ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0) << path;
    if (!fs::is_directory(fs::symlink_status(path)))
        return;
    for (const auto& e : fs::recursive_directory_iterator(path)) {
        ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
    }
}

bool eventually(const std::function<bool()>& cond, int seconds = 20)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

} // namespace

TEST(run_demo, one_engine_with_a_display_cleans_up_after_ctrl_c)
{
    demo_tree tree;
    temp_dir home;
    std::vector<std::string> as;
    if (geteuid() == 0) {
        fs::permissions(home.path(), fs::perms(0777));
        as = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    auto demo = start_demo(tree, as, {"HOME=" + home.path(), "DISPLAY=:99"});
    ASSERT_TRUE(demo->wait_for("  Web account: -\n", 60000)) << demo->output();
    const std::string out = demo->output();
    const std::string root = capture(out, "TARNELL_ROOT=(/tmp/tarnell-demo-[A-Za-z0-9]+);");
    const std::string logs = capture(out, "logs in (/tmp/tarnell-demo-logs-[A-Za-z0-9]+);");
    ASSERT_FALSE(root.empty()) << out;
    ASSERT_FALSE(logs.empty()) << out;
    // The console shows the demo's steps and the status, none of the
    // engine's log lines; it says once why there is no TAP.
    EXPECT_EQ(out.find("tap open"), std::string::npos) << out;
    EXPECT_NE(out.find("run-demo: without root there is no TAP device"), std::string::npos) << out;
    EXPECT_NE(out.find("Logging in .."), std::string::npos) << out;
    EXPECT_TRUE(process_with(root + "/testserver.key"));
    EXPECT_TRUE(process_with(root + "/ui"));
    // Meanwhile another program puts a file of its own beside the
    // interface's, and a link named as the engine's files are, to a file
    // outside the root; and it keeps a folder of its own in the root with
    // files of the names the programs give theirs, and an empty folder.
    const std::string other = root + "/ui/other-program";
    temp_dir::write(other, "kept\n");
    const std::string outside = home.file("outside");
    temp_dir::write(outside, "outside\n");
    fs::create_symlink(outside, root + "/var/lib/tarnell-2/engine/t2-linked");
    const std::string other_folder = root + "/other-program";
    fs::create_directories(other_folder + "/config");
    for (const char* name : {"crash.log", "registry", "t2-engine.cfg"})
        temp_dir::write(other_folder + "/" + name, "kept\n");
    give_to_demo_user(other_folder);

    ASSERT_EQ(kill(-demo->pid(), SIGINT), 0);
    EXPECT_EQ(child_process::exit_code(demo->wait_exit(30000)), 0) << demo->output();
    EXPECT_NE(demo->output().find("run-demo: the engine exited with 0; logs in " + logs + "\n"), std::string::npos)
        << demo->output();
    // What the demo and its programs made went, the link as a name; the
    // other program's files stay with the folders that hold them, and the
    // demo says what it removed and what stayed.
    EXPECT_TRUE(std::regex_search(demo->output(),
                                  std::regex("\nrun-demo: removed its [0-9]+ files and [0-9]+ folders from " + root +
                                             "; kept what other programs put there: other-program/config, "
                                             "other-program/crash.log, other-program/registry, "
                                             "other-program/t2-engine.cfg, ui/other-program\n")))
        << demo->output();
    EXPECT_EQ(temp_dir::read(other), "kept\n");
    EXPECT_EQ(temp_dir::read(outside), "outside\n");
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(root))
        left.push_back(e.path().string().substr(root.size()));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"/other-program", "/other-program/config", "/other-program/crash.log",
                                              "/other-program/registry", "/other-program/t2-engine.cfg", "/ui",
                                              "/ui/other-program"}));
    fs::remove_all(root);
    EXPECT_TRUE(eventually([&] { return !process_with(root); })) << "left running: " << root;
    // The logs it names are kept: the engine's holds the login that the
    // console only showed as dots, made without a UPnP search.
    ASSERT_TRUE(fs::exists(logs + "/t2-engine.log")) << logs;
    const std::string log = temp_dir::read(logs + "/t2-engine.log");
    EXPECT_NE(log.find("ses: >> msg_sync, rc 1"), std::string::npos) << log;
    EXPECT_NE(log.find("ses: upnp 0 "), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(logs + "/testserver.log"));
    fs::remove_all(logs);
    // What the interface started kept its files in the user's own folder
    // (it was given the root's, which went with the root), and they stay.
    const std::string profile = home.path() + "/.config/browser/first-profile";
    ASSERT_TRUE(fs::exists(profile));
    EXPECT_EQ(temp_dir::read(profile), "profile\n");
}

// The one-engine demo as a user without a runtime folder (a shell after
// `su` has no XDG_RUNTIME_DIR): the real interface gets one of the demo's
// and comes up against the engine (it used to look for logind's folder
// under the demo's root, exit with status 1 and say so only in the logs
// folder). An interface that cannot start is told on the console with what
// it said; the demo goes on with its engine.
TEST(run_demo, the_interface_starts_without_a_runtime_folder_and_a_failed_start_is_told)
{
    temp_dir home;
    std::vector<std::string> as;
    if (geteuid() == 0) {
        fs::permissions(home.path(), fs::perms(0777));
        as = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    const std::vector<std::string> env{"-u", "XDG_RUNTIME_DIR", "HOME=" + home.path(), "DISPLAY=:99",
                                       "QT_QPA_PLATFORM=offscreen"};
    const std::string told = "run-demo: the user interface build/programs/tarnell-2-ui exited with status ";
    if (*test_paths::tarnell_2_ui) {
        demo_tree tree(nullptr);
        auto demo = start_demo(tree, as, env);
        ASSERT_TRUE(demo->wait_for("  Web account: -\n", 60000)) << demo->output();
        const std::string out = demo->output();
        const std::string root = capture(out, "TARNELL_ROOT=(/tmp/tarnell-demo-[A-Za-z0-9]+);");
        const std::string logs = capture(out, "logs in (/tmp/tarnell-demo-logs-[A-Za-z0-9]+);");
        ASSERT_FALSE(root.empty()) << out;
        EXPECT_NE(out.find("the user interface takes " + root + "/ui-runtime\n"), std::string::npos) << out;
        EXPECT_EQ(out.find(told), std::string::npos) << out;
        EXPECT_TRUE(process_with("-c " + root + "/ui")) << out;
        ASSERT_EQ(kill(-demo->pid(), SIGINT), 0);
        EXPECT_EQ(child_process::exit_code(demo->wait_exit(30000)), 0) << demo->output();
        EXPECT_FALSE(fs::exists(root)) << root;
        EXPECT_TRUE(eventually([&] { return !process_with(root); })) << "left running: " << root;
        const std::string log = temp_dir::read(logs + "/t2-ui.log");
        EXPECT_NE(log.find("ipc: received sync"), std::string::npos) << log;
        EXPECT_EQ(log.find("no runtime folder"), std::string::npos) << log;
        fs::remove_all(logs);
    }

    demo_tree failing("#!/bin/sh\n"
                      "echo 'Qt noise' >&2\n"
                      "echo 'tarnell-2-ui: the settings folder cannot be used' >&2\n"
                      "exit 1\n");
    auto demo = start_demo(failing, as, env);
    ASSERT_TRUE(demo->wait_for("  Web account: -\n", 60000)) << demo->output();
    const std::string out = demo->output();
    EXPECT_NE(out.find(told + "1:\n  tarnell-2-ui: the settings folder cannot be used\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Qt noise"), std::string::npos) << out;
    ASSERT_EQ(kill(-demo->pid(), SIGINT), 0);
    EXPECT_EQ(child_process::exit_code(demo->wait_exit(30000)), 0) << demo->output();
    const std::string logs = capture(out, "logs in (/tmp/tarnell-demo-logs-[A-Za-z0-9]+);");
    if (!logs.empty())
        fs::remove_all(logs);
}

// The real interface with a display variable that names no server: the
// console gives the line that says so, with the interface's status. It used
// to show status 137 and the last five lines of Qt's abort, which left out
// the one naming the display.
TEST(run_demo, an_interface_without_a_display_is_told_with_the_cause)
{
    if (!*test_paths::tarnell_2_ui)
        GTEST_SKIP() << "built without the user interface";
    temp_dir home;
    std::vector<std::string> as;
    if (geteuid() == 0) {
        fs::permissions(home.path(), fs::perms(0777));
        as = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    const std::string none = x_display_unused(7500);
    demo_tree tree(nullptr);
    auto demo = start_demo(tree, as,
                           {"-u", "WAYLAND_DISPLAY", "-u", "XDG_SESSION_TYPE", "-u", "QT_QPA_PLATFORM",
                            "HOME=" + home.path(), "DISPLAY=" + none});
    const std::string told = "run-demo: the user interface build/programs/tarnell-2-ui exited with status 1:\n"
                             "  tarnell-2-ui: cannot open the display " + none + "\n";
    EXPECT_TRUE(demo->wait_for(told, 60000)) << demo->output();
    ASSERT_TRUE(demo->wait_for("  Web account: -\n", 60000)) << demo->output();
    ASSERT_EQ(kill(-demo->pid(), SIGINT), 0);
    EXPECT_EQ(child_process::exit_code(demo->wait_exit(30000)), 0) << demo->output();
    const std::string logs = capture(demo->output(), "logs in (/tmp/tarnell-demo-logs-[A-Za-z0-9]+);");
    if (!logs.empty())
        fs::remove_all(logs);
}

// The test server's log is made by the shell of the demo's background job,
// which a busy machine may run only after the demo has gone on: here its
// making waits until someone has looked for it (support/held_create.cc).
// The demo waits for the log and comes up; it used to read the log at once
// and end with sed's "can't read". A test server that cannot start is told
// with what it said, and the demo takes away the root and the logs folder
// that it had not named yet: they used to be left, empty or nearly.
TEST(run_demo, waits_for_the_test_servers_log_and_a_server_that_fails_leaves_nothing_of_its_own)
{
    temp_dir home;
    std::vector<std::string> as;
    if (geteuid() == 0) {
        fs::permissions(home.path(), fs::perms(0777));
        as = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    // The sanitizers' runtime must come first in a program they built, so
    // the preloaded helper is for the plain build.
#ifndef __SANITIZE_ADDRESS__
    {
        demo_tree tree;
        const std::string held = tree.dir.file("held_create.so");
        copy_program(test_paths::held_create, held);
        fs::permissions(held, fs::perms(0755));
        auto demo = start_demo(tree, as,
                               {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "HOME=" + home.path(), "LD_PRELOAD=" + held, "HELD_CREATE_NAME=/testserver.log",
                                "HELD_CREATE_MARK=" + home.file("looked"), "HELD_CREATE_NOTE=" + home.file("held")});
        ASSERT_TRUE(demo->wait_for("  Web account: -\n", 60000)) << demo->output();
        const std::string out = demo->output();
        const std::string root = capture(out, "TARNELL_ROOT=(/tmp/tarnell-demo-[A-Za-z0-9]+);");
        const std::string logs = capture(out, "logs in (/tmp/tarnell-demo-logs-[A-Za-z0-9]+);");
        ASSERT_FALSE(logs.empty()) << out;
        // The log was held back, and the demo waited for it.
        EXPECT_EQ(temp_dir::read(home.file("held")), logs + "/testserver.log\n");
        ASSERT_EQ(kill(-demo->pid(), SIGINT), 0);
        EXPECT_EQ(child_process::exit_code(demo->wait_exit(30000)), 0) << demo->output();
        EXPECT_FALSE(fs::exists(root)) << root;
        EXPECT_TRUE(fs::exists(logs + "/testserver.log"));
        fs::remove_all(logs);
    }
#endif

    // A server that cannot listen notes where the demo put its root and
    // its log (its standard error, which readlink keeps), says why and
    // ends. In the second run another program has put a file beside the
    // log: the demo takes away only its own log, and the folder stays with
    // that file in it.
    for (const bool other_file : {false, true}) {
        SCOPED_TRACE(other_file ? "another program's file beside the log" : "the log alone");
        demo_tree tree;
        temp_dir::write(tree.dir.file("build/tests/testserver/tarnell-testserver"),
                        "#!/bin/sh\n"
                        "# tarnell-testserver --server-key <root>/testserver.key ...\n"
                        "echo \"$2\" > " + home.file("key") + "\n"
                        "readlink /proc/self/fd/2 > " + home.file("log") + "\n" +
                            (other_file ? "echo kept > \"$(dirname \"$(readlink /proc/self/fd/2)\")/other-program\"\n"
                                        : "") +
                            "echo 'tsv: cannot listen on 127.0.0.1'\n"
                            "exit 1\n");
        auto demo = start_demo(tree, as, {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "HOME=" + home.path()});
        EXPECT_EQ(child_process::exit_code(demo->wait_exit(60000)), 1) << demo->output();
        EXPECT_NE(demo->output().find("run-demo: the test server did not start:\ntsv: cannot listen on 127.0.0.1\n"),
                  std::string::npos)
            << demo->output();
        const fs::path key = first_line_of(home.file("key"));
        const fs::path log = first_line_of(home.file("log"));
        EXPECT_EQ(key.parent_path().string().rfind("/tmp/tarnell-demo-", 0), 0u) << key;
        EXPECT_EQ(log.parent_path().string().rfind("/tmp/tarnell-demo-logs-", 0), 0u) << log;
        EXPECT_FALSE(fs::exists(key.parent_path())) << key;
        EXPECT_FALSE(fs::exists(log)) << log;
        if (other_file) {
            EXPECT_EQ(temp_dir::read((log.parent_path() / "other-program").string()), "kept\n");
            EXPECT_NE(demo->output().find("run-demo: removed its 1 file from " + log.parent_path().string()
                                          + "; kept what other programs put there: other-program\n"),
                      std::string::npos)
                << demo->output();
        } else {
            EXPECT_FALSE(fs::exists(log.parent_path())) << log;
        }
        if (fs::exists(log.parent_path()))
            fs::remove_all(log.parent_path());
    }
}

// scripts/remove-made.sh on a folder as each run leaves it: the files that
// its programs write go from the places where they write them, with the
// folders of those places. Another program's folder with files of the same
// names (and an empty folder), its hidden file beside the engine's, and a
// place reached through a link stay; the last line says what went and what
// stayed.
TEST(remove_made, takes_only_the_programs_files_from_their_places)
{
    const struct {
        const char* places;
        std::vector<std::string> made;
        // The engine's configuration folder, where the other program's
        // hidden file lies.
        std::string engine;
        // A place that is a link to another folder, and what lies there: a
        // file of a program's name, or an empty folder ("/" at its end) of
        // a place's name.
        std::string link;
        std::string linked;
        const char* said;
    } cases[] = {
        {"demo_places",
         {"var/lib/tarnell-2/engine/t2-engine.cfg", "var/lib/tarnell-2/engine/.t2-engine.cfg.t2tmp-Ab12Cd",
          "var/lib/tarnell-2/engine/crash.log", "var/lib/tarnell-2/registry", "run/tarnell-2/Tarnell2.Rpc.lock",
          "home/config/tarnell-2/registry.lock", "ui/t2-ui.ini", "ui/.t2-ui.ini.t2tmp-Ab12Cd", "ui/crash.log",
          "testserver.key"},
         "var/lib/tarnell-2/engine", "ui-runtime", "tarnell-2-ui/Tarnell2.Running.lock", "its 10 files and 6 folders"},
        {"pair_places",
         {"a/var/lib/tarnell-2/engine/t2-engine.log", "a/var/lib/tarnell-2/registry",
          "a/var/log/tarnell-2/TarnellSetup.log", "a/run/tarnell-2/netcfg.lock",
          "b/var/lib/tarnell-2/engine/t2-key-900-000-001", "testserver.pub", "testserver.ctl.lock", "add-tap-b.log",
          "engine-a.out"},
         "a/var/lib/tarnell-2/engine", "b/run", "tarnell-2/", "its 9 files and 8 folders"},
        {"gallery_places",
         {"b/var/lib/tarnell-2/engine/t2-engine.cfg", "testserver.log", "xdg/tarnell-2-ui/Tarnell2.Running.lock",
          "ui-gallery.log"},
         "a/var/lib/tarnell-2/engine", "ui", "t2-ui.ini", "its 4 files and 7 folders"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.places);
        temp_dir top;
        temp_dir outside;
        for (const std::string& name : c.made) {
            fs::create_directories(fs::path(top.file(name)).parent_path());
            temp_dir::write(top.file(name), "made\n");
        }
        const std::vector<std::string> others = {"other-program/crash.log", "other-program/registry",
                                                 "other-program/t2-engine.cfg", "other-program/testserver.key",
                                                 c.engine + "/.t2-notes"};
        for (const std::string& name : others) {
            fs::create_directories(fs::path(top.file(name)).parent_path());
            temp_dir::write(top.file(name), "kept\n");
        }
        fs::create_directories(top.file("other-program/config"));
        const bool empty_folder = c.linked.back() == '/';
        fs::create_directories(fs::path(outside.file(c.linked)).parent_path());
        if (!empty_folder)
            temp_dir::write(outside.file(c.linked), "kept\n");
        fs::create_directories(fs::path(top.file(c.link)).parent_path());
        fs::create_symlink(outside.path(), top.file(c.link));

        child_process remove({"bash", "-c",
                              "set -euo pipefail; . \"$1\"; remove_made \"$2\" the-run \"$3\"; echo done",
                              "-", std::string(test_paths::source_dir) + "/scripts/remove-made.sh", top.path(),
                              c.places});
        ASSERT_EQ(child_process::exit_code(remove.wait_exit(30000)), 0) << remove.output();
        // What stayed, by name, the first five named.
        std::vector<std::string> kept = others;
        kept.insert(kept.end(), {"other-program/config", c.link});
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(remove.output(), "the-run: removed " + std::string(c.said) + " from " + top.path() +
                                       "; kept what other programs put there: " + kept[0] + ", " + kept[1] + ", " +
                                       kept[2] + ", " + kept[3] + ", " + kept[4] + " and 2 more\ndone\n");
        for (const std::string& name : others)
            EXPECT_EQ(temp_dir::read(top.file(name)), "kept\n") << name;
        EXPECT_TRUE(fs::is_directory(top.file("other-program/config")));
        if (empty_folder)
            EXPECT_TRUE(fs::is_directory(outside.file(c.linked)));
        else
            EXPECT_EQ(temp_dir::read(outside.file(c.linked)), "kept\n");
        for (const std::string& name : c.made)
            EXPECT_FALSE(fs::exists(fs::symlink_status(top.file(name)))) << name;
    }
}

// As root: the ping starts only once the tunnel is keyed, so its first echo
// is answered (one to three used to be lost), and Ctrl+C ends the ping and
// removes the engines, the server, the namespaces and the folder.
TEST(run_demo, two_engines_ping_from_the_first_echo_and_clean_up_after_ctrl_c)
{
    if (geteuid() != 0 || !netns_available() || !fs::exists("/dev/net/tun"))
        GTEST_SKIP() << "needs root, network namespaces and /dev/net/tun";
    demo_tree tree;
    auto demo = start_demo(tree, {}, {});
    ASSERT_TRUE(demo->wait_for("icmp_seq=2 ", 120000)) << demo->output();
    const std::string out = demo->output();
    const std::string folder = capture(out, "\\((/tmp/tarnell-pair-[A-Za-z0-9]+)\\)");
    ASSERT_FALSE(folder.empty()) << out;
    EXPECT_NE(out.find(" bytes from "), std::string::npos) << out;
    EXPECT_NE(out.find("icmp_seq=1 "), std::string::npos) << out;

    ASSERT_EQ(kill(-demo->pid(), SIGINT), 0);
    EXPECT_EQ(child_process::exit_code(demo->wait_exit(60000)), 0) << demo->output();
    EXPECT_FALSE(fs::exists(folder)) << folder;
    EXPECT_TRUE(eventually([&] { return !process_with(folder); })) << "left running: " << folder;
    const std::string tag = "tnp" + std::to_string(demo->pid());
    EXPECT_FALSE(fs::exists("/run/netns/" + tag + "-a"));
    EXPECT_FALSE(fs::exists("/run/netns/" + tag + "-s"));
}
