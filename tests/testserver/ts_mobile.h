#pragma once

// The test control server in the role of a mobile client: a client without
// tunnel protection whose frames the servers carry bare. It tells an
// engine about the client's link (71), asks for the client's address on a
// gateway network (70) and sends frames of the client (72), raw or as an
// IPv4/UDP packet it builds from the client's virtual address. What the
// engine sends back (72 frames to the client, 70 answers) is in the
// server's received messages.
//
// Commands, as words (the control socket's "mobile ..."); <to> is the
// engine's client id, <client> the mobile client's:
//   link <to> <client> add|remove|<op>   message 71 (add 16, remove 32)
//   ip <to> <client>                     message 70, the address request
//   frame <to> <client> <hex>            message 72 with these bytes
//   udp <to> <client> <dst> <port> <hex> message 72 with an IPv4/UDP packet
//                                        from the client's address to <dst>,
//                                        both ports <port>
// The answer is "ok" or "error <why>", each ending in a line feed.

#include "common/msg.h"
#include "testserver/ts_networks.h"

#include <string>
#include <vector>

class ts_accounts;

class ts_mobile {
public:
    explicit ts_mobile(ts_accounts& accounts) : accounts_(accounts) {}
    std::string command(const std::vector<std::string>& words, std::vector<ts_delivery>& out);

private:
    ts_accounts& accounts_;
};

// The number of a client id "a-b-c" (a × 1000000 + b × 1000 + c); false
// when the text is not three numbers.
bool ts_client_number(const std::string& id, uint32_t& number);
// An IPv4/UDP packet with valid checksums (host-order addresses).
bytes ts_udp4_packet(uint32_t src, uint32_t dst, uint16_t src_port, uint16_t dst_port, const bytes& payload);
