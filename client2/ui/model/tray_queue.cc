/*
 * Keeps the waiting messages in a vector whose first element is the front, and tells the owner
 * about the front once notify_ is set. Both ways of adding a message go through queued() first,
 * which keeps equal messages out. Callbacks come last in each method, because the owner may change
 * the queue from inside them.
 */
#include "client2/ui/model/tray_queue.h"

#include "common/log.h"

#include <algorithm>

bool tray_queue::queued(const tray_msg& msg) const
{
    for (const tray_msg& m : messages_) {
        if (tray_msg_equal(m, msg)) {
            log_printf("tray: duplicated message, %d\n", static_cast<int>(msg.type));
            return true;
        }
    }
    return false;
}

void tray_queue::push(const tray_msg& msg)
{
    if (queued(msg))
        return;
    messages_.push_back(msg);
    if (notify_ && messages_.size() == 1)
        cb_->on_front(msg);
}

void tray_queue::insert(const tray_msg& msg)
{
    if (queued(msg))
        return;
    // Finds the first message with a larger priority: among 10, 20, 20, 30 a new 20 goes to index
    // 3, behind its equals.
    auto at = std::upper_bound(messages_.begin(), messages_.end(), msg.priority,
                               [](uint32_t prio, const tray_msg& m) { return prio < m.priority; });
    // Worked out before the insertion, which invalidates the iterator.
    bool first = at == messages_.begin();
    messages_.insert(at, msg);
    if (notify_ && first)
        cb_->on_front(msg);
}

void tray_queue::remove(const tray_msg& which)
{
    // A copy: the caller may name a message of this very queue.
    const tray_msg msg = which;
    bool any = false;
    bool front_removed = false;
    for (size_t i = 0; i < messages_.size();) {
        if (!tray_msg_equal(messages_[i], msg)) {
            ++i;
            continue;
        }
        log_printf("tray: delete message, %d\n", static_cast<int>(msg.type));
        if (i == 0)
            front_removed = true;
        any = true;
        // The next message moves into this index, so i stays as it is.
        messages_.erase(messages_.begin() + static_cast<ptrdiff_t>(i));
    }
    if (!notify_ || !any)
        return;
    if (messages_.empty())
        cb_->on_empty();
    else if (front_removed)
        cb_->on_front(tray_msg(messages_.front()));
}

void tray_queue::add_flag(const tray_msg& which, uint8_t flag)
{
    for (size_t i = 0; i < messages_.size(); ++i) {
        tray_msg& m = messages_[i];
        if (!tray_msg_equal(m, which) || (m.flag & flag) == flag)
            continue;
        // Bits add up: 1 and then 4 give 5. A message that already has all the bits was skipped
        // above, without a callback.
        m.flag |= flag;
        if (notify_ && i == 0)
            cb_->on_front(tray_msg(m));
        return;
    }
}

bool tray_queue::front(tray_msg& out) const
{
    if (messages_.empty())
        return false;
    out = messages_.front();
    return true;
}

void tray_queue::notify_start()
{
    notify_ = true;
    if (messages_.empty())
        cb_->on_empty();
    else
        cb_->on_front(tray_msg(messages_.front()));
}
