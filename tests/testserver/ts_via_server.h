#pragma once

// Store-and-forward of the packets that clients send each other through
// the servers: a message 42 from a client is acknowledged and kept for its
// receiver, which gets it as message 43 with the seconds it waited,
// whenever it has a connection.

#include "common/msg.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class ts_via_server {
public:
    // Message 42 (type byte included) from `from` at `now` (seconds): the
    // acknowledgement to send back, one result byte (0 taken, 0xff
    // malformed).
    bytes on_msg(const std::string& from, const bytes& payload, int64_t now);
    // The messages 43 waiting for `to`, taken, stamped with their age at
    // `now`.
    std::vector<bytes> take_for(const std::string& to, int64_t now);
    bool waiting() const { return !stored_.empty(); }

    // Connections whose synchronisation was answered: their clients know
    // their peers, so packets from them can be handed over.
    std::set<uint32_t> synced;

    // Packets are kept rather than forwarded while set (a test shows an
    // age this way).
    bool hold = false;

private:
    struct packet {
        std::string from;
        int64_t since = 0;
        bytes payload;
    };
    std::map<std::string, std::vector<packet>> stored_; // by receiver, oldest first
};
