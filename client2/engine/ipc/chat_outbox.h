#pragma once

// The chat lines and system messages meant for the user interfaces, from
// the moment a part hands one to the hub until an interface says it has
// kept it: one ordered store, each line numbered with a 64-bit number that
// only grows, under a random number of this run of the engine (a restarted
// engine numbers from 1 again under a new one, which an interface must not
// take for lines it already has). The lines leave only by a receipt
// ("everything through N is kept"), in order from the front; what each
// interface has been written is its own cursor (ipc_peer), so a link that
// ends loses nothing, and the next one, or another interface, gets every
// line without a receipt, in order, before any newer one. Loop thread only.

#include "client2/shared/chat_records.h"
#include "common/msg.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class chat_outbox {
public:
    // `run_id`: this run's number (0 draws a random one).
    explicit chat_outbox(uint64_t run_id = 0);

    uint64_t run_id() const { return run_id_; }

    // Adds a line behind every other; its number. 0, and nothing added,
    // when its event would be longer than `max` bytes (the link's limit):
    // an interface would end its link on it, every time it came again.
    uint64_t add_chat(bool to_network, const std::string& target, const im_record& rec, size_t max);
    uint64_t add_system(const sm_record& rec, size_t max);

    // The number of the oldest line kept (next() when none is), and the
    // number the next line gets. Lines [first(), next()) are all kept.
    uint64_t first() const { return next_ - lines_.size(); }
    uint64_t next() const { return next_; }
    // The event of line `seq` as the interfaces get it (IPC_ev_im_message
    // or IPC_sm_message with the run and the number, and room for the
    // framing's length behind it); null when it is not kept.
    const bytes* find(uint64_t seq) const;
    // Bytes of the events of the lines [from, to), both within
    // [first(), next()].
    uint64_t bytes_between(uint64_t from, uint64_t to) const;
    // An interface kept every line through `through`: they go. The count
    // that went.
    size_t receipt(uint64_t through);
    // Line `seq` was written to an interface. The last number written to
    // any: a receipt past it speaks of lines no interface has had, and
    // counts only up to it.
    void written(uint64_t seq)
    {
        if (seq > written_)
            written_ = seq;
    }
    uint64_t last_written() const { return written_; }

    size_t size() const { return lines_.size(); }
    // What the store holds for the interfaces, in bytes: every event as it
    // is written (text, sender, target and fields) plus line_overhead for
    // the record that holds it.
    size_t kept_bytes() const { return kept_bytes_; }
    static constexpr size_t line_overhead = 64;
    // The most a chat line adds to kept_bytes() beyond its text, with its
    // sender's and target's ids of `ids` bytes together: the event's
    // fields, the three lengths at their longest and the record.
    static constexpr size_t chat_line_extra(size_t ids) { return 1 + 8 + 8 + 1 + 4 + 3 * 5 + ids + line_overhead; }

private:
    struct line {
        bytes message;
        uint64_t before = 0; // bytes of every event added before this one
    };
    uint64_t add(bytes message, size_t max);

    uint64_t run_id_;
    uint64_t next_ = 1;
    uint64_t added_bytes_ = 0; // of every event ever added
    uint64_t written_ = 0;
    size_t kept_bytes_ = 0;
    std::deque<line> lines_;
};
