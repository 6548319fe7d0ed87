#pragma once

// The chat lines and system messages meant for the user interfaces, from
// the moment a part hands one to the hub until an interface says it has
// kept it: one ordered store, each line numbered with a 64-bit number that
// only grows, under a random number of the engine's run. A restarted
// engine that reads its lines back from its file (outbox_file.h) goes on
// with that run and its numbers, so an interface that holds some of them
// drops them by number; one without such a file, or with a damaged one,
// numbers from 1 under a new run, which an interface does not take for
// lines it has. The lines leave only by receipts ("everything through N
// is kept"), once every interface that must keep them has (ipc_hub); a
// receipt may name chats whose lines from a number on the interface could
// not keep yet: those stay, in their places, and every other line through
// N leaves. What each interface has been written is its own cursor
// (ipc_peer), so a link that ends loses nothing, and the next one, or
// another interface, gets every line without a receipt, in order, before
// any newer one. Loop thread only.

#include "client2/shared/chat_records.h"
#include "common/msg.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

class chat_outbox {
public:
    // `run_id`: this run's number (0 draws a random one).
    explicit chat_outbox(uint64_t run_id = 0);

    uint64_t run_id() const { return run_id_; }

    // The store as a start read it back from the file, in place of an
    // empty one: the run, the next number and the lines held, numbers
    // growing (each event with that run and its number). A number missing
    // among them was let go, or lost with a damaged file: it is no line.
    // The next number is past `next` and past the last line.
    void restore(uint64_t run_id, uint64_t next, std::vector<std::pair<uint64_t, bytes>>& lines);

    // Adds a line behind every other; its number. 0, and nothing added,
    // when its event would be longer than `max` bytes (the link's limit):
    // an interface would end its link on it, every time it came again.
    uint64_t add_chat(bool to_network, const std::string& target, const im_record& rec, size_t max);
    uint64_t add_system(const sm_record& rec, size_t max);

    // The number of the oldest line kept (next() when none is), and the
    // number the next line gets. Lines [first(), next()) are kept, save
    // those that a receipt naming chats let go from among them.
    uint64_t first() const { return lines_.empty() ? next_ : lines_.front().seq; }
    uint64_t next() const { return next_; }
    // The first line kept from `seq` on (next() when none is).
    uint64_t next_kept(uint64_t seq) const;
    // The event of line `seq` as the interfaces get it (IPC_ev_im_message
    // or IPC_sm_message with the run and the number, and room for the
    // framing's length behind it); null when it is not kept.
    const bytes* find(uint64_t seq) const;
    // Bytes of the events of the lines kept among [from, to).
    uint64_t bytes_between(uint64_t from, uint64_t to) const;
    // A chat whose lines from `from` on an interface has not kept: its
    // kind (0 a peer's chat, 1 a network's) and id.
    struct not_kept {
        uint8_t to_network = 0;
        std::string target;
        uint64_t from = 0;

        bool operator==(const not_kept&) const = default;
    };
    // What a receipt let go: the count and their events' bytes, and the
    // numbers let go behind the oldest line still kept, as spans
    // [first, last] in order (a span may cover numbers let go before).
    struct gone {
        size_t lines = 0;
        uint64_t event_bytes = 0;
        std::vector<std::pair<uint64_t, uint64_t>> spans;
    };
    // Every interface that must keep them kept the lines through
    // `through`, save those of the chats `waiting` names from their
    // numbers on: they go, those stay. `waiting` names each chat once, in
    // the order of (to_network, target). The count that went; `out` gets
    // what went.
    size_t receipt(uint64_t through, const std::vector<not_kept>& waiting = {}, gone* out = nullptr);
    // Lines below ready() may be written to interfaces: they are in the
    // file, synced (ipc_hub), or the engine keeps no file.
    uint64_t ready() const { return ready_; }
    void set_ready(uint64_t seq) { ready_ = seq; }

    size_t size() const { return lines_.size(); }
    // The lines kept, oldest first: each number and event.
    template <typename F> void each(F&& f) const
    {
        for (const line& l : lines_)
            f(l.seq, l.message);
    }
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
        uint64_t seq = 0;
        bytes message;
        uint64_t before = 0; // bytes of the events kept before this one, and of those gone from the front
    };
    uint64_t add(bytes message, size_t max);
    // The line of `seq` or the first after it.
    std::deque<line>::const_iterator at_or_after(uint64_t seq) const;
    // Whether `waiting` keeps the line.
    static bool held(const line& l, const std::vector<not_kept>& waiting);

    uint64_t run_id_;
    uint64_t next_ = 1;
    uint64_t added_bytes_ = 0; // the `before` of the next line
    uint64_t ready_ = 1;
    // The last receipt that named chats, and the number through which it
    // sifted: the lines kept up to there are those chats', which a
    // receipt naming the same need not sift again.
    std::vector<not_kept> sifted_by_;
    uint64_t sifted_through_ = 0;
    size_t kept_bytes_ = 0;
    std::deque<line> lines_;
};
