#pragma once

// Test helper: a client of tarnell-testserver's control socket (--control
// PATH): one command line out, the answer's lines back up to and including
// the closing "ok ..." or "error ..." line. Blocking with a time limit.

#include <string>

class testserver_control {
public:
    testserver_control() = default;
    ~testserver_control();
    testserver_control(const testserver_control&) = delete;
    testserver_control& operator=(const testserver_control&) = delete;

    bool connect(const std::string& path);
    // The whole answer; empty when the socket failed or timeout_ms passed.
    std::string command(const std::string& line, int timeout_ms = 5000);

private:
    int fd_ = -1;
    std::string in_;
};
