#pragma once

// Test helper: another X client on a test's display, for the selections
// (CLIPBOARD and PRIMARY) as a program beside the one under test sees
// them. It holds texts of its own in them, as a password manager does after
// a copy, and answers every request for them (UTF8_STRING, STRING, TEXT and
// TARGETS), counting them, until another client takes the selection or the
// peer goes; and it reads a selection as any program on the display can.
// Its connection is its own and its events are handled on a thread of its
// own, so that the process it is in may itself own the selection it reads
// (a test's Qt then runs its events through `pump` while the read waits).
// Compiled into the test programs that link xcb.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct xcb_connection_t;

class x_selection_peer {
public:
    explicit x_selection_peer(const std::string& display);
    ~x_selection_peer();
    x_selection_peer(const x_selection_peer&) = delete;
    x_selection_peer& operator=(const x_selection_peer&) = delete;

    bool ok() const { return thread_.joinable(); }
    // Takes `selection` ("CLIPBOARD" or "PRIMARY") with `text` (UTF-8);
    // true once the server has made this client its owner.
    bool own(const std::string& selection, const std::string& text);
    // Whether this client owns `selection`, as the X server says.
    bool owns(const std::string& selection);
    // How many requests of other clients for a selection it owns (its list
    // of targets included) it has had, each answered unless it is silent.
    size_t requests() const { return requests_; }
    // A silent peer counts the requests for its selections and answers
    // none, as an owner that hangs does.
    void set_silent(bool silent) { silent_ = silent; }

    // The text of `selection` as UTF-8, asked of its owner: "" when it has
    // no owner or the owner has no text; nullopt when no answer came within
    // five seconds. `pump`, when given, runs while the read waits.
    std::optional<std::string> read(const std::string& selection, const std::function<void()>& pump = {});

private:
    void serve();
    void answer(const void* request);
    void take(uint32_t property);

    xcb_connection_t* c_ = nullptr;
    uint32_t window_ = 0;
    uint32_t targets_ = 0, utf8_ = 0, text_ = 0, read_into_ = 0;
    std::mutex lock_;
    std::condition_variable read_done_;
    std::map<uint32_t, std::string> texts_; // by the selection's atom
    std::optional<std::string> read_text_;
    bool reading_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<size_t> requests_{0};
    std::thread thread_;
};
