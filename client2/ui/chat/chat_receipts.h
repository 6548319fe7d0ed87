#pragma once

// The interface's side of the engine's receipts for chat lines and system
// messages. The engine numbers every line (a 64-bit number that only grows,
// under a random id of its run) and keeps it until this interface says it
// has kept it: shown in an open chat, in the file of unread messages
// (unread_chats.h) with its write done, or in the tray. So a line is
// receipted only once it is kept: at the end of each turn that dispatched
// lines, the file takes a mark (the run and the number through which every
// line is kept) with one write, and then the receipt goes to the engine.
// When that write fails, the receipt stops before the first line whose
// record waits for it, and stays due until the write is done.
//
// A line the file cannot take (its limit, or its chat's share of it) is
// not kept: from it on, every line of its chat waits in the engine, in
// order, and none of them is shown, while the other chats' lines are still
// kept. The receipt says so: it covers every line the engine wrote up to
// the last one handled, save the lines of those chats from their first
// not kept on, which the engine holds and writes again when the
// interface asks for them (once the file has room) or at the next link. The
// file's mark stays below the first line not kept. After a link ends, or a
// kill, the engine sends every line without a receipt again; a line at or
// below the mark of its run, or one the file holds by number, is dropped
// as one this interface has. GUI thread only.

#include "common/msg.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class chat_receipts {
public:
    // A line's chat: its kind (0 a peer's, 1 a network's) and id; a system
    // message has an empty id.
    using chat = std::pair<uint8_t, std::string>;

    enum class verdict {
        take,      // a new line: dispatch it
        duplicate, // kept already: drop it
        waiting,   // its chat's lines wait in the engine (or all do, while
                   // the engine is asked for them again)
    };
    // What to do with line `seq` of run `run` for `of`; `mark`: the file's
    // mark, the lines kept by a run before this one (a line of a run not
    // seen before starts that run). Changes nothing.
    verdict check(uint64_t run, uint64_t seq, const chat& of, std::pair<uint64_t, uint64_t> mark) const;
    // The line's dispatch begins; the verdict is check()'s, and a new run
    // starts here.
    verdict begin(uint64_t run, uint64_t seq, const chat& of, std::pair<uint64_t, uint64_t> mark);
    // A listener could not keep the line under dispatch: it and every later
    // line of its chat wait in the engine.
    void not_kept();
    // The line under dispatch is handled (kept, dropped as one this
    // interface has, or left in the engine with its chat's).
    void end();
    // The line under dispatch waits in the engine (not_kept, or the
    // verdict was `waiting`).
    bool dispatching_waiting() const { return current_waiting_; }
    uint64_t run() const { return run_; }
    uint64_t current() const { return current_; }
    // The number through which every line of run() is kept: the file's
    // mark.
    uint64_t kept() const;
    // Some chat's lines wait in the engine; this chat's do.
    bool stalled() const;
    bool waits(const chat& of) const;
    // The chats whose lines wait in the engine, in the order they began to.
    std::vector<chat> waiting_chats() const;

    // The receipt of what is kept, when one is due: [IPC_im_receipt][run]
    // [through][flags], and when chats' lines wait in the engine
    // a count and per chat [kind u8][id string][first line u64]
    // (ipc_types.h); `resend` also asks for those again and for every line
    // after the last handled (until the engine's answer, resent(), every
    // line waits). False when none is due. `upto`: a receipt counts no
    // line past it (the lines behind it are not on the disk yet); one it
    // holds back stays due.
    bool receipt(bytes& out, bool resend, uint64_t upto = UINT64_MAX);
    // The engine's answer to a request to send again: it sends its lines
    // again from `from`, those of the chats that waited among them.
    void resent(uint64_t from);
    // The link ended: the next one starts with nothing receipted (the
    // engine sends every line without a receipt again, those of the chats
    // that waited among them).
    void link_ended();

private:
    // A chat whose lines from `from` on are not kept yet: they wait in the
    // engine, or (`again`) the engine sends them again.
    struct gap {
        chat of;
        uint64_t from = 0;
        bool again = false;
    };
    const gap* find(const chat& of) const;

    uint64_t run_ = 0;
    uint64_t seen_ = 0;    // the last line handled by number
    uint64_t through_ = 0; // the last line handled in the engine's order
    bool due_ = false;     // handled lines or gaps the engine was not told of
    bytes told_;           // the last receipt sent on this link
    std::vector<gap> gaps_;
    bool asking_ = false; // a request to send again waits for its answer
    uint64_t current_ = 0;
    chat current_chat_;
    bool current_waiting_ = false;
    bool current_asked_ = false; // it came while asking: it comes again
    bool on_link_ = false;       // a line of run_ came on this link
};
