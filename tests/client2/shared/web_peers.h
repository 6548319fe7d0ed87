#pragma once

// Real web peers for the download and proxy discovery tests, all on
// 127.0.0.1: python3's http.server over a folder, and a small responder
// that answers every request with a fixed reply (chunked bodies, errors). An
// environment guard gives a test its own HOME and proxy variables.

#include "support/child_process.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct python_http_server {
    // Ready once it prints its banner; ok() is false when it ended or hung
    // instead.
    explicit python_http_server(const std::string& root);
    bool ok() const { return port != 0; }
    static constexpr int ready_limit_ms = 120000;

    std::unique_ptr<child_process> proc;
    uint16_t port = 0;
};

// Reads each request's head and the body its Content-Length names, sends
// `reply` and closes the connection.
class scripted_http_server {
public:
    explicit scripted_http_server(std::string reply);
    ~scripted_http_server();

    uint16_t port = 0;
    // The requests read so far, each counted before its reply goes out.
    int requests() const { return served_; }
    // The last request as it came, head and body.
    std::string last_request() const;
    // From hold() to release() each reply waits after its request was
    // counted: a peer that stalls, for as long as a test wants.
    void hold();
    void release();

private:
    void serve();
    std::string reply_;
    mutable std::mutex lock_;
    std::condition_variable released_;
    bool held_ = false;
    std::string last_;
    int listen_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    std::thread thread_;
};

// Sets variables for its lifetime and puts the old values back after.
class env_guard {
public:
    env_guard();
    ~env_guard();
    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);
    // No proxy variables, and HOME at `home`.
    void isolate(const std::string& home);

private:
    void remember(const std::string& name);
    std::map<std::string, std::optional<std::string>> saved_;
};
