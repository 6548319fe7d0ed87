/*
 * Builds the messages a mobile client would cause and queues them for an engine. command() checks
 * its words first and appends a single delivery on success; an error leaves `out` as it was. The
 * udp form looks up the client's virtual address in the accounts and wraps the payload with
 * ts_udp4_packet(), while the other forms need just an id that parses.
 */
#include "testserver/ts_mobile.h"

#include "client2/shared/server_msg_types.h"
#include "common/text_forms.h"
#include "netlib2/checksum.h"
#include "netlib2/wire.h"
#include "platform/socket.h"
#include "testserver/ts_accounts.h"
#include "testserver/ts_hex.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool ip4_of(const std::string& text, uint32_t& out)
{
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    out = ntohl(a.s_addr);
    return true;
}

} // namespace

bool ts_client_number(const std::string& id, uint32_t& number)
{
    unsigned a = 0, b = 0, c = 0;
    // %n records where the scan stopped, so trailing text is refused: "900-000-001x" stops at 11
    // of 12 characters. "900-000-001" gives 900000001.
    int used = -1;
    if (std::sscanf(id.c_str(), "%u-%u-%u%n", &a, &b, &c, &used) != 3 || used != static_cast<int>(id.size()))
        return false;
    number = a * 1000000u + b * 1000u + c;
    return true;
}

// The buffer starts zeroed, so the fields not written here stay 0. A payload of 3 bytes gives a
// total length of 31 and a UDP length of 11.
bytes ts_udp4_packet(uint32_t src, uint32_t dst, uint16_t src_port, uint16_t dst_port, const bytes& payload)
{
    bytes pkt(28 + payload.size(), '\0');
    auto* p = reinterpret_cast<uint8_t*>(pkt.data());
    p[0] = 0x45;
    wire_put16(p + 2, static_cast<uint16_t>(pkt.size()));
    p[8] = 64;
    p[9] = 17;
    wire_put32(p + 12, src);
    wire_put32(p + 16, dst);
    // Taken while the checksum field is still 0, as the header sum requires; the same holds for
    // the UDP sum below.
    uint16_t sum = netlib_checksum(p, 20);
    std::memcpy(p + 10, &sum, 2);
    wire_put16(p + 20, src_port);
    wire_put16(p + 22, dst_port);
    wire_put16(p + 24, static_cast<uint16_t>(8 + payload.size()));
    std::memcpy(p + 28, payload.data(), payload.size());
    // The UDP checksum over the pseudo-header and the datagram.
    uint8_t pseudo[12];
    wire_put32(pseudo, src);
    wire_put32(pseudo + 4, dst);
    pseudo[8] = 0;
    pseudo[9] = 17;
    wire_put16(pseudo + 10, static_cast<uint16_t>(8 + payload.size()));
    uint32_t s = netlib_sum_add(pseudo, sizeof pseudo, 0);
    s = netlib_sum_add(p + 20, 8 + payload.size(), s);
    sum = static_cast<uint16_t>(~netlib_sum_fold(s));
    // In UDP over IPv4 a checksum of 0 means that none was computed, so a computed 0 is sent as
    // its equal, 0xffff.
    if (sum == 0)
        sum = 0xffff;
    std::memcpy(p + 26, &sum, 2);
    return pkt;
}

std::string ts_mobile::command(const std::vector<std::string>& w, std::vector<ts_delivery>& out)
{
    uint32_t number = 0;
    if (w.size() < 3 || !ts_client_number(w[2], number))
        return "error mobile needs a command, the engine's id and the client's id\n";
    const std::string& to = w[1];
    bytes m;
    if (w[0] == "link" && w.size() == 4) {
        // Any other word is read as a number, with base 0 so that "0x10" and "16" both work; the
        // low byte is what gets sent.
        uint32_t op = w[3] == "add" ? 16 : w[3] == "remove" ? 32 : uint32_t(std::strtoul(w[3].c_str(), nullptr, 0));
        msg_put_u8(m, msg_mobile_links);
        msg_put_u8(m, static_cast<uint8_t>(op));
        msg_put_u32(m, number);
    } else if (w[0] == "ip" && w.size() == 3) {
        msg_put_u8(m, msg_mobile_vpn_ip);
        msg_put_u32(m, number);
    } else if (w[0] == "frame" && w.size() == 4) {
        bytes frame;
        if (!bytes_of_hex(w[3], frame))
            return "error frame needs hex\n";
        msg_put_u8(m, msg_mobile_pkt);
        msg_put_u32(m, number);
        m += frame;
    } else if (w[0] == "udp" && w.size() == 6) {
        ts_account* a = accounts_.find(w[2]);
        uint32_t dst = 0;
        bytes payload;
        const unsigned long port = std::strtoul(w[4].c_str(), nullptr, 10);
        if (!a || !ip4_of(w[3], dst) || port == 0 || port > 0xffff || !bytes_of_hex(w[5], payload))
            return "error udp needs a known client, an address, a port and hex\n";
        msg_put_u8(m, msg_mobile_pkt);
        msg_put_u32(m, number);
        m += ts_udp4_packet(a->vip4, dst, uint16_t(port), uint16_t(port), payload);
    } else {
        return "error unknown mobile command\n";
    }
    out.push_back({to, m});
    return "ok\n";
}
