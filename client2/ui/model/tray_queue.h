#pragma once

// The messages that make the tray icon blink, first message first, one copy
// of each (tray_msg_equal). Owned by the `ui` object and used on the GUI
// thread only; it has no lock. Until notify_start, the queue changes
// silently; from then on it tells its owner when the first message changes
// or the queue empties.

#include "client2/ui/model/tray_msg.h"

#include <cstddef>
#include <vector>

// Implemented by the queue's owner. The callbacks run on the GUI thread
// after the queue has changed and may change the queue again; the message
// handed over is a copy.
class tray_queue_cb {
public:
    virtual ~tray_queue_cb() = default;
    virtual void on_front(const tray_msg& msg) = 0;
    virtual void on_empty() = 0;
};

class tray_queue {
public:
    explicit tray_queue(tray_queue_cb* cb) : cb_(cb) {}

    // Appends at the end; a message that is queued already is dropped.
    void push(const tray_msg& msg);
    // Inserts behind every queued message of the same or a smaller
    // priority; a message that is queued already is dropped.
    void insert(const tray_msg& msg);
    // Removes every queued message equal to msg.
    void remove(const tray_msg& which);
    // Adds `flag` to the flag of the queued message equal to `which`,
    // which keeps its place; when that changes the first message, the
    // owner hears of it again.
    void add_flag(const tray_msg& which, uint8_t flag);
    // Copies the first message out; false, with out untouched, when empty.
    bool front(tray_msg& out) const;

    // Makes the queue notifying for good and reports its front, or that it
    // is empty, once: the owner calls it when it has queued what the engine
    // kept while no user interface was there.
    void notify_start();
    bool notifying() const { return notify_; }

    const std::vector<tray_msg>& messages() const { return messages_; }
    size_t size() const { return messages_.size(); }
    bool empty() const { return messages_.empty(); }

private:
    bool queued(const tray_msg& msg) const;

    bool notify_ = false;
    std::vector<tray_msg> messages_;
    tray_queue_cb* cb_;
};
