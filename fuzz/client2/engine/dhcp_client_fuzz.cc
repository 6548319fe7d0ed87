// libFuzzer target for the DHCP client on a gateway's bridged LAN
// (client2/engine/vlan: dhcp_client*.cc): two members' leases in progress,
// and frames from the LAN that the input makes, on a loop whose clock it
// moves. The input is operations, each an operation byte, a length byte
// and that many bytes; modulo 4:
// - 0: a DHCP reply from port 67 to 68, the bytes its BOOTP message; bit 2
//   puts the first lease's transaction id in, bit 3 its hardware address,
//   bit 4 the magic cookie, so that replies reach the lease's exchange;
// - 1: the bytes as a whole frame;
// - 2: the clock moves by (operation >> 2) × 500 ms;
// - 3: an ARP reply whose sender address is the bytes' first four, or the
//   first lease's address when bit 2 is set.
//
// The invariants after every operation: each lease is in one of its states,
// the pool's callbacks name only the members that asked, and every frame
// the client sends is a whole Ethernet frame.
//
// Build: as tunnel_recv_fuzz (fuzz/client2/engine/tunnel_recv_fuzz.cc).
// Run:   build-fuzz/fuzz/client2/engine/dhcp_client_fuzz -max_total_time=300

#include "fuzz_side.h"

#include "client2/engine/transport/drop_log.h"
#include "client2/engine/vlan/dhcp_client.h"
#include "client2/shared/shared_config.h"
#include "netlib2/nethdr.h"

#include <cstring>
#include <vector>

namespace {

const std::string ids[2] = {"100-000-001", "100-000-002"};
const mac_addr macs[2] = {{0x06, 0x54, 0x4e, 1, 2, 3}, {0x06, 0x54, 0x4e, 1, 2, 4}};
const uint8_t server_mac[6] = {0x52, 0x54, 0, 0, 0, 1};

struct lan : net_cb {
    void net_send_frame(const uint8_t*, uint32_t len) override { FUZZ_CHECK(len >= 14); }
    void net_send_ip4(const uint8_t*, uint32_t len, uint32_t) override { FUZZ_CHECK(len >= 34); }
};

struct members : ip_pool_cb {
    void on_ip_ready(const std::string& id, const ip_info&) override { FUZZ_CHECK(id == ids[0] || id == ids[1]); }
    void on_ip_error(const std::string& id) override { FUZZ_CHECK(id == ids[0] || id == ids[1]); }
};

struct world_t {
    evl loop{fuzz_clock::make()};
    shared_config cfg;
    drop_log drops;
    lan net;
    members pool;
    world_t() { loop.init(); }
};


void put16(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    f[at] = uint8_t(v >> 8);
    f[at + 1] = uint8_t(v);
}

void put32(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    put16(f, at, v >> 16);
    put16(f, at + 2, v);
}

// Ethernet, IPv4 and UDP from the server's port 67 to 68 around `msg`.
std::vector<uint8_t> reply_frame(const std::vector<uint8_t>& msg, const mac_addr& to)
{
    std::vector<uint8_t> f(14 + 20 + 8);
    std::memcpy(f.data(), to.data(), 6);
    std::memcpy(f.data() + 6, server_mac, 6);
    put16(f, 12, 0x0800);
    f[14] = 0x45;
    put16(f, 16, uint32_t(20 + 8 + msg.size()));
    f[22] = 64;
    f[23] = 17;
    put32(f, 26, 0xC0A80101);
    put32(f, 30, 0xFFFFFFFF);
    put16(f, 34, 67);
    put16(f, 36, 68);
    put16(f, 38, uint32_t(8 + msg.size()));
    f.insert(f.end(), msg.begin(), msg.end());
    return f;
}

std::vector<uint8_t> arp_reply(uint32_t spa, const mac_addr& to)
{
    std::vector<uint8_t> f(14 + 28);
    std::memcpy(f.data(), to.data(), 6);
    std::memcpy(f.data() + 6, server_mac, 6);
    put16(f, 12, 0x0806);
    put16(f, 14, 1);
    put16(f, 16, 0x0800);
    f[18] = 6;
    f[19] = 4;
    put16(f, 20, 2);
    std::memcpy(f.data() + 22, server_mac, 6);
    put32(f, 28, spa);
    std::memcpy(f.data() + 32, to.data(), 6);
    return f;
}

void deliver(dhcp_client& c, std::vector<uint8_t>& f)
{
    nethdr h;
    const netbuf org{f.data(), f.data() + f.size()};
    if (netlib_parse_frame(&org, &h, 0))
        c.on_frame(h);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_world<world_t>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    world_t& w = fuzz_world<world_t>();
    dhcp_client client(&w.net, &w.pool, w.cfg, w.drops, w.loop);
    client.renew(ids[0], 0, macs[0], "first");
    client.renew(ids[1], 0xC0A80164, macs[1], "second");
    for (size_t at = 0; at + 2 <= size;) {
        const uint8_t op = data[at];
        const size_t n = std::min<size_t>(data[at + 1], size - at - 2);
        std::vector<uint8_t> body(data + at + 2, data + at + 2 + n);
        at += 2 + n;
        const dhcp_info* first = client.find(ids[0]);
        switch (op % 4) {
        case 0: {
            body.resize(std::max<size_t>(body.size(), 240));
            if ((op & 4) && first)
                put32(body, 4, first->xid);
            if ((op & 8) && first)
                std::memcpy(body.data() + 28, first->mac.data(), 6);
            if (op & 16)
                put32(body, 236, 0x63825363);
            std::vector<uint8_t> f = reply_frame(body, macs[0]);
            deliver(client, f);
            break;
        }
        case 1:
            deliver(client, body);
            break;
        case 2:
            fuzz_step(w.loop, int64_t(op >> 2) * 500);
            break;
        default: {
            uint32_t spa = 0;
            for (size_t i = 0; i < 4 && i < body.size(); i++)
                spa = spa << 8 | body[i];
            if ((op & 4) && first)
                spa = first->addr;
            std::vector<uint8_t> f = arp_reply(spa, macs[0]);
            deliver(client, f);
            break;
        }
        }
        for (const std::string& id : ids)
            if (const dhcp_info* i = client.find(id))
                FUZZ_CHECK(i->state <= DHCP_rebinding);
        FUZZ_CHECK(client.size() <= 2);
    }
    return 0;
}
