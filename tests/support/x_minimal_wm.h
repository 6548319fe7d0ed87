#pragma once

// Test helper: a window manager of the test's own, doing the least that
// one does. It takes the redirection of the root window's children, maps
// each window that asks to be mapped and carries out each configure
// request as asked; it writes no ICCCM WM_STATE, makes no frame and
// ignores a client's UnmapNotify of its own, as minimal and some tiling
// managers do. Its connection is its own and its events are handled on a
// thread of its own, so it goes on while the process it is in is busy.
//
// Maps can be held: while held, the manager notes the requests and maps
// none, as a manager that is slow or hung; letting them go maps those that
// wait, in order. Made with `writes_wm_state`, it writes WM_STATE Normal as
// it maps a window and takes it away when the window is unmapped, as twm
// does, still answering no EWMH request. Compiled into the test programs
// that link xcb; the display must have no other manager.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct xcb_connection_t;

class x_minimal_wm {
public:
    explicit x_minimal_wm(const std::string& display, bool writes_wm_state = false);
    ~x_minimal_wm();
    x_minimal_wm(const x_minimal_wm&) = delete;
    x_minimal_wm& operator=(const x_minimal_wm&) = delete;

    // True once it holds the redirection and runs.
    bool ok() const { return thread_.joinable(); }
    // Why it does not.
    const std::string& error() const { return error_; }

    // Holds the maps asked from now on, or maps those held and holds no
    // more.
    void hold_maps(bool hold);
    // How many map requests wait; how many maps it made, each carried out
    // by the X server by the time it is counted.
    size_t maps_held();
    size_t maps_done() const { return maps_done_; }

private:
    void run();
    void handle(const void* event);
    void map(uint32_t window);

    xcb_connection_t* c_ = nullptr;
    bool writes_wm_state_ = false;
    uint32_t wm_state_ = 0;
    int wake_[2] = {-1, -1};
    std::string error_;
    std::mutex lock_;
    bool hold_ = false;
    std::vector<uint32_t> held_;
    std::atomic<size_t> maps_done_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
