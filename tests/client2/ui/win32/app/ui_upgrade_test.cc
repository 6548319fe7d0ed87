// The upgrade copy's wait in this process, with a short deadline and the
// tests' launcher: what it starts, and that it starts nothing unsignalled.

#include "client2/ui/win32/app/ui_app.h"

#include "client2/ui/win32/main_window/dialog_starting.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "../recording_launcher.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

struct upgrade_wait : ::testing::Test {
    temp_dir dir;
    std::string saved_runtime;
    win32_config cfg;
    win32_state sta;
    the_ipc_peer link{[](int, intptr_t) {}};
    ui u{cfg, sta, link};
    CUiApp app{{}, cfg, sta, link, u};
    recording_launcher launched;
    std::string event_path;

    void SetUp() override
    {
        if (const char* r = getenv("XDG_RUNTIME_DIR"))
            saved_runtime = r;
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        event_path = ui_named_path(ui_named_dir(), "Tarnell2.Upgraded");
        ASSERT_FALSE(event_path.empty());
        app.opts.monitor_mode = true;
        app.opts.monitor_program = "/opt/tarnell/tarnell-2-ui";
    }
    void TearDown() override
    {
        if (saved_runtime.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    }
    // Signals the event once the wait has begun (the splash is up).
    void signal_when_waiting(int delay_ms)
    {
        QTimer::singleShot(delay_ms, [this] {
            EXPECT_NE(starting_window(), nullptr);
            EXPECT_EQ(named_event::signal(event_path), 0);
        });
    }
};

} // namespace

TEST_F(upgrade_wait, a_signal_relaunches_with_the_settings_folder_when_one_was_given)
{
    struct tcase {
        std::string folder;
        std::vector<std::string> argv;
    } cases[] = {
        {"/home/u/cfg", {"/opt/tarnell/tarnell-2-ui", "-c", "/home/u/cfg"}},
        {"", {"/opt/tarnell/tarnell-2-ui"}},
    };
    for (const tcase& c : cases) {
        launched.started.clear();
        app.opts.monitor_folder = c.folder;
        signal_when_waiting(100);
        monitor_upgrade(app, 20000);
        ASSERT_EQ(launched.started.size(), 1u) << c.folder;
        EXPECT_EQ(launched.started[0], c.argv);
        EXPECT_EQ(starting_window(), nullptr);
    }
}

// The wait lasts its whole time. Found on a fresh machine: it once ended
// 5 ms early, as Qt's default (coarse) timers may fire up to 5% early to
// share a wake-up; a few rounds would show that again.
TEST_F(upgrade_wait, no_signal_by_the_deadline_starts_nothing)
{
    for (int round = 0; round < 8; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        monitor_upgrade(app, 150);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150)) << round;
    }
    EXPECT_TRUE(launched.started.empty());
    EXPECT_EQ(starting_window(), nullptr);
    // Nor without a program to start, however soon it is signalled.
    app.opts.monitor_program.clear();
    monitor_upgrade(app, 300);
    EXPECT_TRUE(launched.started.empty());
}

TEST_F(upgrade_wait, an_exit_request_ends_the_wait_without_a_relaunch)
{
    QTimer::singleShot(100, [this] { app.request_quit(); });
    auto t0 = std::chrono::steady_clock::now();
    monitor_upgrade(app, 20000);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_TRUE(launched.started.empty());
    // The request ends every event loop that starts after it too (a modal
    // box's, a dialog's), as it should in the program, which is ending. The
    // test process goes on: one turn of the application's own loop, which
    // starts and ends by clearing it, leaves the later tests a loop that
    // runs.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// A copy that cannot be started takes away only what was made for it: the
// program and the language file it copied, then its folder while empty. A
// file that another program wrote into the folder meanwhile stays, and so
// does the folder (it used to go with everything in it).
TEST_F(upgrade_wait, a_copy_that_cannot_start_takes_away_only_its_own_files)
{
    struct refusing_launcher final : ui_launcher {
        bool start(const std::vector<std::string>& argv) override
        {
            folder = argv[0].substr(0, argv[0].rfind('/'));
            temp_dir::write(folder + "/theirs", "x");
            return false;
        }
        std::string folder;
    } refusing;
    const char* old_tmp = getenv("TMPDIR");
    const std::string saved_tmp = old_tmp ? old_tmp : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    app.program_folder = dir.file("program");
    ASSERT_EQ(mkdir(app.program_folder.c_str(), 0700), 0);
    temp_dir::write(app.program_folder + "/tarnell.lng", "lng");
    ui_set_launcher(&refusing);
    app.start_upgrade_monitor();
    ui_set_launcher(&launched);
    if (old_tmp)
        setenv("TMPDIR", saved_tmp.c_str(), 1);
    else
        unsetenv("TMPDIR");

    ASSERT_FALSE(refusing.folder.empty());
    EXPECT_EQ(refusing.folder.rfind(dir.path() + "/tarnell-2-ui-upgrade.", 0), 0u) << refusing.folder;
    ASSERT_TRUE(std::filesystem::is_directory(refusing.folder));
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(refusing.folder))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"theirs"});
}
