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
// record waits for it.
//
// A line the file cannot take (its limit) is not kept: from it on, every
// line waits in the engine, in order, and none is shown, until the file
// has room and the interface asks the engine for them again. After a link
// ends, or a kill, the engine sends every line without a receipt again;
// a line at or below the mark of its run, or one the file holds by number,
// is dropped as one this interface has. GUI thread only.

#include "common/msg.h"

#include <cstdint>
#include <utility>

class chat_receipts {
public:
    enum class verdict {
        take,      // a new line: dispatch it
        duplicate, // kept already: drop it
        waiting,   // after a line not kept: it stays in the engine
    };
    // What to do with line `seq` of run `run`; `mark`: the file's mark, the
    // lines kept by a run before this one (a line of a run not seen before
    // starts that run). Changes nothing.
    verdict check(uint64_t run, uint64_t seq, std::pair<uint64_t, uint64_t> mark) const;
    // The line's dispatch begins; the verdict is check()'s, and a new run
    // starts here.
    verdict begin(uint64_t run, uint64_t seq, std::pair<uint64_t, uint64_t> mark);
    // A listener could not keep the line under dispatch: it and every later
    // one wait in the engine.
    void not_kept();
    // The line under dispatch is handled (kept, or dropped as one this
    // interface has).
    void end();
    // The line under dispatch waits in the engine (not_kept, or the
    // verdict was `waiting`).
    bool dispatching_waiting() const { return current_waiting_; }
    uint64_t run() const { return run_; }
    uint64_t current() const { return current_; }
    // The number through which every line of run() is kept.
    uint64_t kept() const { return kept_; }
    bool stalled() const { return stalled_ != 0; }

    // The receipt of what is kept, when one is due: [IPC_im_receipt][run]
    // [kept][flags]; `resend` also asks for every later line again (the
    // stall ends with the engine's answer, resent()). False when none is
    // due. `upto`: a receipt counts no line past it (the lines behind it
    // are not on the disk yet).
    bool receipt(bytes& out, bool resend, uint64_t upto = UINT64_MAX);
    // The engine's answer to a request to send again: the lines from here
    // on are the ones it sends again.
    void resent();
    // The link ended: the next one starts with nothing receipted and no
    // stall (the engine sends every line without a receipt again).
    void link_ended();

private:
    uint64_t run_ = 0;
    uint64_t kept_ = 0;
    uint64_t receipted_ = 0;
    uint64_t stalled_ = 0; // the first line not kept; 0: none
    uint64_t current_ = 0;
    bool current_waiting_ = false;
    bool on_link_ = false; // a line of run_ came on this link
};
