#pragma once

// Test helper: a network namespace of the test's own, named with the process
// id so parallel runs never collide, created with its loopback up and
// removed with the object. Code runs inside it on a thread of its own;
// sockets made there stay in the namespace when handed back.

#include <functional>
#include <string>
#include <vector>

class netns {
public:
    explicit netns(const std::string& tag);
    ~netns();
    netns(const netns&) = delete;
    netns& operator=(const netns&) = delete;

    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }

    // Runs `ip -n <name> args...`; true when it exits with 0.
    bool ip(const std::vector<std::string>& args) const;
    // Runs fn on a new thread that has entered the namespace, and waits.
    void run(const std::function<void()>& fn) const;

private:
    std::string name_;
    bool ok_ = false;
};
