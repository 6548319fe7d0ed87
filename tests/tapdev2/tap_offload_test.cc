// The TAP offloads in memory: large TCP segments cut into checked frames,
// checksums left to the reader completed, runs of tunnel segments joined
// into one large segment that cuts back into the same frames, the segments
// that must not join, and the pump writing and reading them in order.

#include "tapdev2/tap_frame_io.h"
#include "tapdev2/tap_offload.h"

#include "netlib2/checksum.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using frame = std::vector<uint8_t>;

constexpr uint8_t ack = 0x10, psh = 0x08, fin = 0x01, syn = 0x02, cwr = 0x80;

struct tcp_spec {
    bool ip6 = false;
    uint32_t seq = 1000;
    uint8_t flags = ack;
    uint32_t payload = 1000;
    uint16_t ip_id = 7;
    uint16_t window = 500;
    uint8_t fill = 0; // payload byte i is fill + i
};

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t get32(const uint8_t* p) { return uint32_t(get16(p)) << 16 | get16(p + 2); }

uint32_t pseudo(const frame& f, bool ip6, uint32_t len, uint8_t proto)
{
    if (ip6)
        return netlib_ip6_pseudo_sum(&f[14 + 8], &f[14 + 24], len, proto);
    const uint8_t tail[4] = {0, proto, uint8_t(len >> 8), uint8_t(len)};
    return netlib_sum_add(tail, 4, netlib_sum_add(&f[14 + 12], 8, 0));
}

// An Ethernet frame with an IPv4 or IPv6 TCP segment carrying a timestamp
// option, all checksums right.
frame tcp_frame(const tcp_spec& s)
{
    const uint32_t ip_hl = s.ip6 ? 40 : 20, tcp_hl = 32, tcp_len = tcp_hl + s.payload;
    frame f(14 + ip_hl + tcp_len, 0);
    const uint8_t macs[12] = {2, 0, 0, 0, 0, 2, 0x7a, 0x79, 10, 0, 0, 1};
    std::memcpy(f.data(), macs, 12);
    f[12] = s.ip6 ? 0x86 : 0x08;
    f[13] = s.ip6 ? 0xDD : 0x00;
    uint8_t* ip = &f[14];
    if (s.ip6) {
        ip[0] = 0x60;
        ip[4] = uint8_t(tcp_len >> 8);
        ip[5] = uint8_t(tcp_len);
        ip[6] = 6;
        ip[7] = 64;
        ip[8] = 0xfd;
        ip[23] = 1;
        ip[24] = 0xfd;
        ip[39] = 2;
    } else {
        ip[0] = 0x45;
        ip[2] = uint8_t((ip_hl + tcp_len) >> 8);
        ip[3] = uint8_t(ip_hl + tcp_len);
        ip[4] = uint8_t(s.ip_id >> 8);
        ip[5] = uint8_t(s.ip_id);
        ip[6] = 0x40; // DF
        ip[8] = 64;
        ip[9] = 6;
        const uint8_t addrs[8] = {10, 0, 0, 1, 10, 0, 0, 2};
        std::memcpy(ip + 12, addrs, 8);
        uint16_t c = netlib_checksum(ip, 20);
        std::memcpy(ip + 10, &c, 2);
    }
    uint8_t* tcp = ip + ip_hl;
    const uint8_t head[20] = {0x9c, 0x40, 0x14, 0x51, uint8_t(s.seq >> 24), uint8_t(s.seq >> 16), uint8_t(s.seq >> 8),
                              uint8_t(s.seq), 0, 0, 0x30, 0x39, uint8_t(tcp_hl / 4 << 4), s.flags,
                              uint8_t(s.window >> 8), uint8_t(s.window), 0, 0, 0, 0};
    std::memcpy(tcp, head, 20);
    const uint8_t ts[12] = {1, 1, 8, 10, 0, 0, 0x10, 0, 0, 0, 0x20, 0};
    std::memcpy(tcp + 20, ts, 12);
    for (uint32_t i = 0; i < s.payload; ++i)
        tcp[tcp_hl + i] = uint8_t(s.fill + i);
    uint16_t c = uint16_t(~netlib_sum_fold(netlib_sum_add(tcp, tcp_len, pseudo(f, s.ip6, tcp_len, 6))));
    std::memcpy(tcp + 16, &c, 2);
    return f;
}

bool tcp_checksum_ok(const frame& f, bool ip6)
{
    const uint32_t ip_hl = ip6 ? 40 : 20, tcp_len = uint32_t(f.size()) - 14 - ip_hl;
    return netlib_sum_fold(netlib_sum_add(&f[14 + ip_hl], tcp_len, pseudo(f, ip6, tcp_len, 6))) == 0xFFFF;
}

