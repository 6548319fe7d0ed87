#pragma once

// The first byte of every tunnel payload, beside the key exchange's own
// (tun_exchange_wire.h).

#include <cstdint>

enum : uint8_t {
    MSG_tun_vpn_old = 0x80,   // an IPv4 packet
    MSG_tun_rddp = 0x86,      // a reliable-datagram frame
    MSG_tun_vpn = 0x87,       // link code << 4 | network code, then a packet
    MSG_tun_gw = 0x89,        // link code << 4, then an IPv4 packet of a gateway network
    MSG_tun_ka = 0xC4,        // keep-alive items
    MSG_tun_tver_q = 0xE1,    // the sender's remote-test versions, answered with 0xE2
    MSG_tun_test = 0xE3,      // u16 test version, parameter text: start a remote test
    MSG_tun_test_data = 0xE4, // text for the user interface that asked for the test
};
