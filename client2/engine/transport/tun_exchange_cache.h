#pragma once

// The responder's reply cache: the digest of a received request frame to
// the frame that answered it. A resent request (the same bytes, so the
// same digest) is answered from here with the identical reply, even after
// the exchange has ended, and the exchange does not run a second time.
// Only the last `capacity` replies are kept: a peer that sends ever new
// requests cannot grow it, and a resend comes within a minute of its
// request, long before 32 newer ones.

#include "common/msg.h"

#include <cstddef>
#include <deque>
#include <map>

class xhg_reply_cache {
public:
    static constexpr size_t capacity = 32;

    // Stores `reply` under `digest`, replacing an entry with that digest.
    void put(const bytes& digest, const bytes& reply);
    // The reply stored under `digest`, or null.
    const bytes* find(const bytes& digest) const;
    void clear();
    size_t size() const { return map_.size(); }

private:
    std::map<bytes, bytes> map_;
    std::deque<bytes> order_; // digests, oldest first
};
