#pragma once

// The peers as the transport reaches them: by id, one after the other, the
// mark that a peer's record changed (the user-interface hub sends the
// records of the marked peers). The roster (roster/roster.h), which owns
// the peers, is the one form; the transport reaches it as the context's
// `peers`. Loop thread only.

#include <functional>
#include <string>

struct peer;

class peer_directory {
public:
    // The peer with `id`, or null.
    virtual peer* find_peer(const std::string& id) const = 0;
    // Calls f(peer&) for every peer in id order; f adds and removes none.
    virtual void for_each_peer(const std::function<void(peer&)>& f) const = 0;
    virtual void mark_changed(peer& p) = 0;
    // The peer is a member of a network that is online.
    virtual bool peer_has_online_network(const peer& p) const = 0;

protected:
    ~peer_directory() = default;
};
