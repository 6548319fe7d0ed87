#pragma once

// Test helper: a program from PATH running in the background for the length
// of a test, such as a real peer (openssl s_server, tinyproxy). No shell:
// the arguments go to the program as they are. Its standard output and
// error are collected; the test waits for a line it prints instead of
// sleeping. The program is ended (SIGTERM, then SIGKILL) and reaped when the
// object goes.

#include <string>
#include <sys/types.h>
#include <vector>

class child_process {
public:
    // `env` entries ("NAME=value") are added to the test's environment.
    explicit child_process(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Waits until `needle` appears in the output. False when the program
    // exits or `timeout_ms` passes first.
    bool wait_for(const std::string& needle, int timeout_ms = 10000);
    // Everything read from the program so far.
    const std::string& output() const { return out_; }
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
