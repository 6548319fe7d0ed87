// The UDP probe test against a domain whose adapter is in memory: the test
// plays the adapter's side itself, catching the probe packets that the
// domain writes and handing the frame path's datagrams back, so each count
// and each refusal shows on its own. The adapter status is 1 here (the
// adapter is no system device).

#include "../engine_fixture.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/peer_files.h"
#include "client2/engine/transport/test_packet.h"
#include "netlib2/checksum.h"
#include "netlib2/wire.h"
#include "platform/socket.h"

#include <cstring>

namespace {

constexpr uint32_t lo_1 = 0x7f000001, lo_2 = 0x7f000002, lo_3 = 0x7f000003;

class probe_test : public engine_fixture, public remote_test_cb {
protected:
    probe_test()
    {
        st.vip4_addr = lo_1;
        st.vip4_mask = 0xff000000;
        eng.vpn().add_vpn_domain(vpn_null_domain, false);
    }

    void on_test_result(const bytes& report) override { reports.push_back(report); }

    // The domain "Office" at `addr`/8, up.
    void office(uint32_t addr)
    {
        vpn_domain_cfg c;
        c.enabled = true;
        c.l2 = false;
        c.addr_type = VPN_ADDR_local;
        c.ip4 = addr;
        c.mask = 0xff000000;
        cfg.vpn["Office"] = c;
        eng.vpn().add_vpn_domain("Office", false);
        vpn_domain* d = eng.vpn().find("Office");
        seams().finish_jobs();
        if (d->state == VPN_setting_up)
            d->on_tap_config(true);
        ASSERT_EQ(d->state, VPN_up);
    }

    // A peer placed in "Office" with the servers' address `addr`.
    peer* placed(const std::string& id, uint32_t addr)
    {
        peer* p = known_peer(id);
        p->bits = PBIT_current;
        p->assigned_ip4 = addr;
        shared_peer_cfg pc;
        pc.mask = PCM_domain | PCM_addr;
        pc.domain = "Office";
        pc.addr_type = 1;
        engine_save_peer_pc(cfg, id, pc);
        eng.vpn().move_vpn_peer(p);
        return p;
    }

    void start(const std::string& id)
    {
        bytes d;
        msg_put_string(d, id);
        msg_put_string(d, "udp");
        remote_test_base* t = eng.tun().tests().test_packet_create(this, d);
        ASSERT_TRUE(t);
        eng.tun().tests().remote_test_start(t);
        t->release();
    }

    static bytes report(uint32_t status, uint16_t code)
    {
        bytes r;
        msg_put_u32(r, status);
        put_len(r, 1);
        msg_put_u16(r, code);
        return r;
    }

    std::vector<bytes> reports;
};

int bound_socket(uint32_t ip, uint16_t port)
{
    int fd = -1;
    if (sk_udp_create(fd) != 0)
        return -1;
    if (sk_bind(fd, ip, port) != 0) {
        sk_close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST_F(probe_test, refusals_report_at_once)
{
    office(0x0a140005); // not an address of this machine
    placed("222", 0x0a140006);
    known_peer("333"); // in no domain

    start("999"); // unknown
    cfg.core_bits |= test_packet::ip4_off;
    start("222");
    cfg.core_bits &= ~test_packet::ip4_off;
    start("333");
    start("222");
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0], "") << "an unknown peer";
    EXPECT_EQ(reports[1], report(0, 9)) << "IPv4 off";
    EXPECT_EQ(reports[2], report(0, 3)) << "no VPN entry";
    EXPECT_EQ(reports[3], report(1, 4)) << "the sockets cannot be bound there";
    EXPECT_EQ(eng.tun().tests().current_test(), nullptr);
}

// Both counts reach 50: probes from the peer's address with the probe
// cookie, datagrams from the sending socket's address and port with the
// datagram cookie; a probe from elsewhere and a 40-byte packet of the
// sending socket do not count, though the frame path drops the latter.
TEST_F(probe_test, both_counts_reach_50_and_only_the_tests_own_packets_count)
{
    office(lo_1);
    placed("222", lo_2);
    start("222");
    test_packet* t = eng.tun().tests().current_test();
    ASSERT_TRUE(t && t->running());

    // The probe packet as the domain wrote it to the adapter.
    const bytes& frame = seams().last_frame;
    ASSERT_EQ(frame.size(), 14u + 36u);
    const auto* ip = reinterpret_cast<const uint8_t*>(frame.data()) + 14;
    EXPECT_EQ(wire_get32(ip + 12), lo_2);
    EXPECT_EQ(wire_get32(ip + 16), lo_1);
    EXPECT_EQ(netlib_checksum(ip, 20), 0) << "a valid header checksum";
    const uint16_t port = wire_get16(ip + 20);
    EXPECT_EQ(wire_get16(ip + 22), port);
    EXPECT_EQ(wire_get16(ip + 24), 16);
    const bytes probe_cookie(reinterpret_cast<const char*>(ip + 28), 8);

    // The datagrams go to the peer's address and the receiving port.
    int peer_fd = bound_socket(lo_2, port);
    int other_fd = bound_socket(lo_3, 0);
    ASSERT_GE(peer_fd, 0);
    ASSERT_GE(other_fd, 0);
    uint8_t buf[64];
    uint32_t from = 0;
    uint16_t send_port = 0;
    ssize_t n = -1;
    for (int i = 0; i < 200 && n < 0; i++) {
        loop.run_once(5);
        int err = 0;
        n = sk_recvfrom(peer_fd, buf, sizeof buf, from, send_port, err);
    }
    ASSERT_EQ(n, 8);
    EXPECT_EQ(from, lo_1);
    uint8_t caught[36] = {};
    std::memcpy(caught + 28, buf, 8);
    uint8_t longer[40] = {};
    std::memcpy(longer + 28, buf, 8);

    EXPECT_FALSE(eng.tun().tests().remote_test_claims(lo_1, uint16_t(send_port + 1), caught, 36));
    EXPECT_FALSE(eng.tun().tests().remote_test_claims(lo_3, send_port, caught, 36));
    EXPECT_TRUE(eng.tun().tests().remote_test_claims(lo_1, send_port, longer, 40)) << "dropped, not counted";
    for (int i = 0; i < 50; i++)
        EXPECT_TRUE(eng.tun().tests().remote_test_claims(lo_1, send_port, caught, 36));
    int err = 0;
    EXPECT_EQ(sk_sendto(other_fd, probe_cookie.data(), 8, lo_1, port, err), 8) << "from another address";
    for (int i = 0; i < 49; i++)
        EXPECT_EQ(sk_sendto(peer_fd, probe_cookie.data(), 8, lo_1, port, err), 8);
    for (int i = 0; i < 20; i++)
        loop.run_once(2);
    EXPECT_TRUE(reports.empty()) << "49 probes counted";
    EXPECT_EQ(sk_sendto(peer_fd, probe_cookie.data(), 8, lo_1, port, err), 8);
    for (int i = 0; i < 100 && reports.empty(); i++)
        loop.run_once(5);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], report(1, 1));
    EXPECT_EQ(eng.tun().tests().current_test(), nullptr);
    // Both probe sockets are closed: their ports can be bound again.
    int again = bound_socket(lo_1, port);
    EXPECT_GE(again, 0);
    int again_send = bound_socket(lo_1, send_port);
    EXPECT_GE(again_send, 0);
    for (int fd : {peer_fd, other_fd, again, again_send})
        if (fd >= 0)
            sk_close(fd);
}
