#include "support/test_paths.h"
#include "winsupport/escort.h"

#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_version.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/temp_root.h"

namespace {

// The escort's fall-back wait in these tests: long enough that a process
// still alive afterwards was not killed by the watchdog, short enough that a
// failure does not hold the suite up for 30 s.
const char* const fallback = "wait=8000";

// Shared-memory and semaphore names of `pid`'s escort still in /dev/shm.
std::vector<std::string> names_of(int pid)
{
    std::vector<std::string> out;
    std::string tail = "from " + std::to_string(pid);
    for (auto& e : std::filesystem::directory_iterator("/dev/shm")) {
        std::string n = e.path().filename().string();
        if (n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0)
            out.push_back(n);
    }
    return out;
}

// A zombie counts as gone: the watchdog's new parent may reap it late.
bool process_exists(int pid)
{
    if (pid <= 0)
        return false;
    std::string stat = temp_dir::exists("/proc/" + std::to_string(pid) + "/stat")
                           ? temp_dir::read("/proc/" + std::to_string(pid) + "/stat")
                           : std::string();
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// Waits (bounded) until the watchdog has gone and the names with it.
bool cleaned_up(int child_pid, int watchdog_pid)
{
    for (int i = 0; i < 500; ++i) {
        if (!process_exists(watchdog_pid) && names_of(child_pid).empty())
            return true;
        usleep(10000);
    }
    return false;
}

void copy_program(const std::string& from, const std::string& to)
{
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    chmod(to.c_str(), 0755);
}

// A program folder with the escorted test program and, as the case asks,
// the watchdog in "x64/", beside it, or as an empty file.
struct program_folder {
    temp_dir dir;
    std::string program() const { return dir.file("escort_child"); }
    program_folder() { copy_program(test_paths::escort_child, program()); }
    void watchdog(const std::string& where, bool empty = false) const
    {
        std::string path = dir.file(where + "tarnell-watchdog");
        if (empty) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            temp_dir::write(path, "");
        } else {
            copy_program(test_paths::watchdog, path);
        }
    }
};

struct ready_line {
    int pid = 0, watchdog = 0, thread = 0;
    std::string command;
};

ready_line read_ready(child_process& p)
{
    ready_line r;
    EXPECT_TRUE(p.wait_for("\ncommand ")) << p.output();
    EXPECT_TRUE(p.wait_for("\n", 10000, p.output().find("\ncommand ") + 1)) << p.output();
    sscanf(p.output().c_str(), "ready %d %d %d", &r.pid, &r.watchdog, &r.thread);
    size_t c = p.output().find("command ");
    if (c != std::string::npos)
        r.command = p.output().substr(c + 8, p.output().find('\n', c) - c - 8);
    return r;
}

std::string report_of(const temp_root& root, int pid)
{
    std::string path = root.at("/var/log/tarnell-2/crash-escort_child-" + std::to_string(pid) + ".txt");
    return temp_dir::exists(path) ? temp_dir::read(path) : std::string();
}

} // namespace

