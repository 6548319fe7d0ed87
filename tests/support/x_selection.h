#pragma once

// Test helper: another X client on a test's display, for the selections
// (CLIPBOARD and PRIMARY) as a program beside the one under test sees
// them. An x_selection_owner holds texts of its own in them, as a password
// manager does after a copy, and answers every request for them from a
// thread of its own (UTF8_STRING, STRING, TEXT and TARGETS), until another
// client takes the selection or the owner goes. x_selection_read asks the
// selection's owner for its text, as any program on the display can.
// Compiled into the test programs that link xcb.

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct xcb_connection_t;

class x_selection_owner {
public:
    explicit x_selection_owner(const std::string& display);
    ~x_selection_owner();
    x_selection_owner(const x_selection_owner&) = delete;
    x_selection_owner& operator=(const x_selection_owner&) = delete;

    bool ok() const { return window_ != 0; }
    // Takes `selection` ("CLIPBOARD" or "PRIMARY") with `text` (UTF-8);
    // true once the server has made this client its owner.
    bool own(const std::string& selection, const std::string& text);
    // How many requests for a text it has answered.
    size_t answered() const { return answered_; }

private:
    void serve();

    xcb_connection_t* c_ = nullptr;
    uint32_t window_ = 0;
    std::mutex lock_;
    std::map<uint32_t, std::string> texts_; // by the selection's atom
    std::atomic<bool> stop_{false};
    std::atomic<size_t> answered_{0};
    std::thread thread_;
};

// The text of `selection` as UTF-8, "" when it has no owner or the owner
// has no text; nullopt when no answer came within five seconds.
std::optional<std::string> x_selection_read(const std::string& display, const std::string& selection);
