#include "client2/ui/win32/shell/ui_shell.h"

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "../recording_launcher.h"
#include "support/box_watcher.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace {

using argv_t = std::vector<std::string>;

// Processes whose parent is this one, in any state, zombies included.
int child_count()
{
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::ifstream f(e.path() / "stat");
        std::string line;
        if (!std::getline(f, line))
            continue;
        // pid (comm) state ppid ...: the name may hold blanks, so read
        // after its closing parenthesis.
        size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state;
        int ppid;
        if (rest >> state >> ppid && ppid == getpid())
            ++n;
    }
    return n;
}

TEST(ui_shell, opens_web_and_mail_targets_and_refuses_the_rest)
{
    recording_launcher rec;
    log_capture log;
    EXPECT_TRUE(ui_shell_open("https://www.tarnell.example/help"));
    EXPECT_TRUE(ui_shell_open("mailto:support@tarnell.example"));
    EXPECT_FALSE(ui_shell_open("file:///etc/passwd"));
    EXPECT_FALSE(ui_shell_open("/usr/bin/xterm"));
    EXPECT_EQ(rec.started, (std::vector<argv_t>{{"xdg-open", "https://www.tarnell.example/help"},
                                                 {"xdg-open", "mailto:support@tarnell.example"}}));
    EXPECT_TRUE(log.contains("ui: shell open refused, not a web or mail address [file:///etc/passwd]\n"));
    EXPECT_TRUE(log.contains("[/usr/bin/xterm]"));

    // The program's own folders open through their own door.
    EXPECT_TRUE(ui_open_local_folder("/var/lib/tarnell-2"));
    EXPECT_FALSE(ui_open_local_folder("--help"));
    EXPECT_EQ(rec.started.back(), (argv_t{"xdg-open", "/var/lib/tarnell-2"}));
}

// The product launcher: a real start of a tiny program through PATH, which
// gets its arguments apart and unchanged, and is reaped once it ends.
TEST(ui_shell, real_start_passes_arguments_and_leaves_no_zombie)
{
    temp_dir dir;
    std::string out = dir.file("args");
    const char* old_path = getenv("PATH");
    std::string saved = old_path ? old_path : "";
    setenv("PATH", (std::string(test_paths::write_args_dir) + ":" + saved).c_str(), 1);
    argv_t argv = {"ui_write_args", out, "two words", "$(id)", "; rm -rf /", ""};
    bool started = ui_create_process(argv);
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(started);

    // Ended and reaped: no child of ours is left, not even a zombie. It
    // wrote its file before it ended.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (child_count() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(child_count(), 0);
    std::ifstream f(out);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(text.str(), "two words\n$(id)\n; rm -rf /\n\n");

    // One that is not there is named to the user.
    box_watcher watcher;
    EXPECT_FALSE(ui_create_process({"no-such-program-of-tarnell"}));
    EXPECT_FALSE(ui_create_process({}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.boxes.empty(); }, 5000));
    EXPECT_NE(watcher.boxes[0].find("\"no-such-program-of-tarnell\", which was not found"), std::string::npos)
        << watcher.boxes[0];
}

} // namespace
