// The socket wrappers' ownership rules, and the drop log that keeps
// outside traffic from flooding the log.

#include "client2/engine/transport/drop_log.h"
#include "client2/engine/transport/icmp_sock.h"
#include "client2/engine/transport/tcp_serv.h"
#include "client2/engine/transport/tcp_sock.h"
#include "client2/engine/transport/udp_sock.h"
#include "platform/socket.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace {

struct sock_recorder : tcp_sock_cb, udp_sock_cb {
    void on_tcp_sock_connected(tcp_sock& s) override { s.state = connect_to; }
    void on_tcp_sock_closed(tcp_sock&) override { closed++; }
    void on_tcp_pong(tcp_sock&, bytes& f) override { pongs.push_back(f); }
    void on_tcp_link_frame(tcp_sock&, bytes& f) override { frames.push_back(f); }
    void on_udp_read(udp_sock& s) override
    {
        int err = 0;
        reads += s.read_batch(err);
        s.release(); // the user may let the socket go inside its call
    }
    uint8_t connect_to = TCPS_connected;
    int closed = 0;
    int reads = 0;
    std::vector<bytes> pongs, frames;
};

struct listener_cb : tcp_serv_cb {
    void on_tcp_accept(tcp_serv& s) override { accepts++; (void)s; }
    int accepts = 0;
};

class sockets : public ::testing::Test {
protected:
    sockets() { loop.init(); }

    // A socket connecting to a fresh listener, and the accepted end.
    std::pair<int, int> connected()
    {
        int lfd = -1, cfd = -1, afd = -1;
        sk_tcp_create(lfd);
        sk_bind(lfd, ip4_loopback, 0);
        sk_listen(lfd, 4);
        uint32_t ip = 0;
        uint16_t port = 0;
        sk_getsockname(lfd, ip, port);
        sk_tcp_create(cfd);
        sk_connect(cfd, ip4_loopback, port);
        for (int i = 0; i < 100 && afd < 0; ++i)
            if (sk_accept(lfd, afd) != 0)
                loop.run_once(5);
        sk_close(lfd);
        return {cfd, afd};
    }

    evl loop;
    sock_recorder rec;
};

} // namespace

// Frames before the socket is connected are ignored; afterwards an echo
// socket (server half 0) gets its pongs and a link socket its frames.
TEST_F(sockets, tcp_frames_count_only_once_connected)
{
    struct row {
        tcp_sock_id id;
        bool link;
        uint8_t state;
        size_t pongs, frames;
    };
    const row rows[] = {
        {{7, 1}, true, TCPS_made, 0, 0},
        {{7, 2}, true, TCPS_connected, 0, 1},
        {{0, 3}, false, TCPS_connected, 1, 0},
        {{7, 4}, false, TCPS_connected, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.id.second);
        rec = sock_recorder{};
        rec.connect_to = r.state;
        auto [cfd, afd] = connected();
        std::map<tcp_sock_id, tcp_sock*> reg;
        auto* a = new tcp_sock(loop, &rec, afd, r.id, &reg);
        if (r.link)
            a->carried = reinterpret_cast<struct link*>(a); // only tested for being set
        ASSERT_EQ(reg.count(r.id), 1u);
        bytes frame("\0\0\0\x02hi", 6);
        int err = 0;
        sk_send(cfd, frame.data(), frame.size(), err);
        for (int i = 0; i < 20; ++i)
            loop.run_once(5);
        EXPECT_EQ(rec.pongs.size(), r.pongs);
        EXPECT_EQ(rec.frames.size(), r.frames);
        if (r.frames) {
            EXPECT_EQ(rec.frames[0], frame) << "the frame arrives whole, length included";
        }
        a->carried = nullptr;
        a->release();
        EXPECT_TRUE(reg.empty());
        sk_close(cfd);
    }
    EXPECT_EQ(tcp_sock_gauge.current, 0);
}

// A listener that goes releases the sockets still filed under it, even one
// that someone else holds (which is reported).
TEST_F(sockets, a_listener_releases_its_accepted_sockets)
{
    listener_cb lcb;
    int lfd = -1;
    sk_tcp_create(lfd);
    std::map<tcp_sock_id, tcp_serv*> servs;
    auto* serv = new tcp_serv(loop, &lcb, lfd, {9, 9}, &servs);
    EXPECT_EQ(servs.size(), 1u);
    auto [c1, a1] = connected();
    auto [c2, a2] = connected();
    auto* s1 = new tcp_sock(loop, &rec, a1, {9, 1});
    auto* s2 = new tcp_sock(loop, &rec, a2, {9, 2});
    serv->adopt(s1);
    serv->adopt(s2);
    s2->add_ref();
    log_capture log;
    delete serv;
    EXPECT_TRUE(servs.empty());
    EXPECT_TRUE(log.contains("assert s->ref_count() == 1")) << log.text();
    EXPECT_EQ(s2->listener, nullptr);
    EXPECT_EQ(tcp_sock_gauge.current, 1);
    s2->release();
    EXPECT_EQ(tcp_sock_gauge.current, 0);
    sk_close(c1);
    sk_close(c2);
}

// A UDP socket leaves its registry and closes when its last reference
// goes, also from inside its own read callback.
TEST_F(sockets, a_udp_socket_goes_with_its_last_reference)
{
    int fd = -1;
    ASSERT_EQ(sk_udp_create(fd), 0);
    ASSERT_EQ(sk_bind(fd, ip4_loopback, 0), 0);
    uint32_t ip = 0;
    uint16_t port = 0;
    sk_getsockname(fd, ip, port);
    std::set<udp_sock*> reg;
    new udp_sock(loop, &rec, fd, ip, port, &reg);
    EXPECT_EQ(reg.size(), 1u);
    int tx = -1;
    sk_udp_create(tx);
    int err = 0;
    sk_sendto(tx, "ping", 4, ip4_loopback, port, err);
    for (int i = 0; i < 50 && !reg.empty(); ++i)
        loop.run_once(5);
    EXPECT_EQ(rec.reads, 1);
    EXPECT_TRUE(reg.empty());
    EXPECT_EQ(udp_sock_gauge.current, 0);
    sk_close(tx);
}

// The engine's one drop log: each reason writes at most lines_per_second
// lines a second, the rest are counted and the count goes in front of the
// reason's next line; reasons do not share their limits.
TEST(drop_log_test, a_flood_of_drops_is_logged_a_few_lines_a_second)
{
    drop_log d;
    log_capture log;
    for (uint32_t ms = 0; ms < 1500; ++ms)
        d.log(drop_reason::udp_unknown_tid, 10000 + ms, "udp: unknown tid %u\n", ms);
    d.log(drop_reason::duplicate, 10000, "tun: duplicate seqno !!\n");
    EXPECT_FALSE(d.allow(drop_reason::udp_unknown_tid, 11500));
    std::string want;
    for (uint32_t ms = 0; ms < 8; ++ms)
        want += "udp: unknown tid " + std::to_string(ms) + "\n";
    want += "drop: 992 lines of udp_unknown_tid were left out\n";
    for (uint32_t ms = 1000; ms < 1008; ++ms)
        want += "udp: unknown tid " + std::to_string(ms) + "\n";
    want += "tun: duplicate seqno !!\n";
    EXPECT_EQ(log.text(), want);
}
