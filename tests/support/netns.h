#pragma once

// Test helper: a network namespace of the test's own, named with the pid so
// parallel runs never collide, with its loopback up and, on request, files
// of /etc of its own (/etc/netns/<name>/<file>, which `ip netns exec` puts
// in place of the host's: a resolv.conf, a group file). Removed with everything in
// it when the object goes. Code can also run inside it on a thread of its
// own; sockets made there stay in the namespace when handed back.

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

    bool set_resolv_conf(const std::string& text) { return set_etc_file("resolv.conf", text); }
    // What programs run by exec() read as /etc/<file>.
    bool set_etc_file(const std::string& file, const std::string& text);
    // `argv` run inside the namespace: "ip netns exec <name> ...".
    std::vector<std::string> exec(const std::vector<std::string>& argv) const;
    // Runs `argv` inside and waits; the wait status.
    int run(const std::vector<std::string>& argv) const;
    // Runs `ip -n <name> args...`; true when it exits with 0.
    bool ip(const std::vector<std::string>& args) const;
    // Runs fn on a new thread that has entered the namespace, and waits.
    void enter(const std::function<void()>& fn) const;

private:
    std::string name_;
    bool ok_ = false;
    bool etc_ = false;
};

// True when this process may make namespaces (root with the ip command).
bool netns_available();
