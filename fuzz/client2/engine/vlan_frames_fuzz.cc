// libFuzzer target for the virtual LAN's frame paths (client2/engine/vlan:
// vpn_domain_frames.cc and the local answers behind it): a domain of layer
// 3 or layer 2 (the first byte's bit 0) on an adapter in memory, with three
// peers, takes frames from its adapter and packets or frames from its
// peers. The rest of the input is operations, each an operation byte, a
// length byte and that many bytes: modulo 4, 0 is a frame from the adapter
// and 1 to 3 one from that peer (a layer-3 domain takes an IPv4 packet, or
// an IPv6 one when the operation's bit 2 is set); an operation of 0xF0 and
// up instead has the peer send 1100 frames from as many source MACs, the
// bytes as their body.
//
// The invariants: no peer has more MACs learned than l2_macs_max, and every
// frame written to the adapter is an Ethernet frame of at most 1514 bytes.
//
// Build: as tunnel_recv_fuzz (fuzz/client2/engine/tunnel_recv_fuzz.cc).
// Run:   build-fuzz/fuzz/client2/engine/vlan_frames_fuzz -max_total_time=300

#include "fuzz_side.h"

#include "client2/engine/adapter/adapter_layer.h"
#include "client2/engine/vlan/vpn_domain.h"
#include "tapdev2/tapdev.h"

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <set>

namespace {

constexpr uint32_t own4 = 0x05010203;

// The adapter layer's jobs succeed when the target finishes them; nothing
// touches the system.
class fuzz_adapter : public adapter_layer {
public:
    bool load_ipv6_stack(evl&, netdev_cb*) override { return false; }
    bool task_busy() override { return false; }
    std::unique_ptr<tapdev> make_tap(evl&, const std::string&, bool) override { return nullptr; }
    void add_tapdev(evl&, const std::string&, netdev_cb*) override {}
    void set_tapdev(evl&, const std::string& name, bool up, netdev_cb* cb) override
    {
        jobs.push_back([=] { cb->on_set_tapdev(name, up, true); });
    }
    void del_tapdev(evl&, const std::string&, netdev_cb*) override {}
    void add_bridge(evl&, const std::string&, const std::string&, const std::string&, netdev_cb*) override {}
    bool del_bridge(evl&, const std::string&, const std::string&, netdev_cb*) override { return false; }
    void set_netcli(evl&, const std::string&, bool, netdev_cb*) override {}
    bool list_ip4_adapters(std::vector<ip4_adapter>&) override { return true; }
    bool netdev_list(std::vector<netdev_info>&) override { return true; }
    bool ensure_tapdev_name() override { return true; }
    bool setup_routes(const std::string&, uint32_t, const std::vector<std::pair<uint32_t, uint32_t>>&) override
    {
        return true;
    }
    void finish()
    {
        while (!jobs.empty()) {
            auto j = std::move(jobs.front());
            jobs.pop_front();
            j();
        }
    }
    std::deque<std::function<void()>> jobs;
};

class checking_tap : public tapdev {
public:
    bool init(tapdev_cb*) override { return true; }
    void close() override {}
    void config(const tap_conf&) override {}
    void config(uint32_t, uint32_t, const std::array<uint8_t, 16>&, uint8_t) override {}
    void release() override {}
    void write(const uint8_t*, uint32_t len) override { FUZZ_CHECK(len >= 14 && len <= 1514); }
    void get_mac(uint8_t m[6]) const override { std::memcpy(m, mac, 6); }
    bool set_mac(const uint8_t m[6]) override
    {
        std::memcpy(mac, m, 6);
        return true;
    }
    std::string name() const override { return "F"; }
    uint8_t mac[6] = {};
};

struct quiet_peer : vpn_peer_cb {
    void set_conflict(bool) override {}
    void send_ip_packet(const uint8_t*, uint32_t, uint8_t, uint8_t, bool) override {}
    void send_eth_frame(const uint8_t*, uint32_t) override {}
};

struct world_t {
    evl loop{fuzz_clock::make()};
    fuzz_adapter adp;
    fuzz_side<peer_transport> side{(loop.init(), loop), "100-000-009", &adp};
};


std::array<uint8_t, 16> vip6(uint32_t v4)
{
    std::array<uint8_t, 16> a{};
    std::copy(VPN_ip6_prefix.begin(), VPN_ip6_prefix.end(), a.begin());
    for (int i = 0; i < 4; ++i)
        a[size_t(12 + i)] = uint8_t(v4 >> (24 - 8 * i));
    return a;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_world<world_t>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    world_t& w = fuzz_world<world_t>();
    w.side.st.vip4_addr = own4;
    w.side.st.bits = 0x20;
    const bool l2 = data[0] & 1;
    auto dom = std::make_unique<vpn_domain>("F", std::make_unique<checking_tap>(), nullptr, w.side.eng.ctx());
    vpn_domain_cfg c;
    c.l2 = l2;
    c.ip4 = own4;
    c.mask = 0xff000000;
    c.ip6 = vip6(own4);
    c.prefix = 96;
    dom->config(c);
    dom->enable();
    w.adp.finish();
    quiet_peer doubles[3];
    vpn_peer* peers[3];
    for (uint32_t i = 0; i < 3; i++) {
        peers[i] = dom->add_peer(&doubles[i]);
        vpn_peer_cfg pc;
        pc.eth_mode = pc.l3_ip4_up = pc.l3_ip6_up = true;
        pc.ip4 = own4 + 1 + i;
        pc.ip6 = vip6(pc.ip4);
        dom->set_peer_cfg(peers[i], pc);
    }
    std::vector<uint8_t> frame;
    for (size_t at = 1; at + 2 <= size && dom->state == VPN_up;) {
        const uint8_t op = data[at];
        const size_t n = std::min<size_t>(data[at + 1], size - at - 2);
        frame.assign(data + at + 2, data + at + 2 + n);
        at += 2 + n;
        const uint32_t who = op % 4;
        vpn_peer* p = who ? peers[who - 1] : nullptr;
        // An empty frame has no data() to hand on: a null pointer with
        // length 0 is what the adapter and the peers never pass.
        if (frame.empty() && !(op >= 0xF0 && p))
            continue;
        if (op >= 0xF0 && p) {
            frame.resize(std::max<size_t>(frame.size(), 60));
            for (uint32_t i = 0; i < 1100; i++) {
                frame[6] = 0x02;
                std::memcpy(&frame[8], &i, 4);
                dom->l2_on_peer_frame(p, frame.data(), uint32_t(frame.size()));
            }
        } else if (!p) {
            dom->on_frame(frame.data(), uint32_t(frame.size()));
        } else if (l2) {
            dom->l2_on_peer_frame(p, frame.data(), uint32_t(frame.size()));
        } else {
            dom->on_peer_frame(p, frame.data(), uint32_t(frame.size()), 1, (op & 4) ? 2 : 0);
        }
        for (vpn_peer* q : peers)
            FUZZ_CHECK(q->macs.size() <= vpn_domain::l2_macs_max);
    }
    for (vpn_peer* q : std::set<vpn_peer*>(dom->peers.begin(), dom->peers.end()))
        dom->del_peer(q);
    dom.reset();
    return 0;
}