// Every kind of failure is handed over: the watchdog writes its report and
// kills the program (SIGKILL, well before the fall-back wait would have let
// it end by its own signal), and no name of the escort is left.
TEST(escort, each_failure_is_reported_and_the_program_killed_by_the_watchdog)
{
    temp_root root;
    program_folder folder;
    folder.watchdog("");
    // The program's version as it reports it everywhere else (the banner of
    // `--cli`, the interface's log): all four numbers. The report used to
    // leave out the third, and gave 2.3.0 for 2.3.1.0.
    uint32_t v[4];
    file_version_read(v);
    std::string version = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                          std::to_string(v[3]);
    const struct {
        const char* how;
        const char* signal;
    } rows[] = {
        {"segv", "signal    : SIGSEGV (11), code 1\naddress   : 0x0000000000000000\n"},
        {"abort", "signal    : SIGABRT (6), code -6\n"},
        {"throw", "signal    : terminate (0x40000015)\n"},
        {"pure", "signal    : terminate (0x40000015)\n"},
        {"threads", "signal    : SIGSEGV (11), code 1\n"},
    };
    for (auto& r : rows) {
        child_process p({folder.program(), r.how, fallback});
        ready_line ready = read_ready(p);
        ASSERT_GT(ready.watchdog, 0) << r.how << p.output();
        int status = p.wait_exit(20000);
        ASSERT_TRUE(WIFSIGNALED(status)) << r.how;
        EXPECT_EQ(WTERMSIG(status), SIGKILL) << r.how;
        std::string report = report_of(root, ready.pid);
        EXPECT_NE(report.find(r.signal), std::string::npos) << r.how << "\n" << report;
        EXPECT_NE(report.find("program   : escort_child (pid " + std::to_string(ready.pid) + ")\n"), std::string::npos)
            << report;
        EXPECT_NE(report.find("version   : " + version + "\n"), std::string::npos) << report;
        EXPECT_NE(report.find("os        : identity 0x"), std::string::npos) << report;
        EXPECT_NE(report.find("kernel    : Linux "), std::string::npos) << report;
        EXPECT_NE(report.find("\n[registers]\n"), std::string::npos) << report;
        if (std::string(r.how) != "threads")
            EXPECT_NE(report.find("thread    : " + std::to_string(ready.thread) + "\n"), std::string::npos) << report;
        else
            EXPECT_EQ(report.find("thread    : " + std::to_string(ready.thread) + "\n"), std::string::npos) << report;
        struct stat st;
        ASSERT_EQ(stat(root.at("/var/log/tarnell-2/crash-escort_child-" + std::to_string(ready.pid) + ".txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(cleaned_up(ready.pid, ready.watchdog)) << r.how;
    }
}

// An ordinary user may not write the log folder under the root: the report
// goes to the user's own Tarnell data folder, beside the user interface's
// log (it used to fail with "Permission denied").
TEST(escort, an_ordinary_users_report_goes_to_the_users_data_folder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as another user";
    temp_root root;
    program_folder folder;
    folder.watchdog("");
    temp_dir data;
    for (const std::string& d : {root.path(), folder.dir.path(), data.path()})
        chmod(d.c_str(), 0755);
    ASSERT_EQ(chown(data.path().c_str(), 65534, 65534), 0);
    ASSERT_TRUE(std::filesystem::create_directories(root.at("/var/log/tarnell-2")));
    child_process p({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", folder.program(), "segv", fallback},
                    {"XDG_DATA_HOME=" + data.path()});
    ready_line ready = read_ready(p);
    ASSERT_GT(ready.watchdog, 0) << p.output();
    p.wait_exit(20000);
    EXPECT_TRUE(cleaned_up(ready.pid, ready.watchdog));
    EXPECT_EQ(report_of(root, ready.pid), "");
    std::string path = data.file("Brantor Tarnell/crash-escort_child-" + std::to_string(ready.pid) + ".txt");
    ASSERT_TRUE(temp_dir::exists(path)) << p.output();
    EXPECT_NE(temp_dir::read(path).find("signal    : SIGSEGV (11)"), std::string::npos);
}

// A normal end sets the event with an empty block: the watchdog leaves with
// 0 (the program waited for it and reaped it), there is no report and no
// name is left. The watchdog was started with the program's id and tag.
TEST(escort, normal_exit_ends_the_watchdog_and_leaves_nothing)
{
    temp_root root;
    program_folder folder;
    folder.watchdog("");
    child_process p({folder.program(), "exit"});
    ready_line ready = read_ready(p);
    EXPECT_EQ(ready.command,
              "\"" + folder.dir.file("tarnell-watchdog") + "\" /escort " + std::to_string(ready.pid) + " /CUSTOM Tarnell ");
    EXPECT_EQ(child_process::exit_code(p.wait_exit()), 0);
    EXPECT_FALSE(process_exists(ready.watchdog));
    EXPECT_TRUE(names_of(ready.pid).empty());
    EXPECT_EQ(report_of(root, ready.pid), "");
}

// A program that vanishes without a word (SIGKILL) leaves no names behind:
// the watchdog sees it end, removes them and goes.
TEST(escort, unannounced_end_is_cleaned_up_by_the_watchdog)
{
    temp_root root;
    program_folder folder;
    folder.watchdog("");
    child_process p({folder.program(), "sleep"});
    ready_line ready = read_ready(p);
    ASSERT_GT(ready.watchdog, 0);
    EXPECT_EQ(names_of(ready.pid).size(), 2u);
    kill(ready.pid, SIGKILL);
    p.wait_exit();
    EXPECT_TRUE(cleaned_up(ready.pid, ready.watchdog));
    EXPECT_EQ(report_of(root, ready.pid), "");
}

// Where the watchdog is looked for: "x64/" first, then beside the program;
// an empty file counts as missing. Without one there is no hand-off and a
// crash ends the program at once, by its own signal.
TEST(escort, watchdog_search_and_missing_watchdog)
{
    {
        program_folder folder;
        folder.watchdog("x64/", true);
        folder.watchdog("");
        child_process p({folder.program(), "exit"});
        ready_line ready = read_ready(p);
        EXPECT_EQ(ready.command.rfind("\"" + folder.dir.file("tarnell-watchdog") + "\" /escort ", 0), 0u)
            << ready.command;
        EXPECT_EQ(child_process::exit_code(p.wait_exit()), 0);
    }
    {
        program_folder folder;
        folder.watchdog("x64/");
        folder.watchdog("");
        child_process p({folder.program(), "exit"});
        ready_line ready = read_ready(p);
        EXPECT_EQ(ready.command.rfind("\"" + folder.dir.file("x64/tarnell-watchdog") + "\" /escort ", 0), 0u)
            << ready.command;
        EXPECT_EQ(child_process::exit_code(p.wait_exit()), 0);
    }
    {
        temp_root root;
        program_folder folder;
        folder.watchdog("", true);
        child_process p({folder.program(), "segv", "wait=30000"});
        ready_line ready = read_ready(p);
        EXPECT_EQ(ready.watchdog, 0);
        int status = p.wait_exit(5000);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        EXPECT_EQ(report_of(root, ready.pid), "");
        EXPECT_TRUE(names_of(ready.pid).empty());
    }
}

// A watchdog given what it cannot open says so and ends, writing nothing.
TEST(escort, watchdog_refuses_what_it_cannot_open)
{
    temp_root root;
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } rows[] = {
        {{"/escort", "0"}, 2, "watchdog: usage: "},
        {{"/escort", "12x"}, 2, "watchdog: usage: "},
        {{"/escort", std::to_string(getpid()), "/bogus"}, 2, "watchdog: usage: "},
        // A live process without an escort: no event of that name.
        {{"/escort", std::to_string(getpid())}, 1, "watchdog: event /Session."},
        {{"/escort", std::to_string(getpid()), "/evth=0"}, 1, "watchdog: event /evth=0: Invalid argument\n"},
        {{"/escort", "2147483646"}, 1, "watchdog: process 2147483646: No such process\n"},
    };
    for (auto& r : rows) {
        std::vector<std::string> argv = {test_paths::watchdog};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        child_process p(argv);
        EXPECT_EQ(child_process::exit_code(p.wait_exit()), r.code) << r.args.back();
        EXPECT_NE(p.output().find(r.says), std::string::npos) << p.output();
    }
    EXPECT_FALSE(temp_dir::exists(root.at("/var/log/tarnell-2")));
}

// The crash log, installed later over the escort, keeps the failures it can
// record: the program ends by its own signal, with a crash.log record and no
// report. What it cannot record (its folder is gone) it hands on to the
// escort, whose watchdog reports and kills. (A recorded terminate used to
// end in an abort that the crash log handed on as a second failure, so the
// watchdog reported and killed as well.)
TEST(escort, crash_log_over_the_escort)
{
    temp_root root;
    program_folder folder;
    folder.watchdog("");
    temp_dir logs;
    const struct {
        const char* how;
        bool logged;
        int signal;
    } rows[] = {
        {"segv", true, SIGSEGV},
        {"throw", true, SIGABRT},
        {"segv", false, SIGKILL},
        {"throw", false, SIGKILL},
    };
    for (auto& r : rows) {
        std::string dir = r.logged ? logs.path() : logs.file("missing");
        std::filesystem::remove(logs.file("crash.log"));
        child_process p({folder.program(), r.how, fallback, "log=" + dir});
        ready_line ready = read_ready(p);
        ASSERT_GT(ready.watchdog, 0);
        int status = p.wait_exit(20000);
        ASSERT_TRUE(WIFSIGNALED(status)) << r.how;
        EXPECT_EQ(WTERMSIG(status), r.signal) << r.how << " " << r.logged;
        EXPECT_EQ(temp_dir::exists(logs.file("crash.log")), r.logged) << r.how;
        EXPECT_EQ(report_of(root, ready.pid).empty(), r.logged) << r.how;
        EXPECT_TRUE(cleaned_up(ready.pid, ready.watchdog)) << r.how;
    }
}
