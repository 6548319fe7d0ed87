#pragma once

// Test helper: programs run as real child processes. No shell anywhere: the
// arguments go to the program as they are, argv[0] is looked up on PATH, and
// `env` entries ("NAME=value") replace or add to the test's environment. The
// child starts with no signal blocked, whatever the test blocks.

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Runs argv and returns the wait status as waitpid gives it, or -1 when the
// program could not be started.
int run_child(const std::vector<std::string>& argv);

// Runs argv with `input` on its standard input, as an independent
// implementation to hold our code against (the openssl command line,
// python3). True when it exits with status 0; its standard output goes to
// `output` either way, its standard error to the test's.
bool run_tool(const std::vector<std::string>& argv, const std::string& input, std::string& output);

// How long a helper program (python3, tshark) may take to start before the
// test gives up on it: on a loaded machine its start alone took over 10 s,
// so the limit only stops one that hangs.
constexpr int helper_start_limit_ms = 60000;

// A capture (tshark, tcpdump) prints that it is capturing a moment before
// it sees packets, and on a loaded machine that moment outlasted a test's
// one query. So a test sends until the capture shows it: `send` runs again,
// `spacing_ms` after each try, until `needle` is in the capture's output
// (true) or `limit_ms` passes or the capture ends (false).
class child_process;
bool send_until_captured(child_process& capture, const std::string& needle, const std::function<void()>& send,
                         int limit_ms = 30000, int spacing_ms = 500);

// A program running in the background for the length of a test, such as a
// real peer (openssl s_server, tinyproxy). Its standard output and error are
// collected; the test waits for a line it prints instead of sleeping. The
// program is ended (SIGTERM, then SIGKILL) and reaped when the object goes.
class child_process {
public:
    // With `err_path`, the program's standard error goes to that file
    // (made or emptied) instead of joining its output. Its standard input
    // is /dev/null, or the file, pipe or terminal that `in_path` names,
    // opened for reading by the program.
    explicit child_process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                           const std::string& err_path = "", const std::string& in_path = "");
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Waits until `needle` appears in the output at or after offset `from`.
    // False when the program exits or `timeout_ms` passes first.
    bool wait_for(const std::string& needle, int timeout_ms = 10000, size_t from = 0);
    // Everything read from the program so far.
    const std::string& output() const { return out_; }
    // Reads what the program has printed by now, without waiting for more:
    // output() is read only while a wait runs, so a test that failed a wait
    // of its own drains first to show the program's log up to the failure.
    void drain();
    // Waits for the program to end by itself, collecting its output; its
    // wait status, or -1 when `timeout_ms` passes first.
    int wait_exit(int timeout_ms = 10000);
    // Sends SIGTERM and waits as wait_exit does.
    int terminate(int timeout_ms = 10000);
    // The exit code of a wait status; -1 for a signal, a time-out or no status.
    static int exit_code(int status);
    void stop();

private:
    // Reads what is there, waiting at most `timeout_ms`; false at the
    // output's end.
    bool pump(int timeout_ms);

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string out_;
};
