#pragma once

// Test helper: the service manager's notification socket. While the object
// lives, $NOTIFY_SOCKET names a datagram socket in a temporary folder, so
// sd_notify in this process and its children reports here; the test reads
// each report as it comes.

#include <string>

#include "support/temp_dir.h"

class notify_socket {
public:
    notify_socket();
    ~notify_socket();
    notify_socket(const notify_socket&) = delete;
    notify_socket& operator=(const notify_socket&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // The next report, or "" when none arrives within timeout_ms.
    std::string next(int timeout_ms = 10000);

private:
    temp_dir dir_;
    std::string path_;
    int fd_ = -1;
    std::string old_;
    bool had_old_ = false;
};
