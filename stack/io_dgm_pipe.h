#pragma once

// Message framing over a byte stream: every message on the wire is a 4-byte
// big-endian length followed by that many bytes.
//
// With `header` false the pipe adds the length to each message written (the
// caller's string gains those 4 bytes in front, so a refused write must be
// retried with the original message) and strips it from each message read.
// With `header` true the user's messages carry their own length field: they
// go down unchanged and each frame is delivered whole, length included.
//
// Messages are delivered as soon as they are complete, several per arrival
// when several are buffered. A length field above `maximum` is reported as
// `on_io_error`("too big", length); nothing of that frame or behind it is
// delivered, later arrivals report it again and are dropped, and the user is
// expected to close. So one peer can make the pipe hold at most `maximum`
// plus one arrival.
//
// Pipes that serve many peers at once can share a `dgm_budget`: a bound on
// the bytes that all of them together hold of messages not yet complete.
// The pipe whose arrival takes the total over the bound reports
// `on_io_error`("over budget", bytes it holds), drops those bytes and
// delivers nothing more; the user is expected to close.
//
// The control socket carries passwords: input is wiped once delivered, and
// neither the input nor a framed message leaves a copy in a freed block
// (common/buf_wipe.h). A message written with 4 bytes of room behind its end is
// framed in place.

#include "common/gauge.h"
#include "stack/io_filter_pipe.h"

#include <cstddef>
#include <memory>

extern gauge dgm_pipe_gauge;

struct dgm_budget {
    size_t limit = 0;
    size_t held = 0; // by all the pipes that share it
};

class dgm_pipe : public io_filter_pipe {
public:
    dgm_pipe(io_pipe* lower, uint32_t maximum, bool header)
        : io_filter_pipe(lower), maximum_(maximum), header_(header)
    {
    }

    int32_t write(bytes& data) override;
    bool room(uint32_t count) override;
    // Counts this pipe's unfinished input against `budget` from now on.
    void share_budget(std::shared_ptr<dgm_budget> budget);

    void on_io_read(bytes& data) override;

private:
    ~dgm_pipe() override;
    // Brings the budget up to date with what `in_` holds; false when the
    // total went over the bound.
    bool account();
    // The length field at the front of the unread input, when it is too big.
    bool oversized(uint32_t& length) const;

    bytes in_;        // received bytes; [head_, end) not yet delivered
    size_t head_ = 0;
    bool delivering_ = false;
    uint32_t maximum_;
    bool header_;
    bool over_budget_ = false;
    std::shared_ptr<dgm_budget> budget_;
    size_t counted_bytes_ = 0; // of in_, as the budget has it
    gauged<dgm_pipe_gauge> counted_;
};

// Takes over the creator's reference to `lower`. Returns the pipe holding the
// caller's reference.
dgm_pipe* dgm_pipe_create(io_pipe* lower, uint32_t maximum, bool header);