std::vector<frame> cut(const tap_vnet_hdr& h, frame f, bool* ok = nullptr)
{
    tap_segments seg;
    std::vector<frame> out;
    bool started = seg.start(h, f.data(), uint32_t(f.size()));
    if (ok)
        *ok = started;
    uint8_t* d;
    uint32_t n;
    while (started && seg.next(d, n))
        out.emplace_back(d, d + n);
    return out;
}

// The segments a run of `count` frames of `mss` bytes (the last `last`
// bytes, PSH on it) starting at sequence 1000.
std::vector<frame> run_of(bool ip6, int count, uint32_t mss, uint32_t last)
{
    std::vector<frame> out;
    for (int i = 0; i < count; ++i) {
        tcp_spec s;
        s.ip6 = ip6;
        s.seq = 1000 + uint32_t(i) * mss;
        s.payload = i + 1 == count ? last : mss;
        s.flags = i + 1 == count ? ack | psh : ack;
        s.ip_id = uint16_t(7 + i);
        s.fill = uint8_t(i * mss);
        out.push_back(tcp_frame(s));
    }
    return out;
}

} // namespace

TEST(tap_offload, a_large_segment_is_cut_into_checked_frames_and_joins_back)
{
    struct {
        bool ip6;
        int count;
        uint32_t mss, last;
    } cases[] = {{false, 4, 1000, 500}, {false, 3, 1352, 1352}, {true, 4, 1000, 999}, {true, 2, 1332, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ip6 " << c.ip6 << " mss " << c.mss << " last " << c.last);
        const std::vector<frame> segs = run_of(c.ip6, c.count, c.mss, c.last);
        for (const frame& f : segs)
            ASSERT_TRUE(tcp_checksum_ok(f, c.ip6));

        // The tunnel's segments join into one run: its header names the
        // segment size, and the kernel completes the checksum.
        tap_coalescer run;
        ASSERT_TRUE(run.start(segs[0].data(), uint32_t(segs[0].size())));
        for (size_t i = 1; i < segs.size(); ++i)
            EXPECT_TRUE(run.join(segs[i].data(), uint32_t(segs[i].size()))) << i;
        EXPECT_EQ(run.segments(), uint32_t(c.count));
        tap_vnet_hdr h;
        const uint8_t* data;
        uint32_t len;
        run.frame(h, data, len);
        const uint32_t ip_hl = c.ip6 ? 40 : 20;
        EXPECT_EQ(h.flags, tap_vnet_needs_csum);
        EXPECT_EQ(h.gso_type, c.ip6 ? tap_gso_tcp6 : tap_gso_tcp4);
        EXPECT_EQ(h.gso_size, c.mss);
        EXPECT_EQ(h.hdr_len, 14 + ip_hl + 32);
        EXPECT_EQ(h.csum_start, 14 + ip_hl);
        EXPECT_EQ(h.csum_offset, 16);
        EXPECT_EQ(len, 14 + ip_hl + 32 + (c.count - 1) * c.mss + c.last);
        if (!c.ip6) {
            EXPECT_EQ(netlib_checksum(data + 14, 20), 0);
        }

        // Cutting the run again, as the kernel's own segmentation would,
        // gives back the very frames: lengths, identifications, sequence
        // numbers, PSH on the last alone, checksums.
        std::vector<frame> again = cut(h, frame(data, data + len));
        ASSERT_EQ(again.size(), segs.size());
        for (size_t i = 0; i < segs.size(); ++i)
            EXPECT_EQ(again[i], segs[i]) << i;
    }
}

TEST(tap_offload, cutting_keeps_fin_on_the_last_frame_and_cwr_on_the_first)
{
    tcp_spec s;
    s.payload = 2500;
    s.flags = ack | psh | fin | cwr;
    frame big = tcp_frame(s);
    tap_vnet_hdr h;
    h.flags = tap_vnet_needs_csum;
    h.gso_type = tap_gso_tcp4 | tap_gso_ecn;
    h.gso_size = 1000;
    std::vector<frame> out = cut(h, big);
    ASSERT_EQ(out.size(), 3u);
    const uint8_t want[3] = {ack | cwr, ack, ack | psh | fin};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i][14 + 20 + 13], want[i]) << i;
        EXPECT_EQ(get32(&out[i][14 + 20 + 4]), 1000u + 1000u * i) << i;
        EXPECT_EQ(get16(&out[i][14 + 4]), 7 + i) << i;
        EXPECT_TRUE(tcp_checksum_ok(out[i], false)) << i;
    }
    EXPECT_EQ(out[2].size(), 14u + 20 + 32 + 500);
}

TEST(tap_offload, a_checksum_left_to_the_reader_is_completed_and_bad_offloads_are_refused)
{
    // A UDP datagram whose checksum field holds the pseudo-header's sum.
    frame f = tcp_frame({});
    f[14 + 9] = 17;
    const uint32_t udp_len = uint32_t(f.size()) - 34;
    uint8_t* udp = &f[34];
    udp[4] = uint8_t(udp_len >> 8);
    udp[5] = uint8_t(udp_len);
    uint16_t seed = netlib_sum_fold(pseudo(f, false, udp_len, 17));
    std::memcpy(udp + 6, &seed, 2);
    tap_vnet_hdr h;
    h.flags = tap_vnet_needs_csum;
    h.csum_start = 34;
    h.csum_offset = 6;
    std::vector<frame> out = cut(h, f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(netlib_sum_fold(netlib_sum_add(&out[0][34], udp_len, pseudo(out[0], false, udp_len, 17))), 0xFFFF);

    // A plain frame passes as it is.
    const frame plain = tcp_frame({});
    EXPECT_EQ(cut(tap_vnet_hdr{}, plain), std::vector<frame>{plain});

    struct {
        const char* what;
        uint8_t flags, gso;
        uint16_t gso_size, start, offset;
        size_t at; // a byte of the frame changed, 0 for none
        uint8_t value;
    } bad[] = {
        {"UDP segmentation", 0, 3, 1000, 0, 0, 0, 0},
        {"checksum past the end", 1, 0, 0, uint16_t(plain.size() - 1), 0, 0, 0},
        {"checksum start past the end", 1, 0, 0, 4000, 0, 0, 0},
        {"segment size 0", 1, tap_gso_tcp4, 0, 34, 16, 0, 0},
        {"IPv6 segmentation of IPv4", 1, tap_gso_tcp6, 1000, 34, 16, 0, 0},
        {"segmentation of ARP", 1, tap_gso_tcp4, 1000, 34, 16, 13, 0x06},
        {"an IPv4 header under 20 bytes", 1, tap_gso_tcp4, 1000, 34, 16, 14, 0x44},
    };
    for (const auto& b : bad) {
        tap_vnet_hdr x;
        x.flags = b.flags;
        x.gso_type = b.gso;
        x.gso_size = b.gso_size;
        x.csum_start = b.start;
        x.csum_offset = b.offset;
        frame g = plain;
        if (b.at)
            g[b.at] = b.value;
        bool ok = true;
        cut(x, g, &ok);
        EXPECT_FALSE(ok) << b.what;
    }
}

TEST(tap_offload, segments_that_do_not_continue_the_run_stay_out)
{
    const std::vector<frame> segs = run_of(false, 3, 1000, 1000);
    struct {
        const char* what;
        void (*change)(frame&);
        bool ip_header_changed;
    } cases[] = {
        {"a gap in the sequence", [](frame& f) { f[14 + 20 + 7] += 1; }, false},
        {"another port", [](frame& f) { f[14 + 20 + 1] += 1; }, false},
        {"another ACK", [](frame& f) { f[14 + 20 + 11] += 1; }, false},
        {"another timestamp", [](frame& f) { f[14 + 20 + 27] += 1; }, false},
        {"SYN", [](frame& f) { f[14 + 20 + 13] |= syn; }, false},
        {"no ACK", [](frame& f) { f[14 + 20 + 13] = psh; }, false},
        {"another TTL", [](frame& f) { f[14 + 8] = 9; }, true},
        {"another sender", [](frame& f) { f[14 + 15] = 9; }, true},
        {"another link source", [](frame& f) { f[11] = 9; }, false},
        {"a wrong checksum", [](frame& f) { f.back() ^= 1; }, false},
    };
    for (const auto& c : cases) {
        frame second = segs[1];
        c.change(second);
        // Fix the checksums up after the change, except where the change is
        // the checksum: the segment is refused for what was changed.
        if (std::string(c.what) != "a wrong checksum") {
            if (c.ip_header_changed) {
                second[14 + 10] = second[14 + 11] = 0;
                uint16_t ic = netlib_checksum(&second[14], 20);
                std::memcpy(&second[14 + 10], &ic, 2);
            }
            second[14 + 20 + 16] = second[14 + 20 + 17] = 0;
            const uint32_t tcp_len = uint32_t(second.size()) - 34;
            uint16_t tc = uint16_t(~netlib_sum_fold(netlib_sum_add(&second[34], tcp_len, pseudo(second, false, tcp_len, 6))));
            std::memcpy(&second[34 + 16], &tc, 2);
        }
        tap_coalescer run;
        ASSERT_TRUE(run.start(segs[0].data(), uint32_t(segs[0].size())));
        EXPECT_FALSE(run.join(second.data(), uint32_t(second.size()))) << c.what;
        EXPECT_EQ(run.segments(), 1u) << c.what;
    }

    // A longer segment than the first, and anything after a short or PSH
    // segment, starts a run of its own.
    tap_coalescer run;
    tcp_spec s;
    s.payload = 500;
    frame short_one = tcp_frame(s);
    ASSERT_TRUE(run.start(short_one.data(), uint32_t(short_one.size())));
    s.seq += 500;
    s.payload = 1000;
    frame longer = tcp_frame(s);
    EXPECT_FALSE(run.join(longer.data(), uint32_t(longer.size())));
    s.payload = 500;
    frame same = tcp_frame(s);
    ASSERT_TRUE(run.join(same.data(), uint32_t(same.size())));
    s.seq += 500;
    s.payload = 400;
    frame shorter = tcp_frame(s);
    ASSERT_TRUE(run.join(shorter.data(), uint32_t(shorter.size())));
    s.seq += 400;
    frame after = tcp_frame(s);
    EXPECT_FALSE(run.join(after.data(), uint32_t(after.size())));

    // Only data segments start a run: a bare ACK, UDP, IPv4 options and
    // fragments are written as they are.
    tcp_spec bare;
    bare.payload = 0;
    frame pure_ack = tcp_frame(bare);
    EXPECT_FALSE(run.start(pure_ack.data(), uint32_t(pure_ack.size())));
    frame udp = segs[0];
    udp[14 + 9] = 17;
    EXPECT_FALSE(run.start(udp.data(), uint32_t(udp.size())));
    frame fragment = segs[0];
    fragment[14 + 6] = 0x20; // more fragments
    EXPECT_FALSE(run.start(fragment.data(), uint32_t(fragment.size())));
    EXPECT_TRUE(run.empty());
}

// The pump on a datagram socket pair standing in for a device opened with
// offloads.
TEST(tap_offload, the_pump_joins_a_turns_segments_in_order_and_cuts_what_it_reads)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    evl loop;
    ASSERT_TRUE(loop.init());
    struct user : tap_frame_io_cb {
        void on_frame(uint8_t* data, uint32_t len) override { frames.emplace_back(data, data + len); }
        void on_io_error(int, bool) override {}
        std::vector<frame> frames;
    } u;
    tap_frame_io io(u, loop);
    ASSERT_EQ(io.start(fds[0], true), 0);

    // Three segments and then an ARP frame in one turn: the segments go as
    // one, then the ARP frame, then a segment that started a new run.
    const std::vector<frame> segs = run_of(false, 4, 1000, 1000);
    frame arp(42, 1);
    arp[12] = 0x08;
    arp[13] = 0x06;
    for (int i = 0; i < 3; ++i)
        io.write(segs[i].data(), uint32_t(segs[i].size()));
    io.write(arp.data(), uint32_t(arp.size()));
    io.write(segs[3].data(), uint32_t(segs[3].size()));
    loop.run_once(0);
    std::vector<frame> got;
    uint8_t buf[70000];
    ssize_t n;
    while ((n = recv(fds[1], buf, sizeof buf, 0)) > 0)
        got.emplace_back(buf, buf + n);
    ASSERT_EQ(got.size(), 3u);
    tap_vnet_hdr h;
    std::memcpy(&h, got[0].data(), sizeof h);
    EXPECT_EQ(h.gso_type, tap_gso_tcp4);
    EXPECT_EQ(got[0].size(), sizeof h + segs[0].size() + 2000);
    EXPECT_EQ(frame(got[1].begin() + sizeof h, got[1].end()), arp);
    EXPECT_EQ(frame(got[2].begin() + sizeof h, got[2].end()), segs[3]);
    std::memcpy(&h, got[2].data(), sizeof h);
    EXPECT_EQ(h.gso_type, tap_gso_none);

    // What the device hands over with a segmentation header reaches the
    // user as the frames.
    ASSERT_EQ(send(fds[1], got[0].data(), got[0].size(), 0), ssize_t(got[0].size()));
    for (int i = 0; i < 10 && u.frames.size() < 3; ++i)
        loop.run_once(100);
    ASSERT_EQ(u.frames.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(u.frames[i], segs[i]) << i;
    io.stop();
    close(fds[0]);
    close(fds[1]);
}
