// Peer statistics: the windows over the bucket rings, the results' cache,
// the ev_peer_stats handler and the texts of byte counts.

#include "client2/ui/model/ui_stats.h"

#include "support/log_capture.h"
#include "support/ui_fixture.h"

#include <gtest/gtest.h>

namespace {

// A peer's tunnel with one best link and rings of `len` buckets of width w,
// the latest sample at `last`, the first at `first`.
struct tunnel_fixture {
    peer_stats t;
    peer_link* l;

    tunnel_fixture(uint32_t w, uint64_t first, uint64_t last, size_t len)
    {
        t.links.push_back(std::make_unique<peer_link>());
        l = t.links[0].get();
        t.best = l;
        t.ctrl.width = w;
        t.ctrl.first = first;
        t.ctrl.last = last;
        for (stats_seq* s : {&l->stats.packets_out, &l->stats.packets_in, &l->stats.lost_out, &l->stats.lost_in,
                             &l->stats.payload_out, &l->stats.rtt, &t.stats.payload_out, &t.stats.payload_in})
            s->buckets.assign(len, 0);
    }
};

} // namespace

TEST(ui_stats, round_trip_time)
{
    // Slots 96 to 99 of a ring of 60 (buckets 36 to 39) hold 0, 40, 0, 60.
    tunnel_fixture f(1000, 0, 99000, 60);
    f.l->stats.rtt.buckets[36] = 0;
    f.l->stats.rtt.buckets[37] = 40;
    f.l->stats.rtt.buckets[38] = 0;
    f.l->stats.rtt.buckets[39] = 60;
    f.t.calc_rtt(stats_windows{});
    EXPECT_EQ(f.l->rtt, 50);
    EXPECT_EQ(f.l->cache, SC_rtt);

    // Cached until the link is named again.
    f.l->stats.rtt.buckets[39] = 0;
    f.t.calc_rtt(stats_windows{});
    EXPECT_EQ(f.l->rtt, 50);
    f.l->cache = 0;
    f.t.calc_rtt(stats_windows{});
    EXPECT_EQ(f.l->rtt, 40);

    tunnel_fixture none(1000, 0, 99000, 60);
    none.t.calc_rtt(stats_windows{});
    EXPECT_EQ(none.l->rtt, stats_none);
}

// Width 1000, a window of 10 and a ring of 60: slots cur-10 to cur, eleven
// buckets, over 10,000 ms.
TEST(ui_stats, speed_window)
{
    tunnel_fixture f(1000, 0, 100000, 60);
    for (uint64_t k = 89; k <= 101; ++k) {
        f.t.stats.payload_out.buckets[k % 60] = 1000;
        f.t.stats.payload_in.buckets[k % 60] = 10;
    }
    f.t.calc_speed(stats_windows{});
    EXPECT_EQ(f.l->speed_out, 11 * 1000 * 1000 / 10000);
    EXPECT_EQ(f.l->speed_in, 11 * 10 * 1000 / 10000);

    // A window longer than the ring is cut to it, and the divisor follows.
    tunnel_fixture cut(1000, 0, 100000, 5);
    for (auto& b : cut.t.stats.payload_out.buckets)
        b = 500;
    cut.t.calc_speed(stats_windows{});
    EXPECT_EQ(cut.l->speed_out, 5 * 500 * 1000 / 5000);
}

// Started less than a speed window ago: no speeds yet, but the round-trip
// time and the losses have values.
TEST(ui_stats, young_statistics)
{
    tunnel_fixture f(1000, 95000, 100000, 60);
    f.l->stats.rtt.buckets[100 % 60] = 20;
    f.l->stats.packets_out.buckets[99 % 60] = 10;
    f.l->stats.lost_out.buckets[99 % 60] = 1;
    stats_windows w;
    f.t.calc_speed(w);
    f.t.calc_rtt(w);
    f.t.calc_loss(w);
    EXPECT_EQ(f.l->speed_out, stats_none);
    EXPECT_EQ(f.l->speed_in, stats_none);
    EXPECT_EQ(f.l->rtt, 20);
    EXPECT_EQ(f.l->loss_out, 10);
    EXPECT_EQ(f.l->loss_in, 0);
    EXPECT_EQ(f.l->cache, SC_rtt | SC_speed | SC_loss);
}

TEST(ui_stats, no_values)
{
    struct tcase {
        const char* name;
        uint32_t width;
        uint64_t last;
        size_t len;
        stats_windows w;
    } cases[] = {
        {"no statistics yet", 1000, 0, 60, {}},
        {"zero width", 0, 100000, 60, {}},
        {"empty rings", 1000, 100000, 0, {}},
        {"windows of 0", 1000, 100000, 60, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tunnel_fixture f(c.width, 0, c.last, c.len);
        f.t.calc_rtt(c.w);
        f.t.calc_speed(c.w);
        f.t.calc_loss(c.w);
        for (int64_t v : {f.l->rtt, f.l->speed_out, f.l->speed_in, f.l->loss_out, f.l->loss_in})
            EXPECT_EQ(v, stats_none);
    }
    // Without a best link nothing is computed and nothing breaks.
    peer_stats empty;
    empty.calc_rtt(stats_windows{});
    empty.calc_speed(stats_windows{});
    empty.calc_loss(stats_windows{});
}

// Sequences shorter than the ring count only the buckets they have.
TEST(ui_stats, short_sequences)
{
    tunnel_fixture f(1000, 0, 100000, 60);   // speed window: buckets 30 to 40
    f.t.stats.payload_out.buckets.assign(35, 7);
    f.t.stats.payload_in.buckets.clear();
    f.l->stats.lost_out.buckets.assign(2, 9);
    f.t.calc_speed(stats_windows{});
    f.t.calc_loss(stats_windows{});
    EXPECT_EQ(f.l->speed_out, 5 * 7 * 1000 / 10000);
    EXPECT_EQ(f.l->speed_in, 0);
    EXPECT_EQ(f.l->loss_out, 0);   // nothing sent in the window
}

TEST(ui_stats, format)
{
    struct tcase {
        int64_t n;
        const char* bytes;
    } cases[] = {
        {16383, "16383 B"},     {16384, "16.00 KB"},        {16777216, "16.00 MB"},
        {17179869184LL, "16.00 GB"}, {-1, "-1 B"},      {0, "0 B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui_format_bytes(c.n), c.bytes) << c.n;
    EXPECT_EQ(ui_format_speed(20480), "20.00 KBps");
    EXPECT_EQ(ui_format_speed(2048), "2048 Bps");
}

namespace {

// One entry with statistics as the engine writes it: the time base, the
// tunnel's statistics and the index-prefixed links.
void put_full_entry(bytes& m, const std::string& id, uint32_t activity, std::initializer_list<uint8_t> link_indexes,
                    uint32_t rtt = 0)
{
    msg_put_string(m, id);
    msg_put_u8(m, 1);
    stats_ctrl ctrl(1000, 4);
    ctrl.first = 1000;
    ctrl.last = 9000;
    stats_ctrl_write(m, &ctrl);
    tunnel_stats t;
    t.last_sent = activity;
    t.payload_in.buckets.assign(4, 1);
    t.payload_in.total = 77;
    tunnel_stats_write(m, t);
    bytes links;
    for (uint8_t i : link_indexes) {
        link_stats l;
        l.rtt.buckets.assign(4, rtt);
        msg_put_u8(links, i);
        link_stats_write(links, l);
    }
    msg_put_string(m, links);
}

struct stats_listener : ui_cb {
    std::vector<std::string> got;
    void on_peer_stats(win32_peer* p) override { got.push_back(p->id); }
};

} // namespace

// An entry for an unknown peer is read and dropped; the known peer after it
// gets its statistics, and only the named links lose their cache.
TEST(ui_stats, handler)
{
    ui_fixture f;
    stats_listener r;
    ui_add_cb(f.u, &r);
    win32_peer* p = f.add_peer("known");
    f.add_links(p, 2);
    p->tunnel.links[0]->cache = SC_rtt;
    p->tunnel.links[1]->cache = SC_rtt;

    bytes m;
    put_full_entry(m, "stranger", 1, {0, 1});
    put_full_entry(m, "known", 5, {1}, 33);
    msg_put_string(m, "known");
    msg_put_u8(m, 0);
    log_capture logs;
    parser rd(m);
    ui_ipc_on_peer_stats(f.u, rd, 4242);
    EXPECT_TRUE(logs.contains("assert pt != peers.end()"));
    EXPECT_EQ(r.got, std::vector<std::string>{"known"});
    EXPECT_EQ(p->tunnel.ctrl.width, 1000u);
    EXPECT_EQ(p->tunnel.ctrl.last, 9000u);
    EXPECT_EQ(p->tunnel.stats.payload_in.total, 77u);
    EXPECT_EQ(p->tunnel.links[1]->stats.rtt.buckets, std::vector<uint32_t>(4, 33));
    EXPECT_EQ(p->tunnel.links[1]->cache, 0);
    EXPECT_EQ(p->tunnel.links[0]->cache, SC_rtt);
    EXPECT_EQ(p->tunnel.active_time[0], 4242u);
    EXPECT_EQ(p->tunnel.active_time[1], 4242u);   // the flag-0 entry marks both
    ui_del_cb(f.u, &r);
}

TEST(ui_stats, handler_edges)
{
    ui_fixture f;
    stats_listener r;
    ui_add_cb(f.u, &r);
    win32_peer* p = f.add_peer("p");
    f.add_links(p, 1);

    // The first counter changed, the second did not: only the first time moves.
    {
        bytes m;
        put_full_entry(m, "p", 9, {});
        parser rd(m);
        ui_ipc_on_peer_stats(f.u, rd, 100);
        EXPECT_EQ(p->tunnel.active_time[0], 100u);
        EXPECT_EQ(p->tunnel.active_time[1], 0u);
    }
    // An index beyond the links asserts and its record is dropped; the
    // entry after it is read in step.
    {
        bytes m;
        put_full_entry(m, "p", 9, {3, 0}, 12);
        put_full_entry(m, "p", 9, {}, 0);
        log_capture logs;
        parser rd(m);
        ui_ipc_on_peer_stats(f.u, rd, 200);
        EXPECT_TRUE(logs.contains("assert "));
        EXPECT_EQ(p->tunnel.links[0]->stats.rtt.buckets, std::vector<uint32_t>(4, 12));
        EXPECT_EQ(r.got.size(), 3u);
    }
    // A message cut short throws; the entries before stay applied.
    {
        bytes m;
        msg_put_string(m, "p");
        msg_put_u8(m, 0);
        put_full_entry(m, "p", 10, {0});
        m.resize(m.size() - 3);
        parser rd(m);
        EXPECT_THROW(ui_ipc_on_peer_stats(f.u, rd, 300), parser::err);
        EXPECT_EQ(p->tunnel.active_time[1], 300u);
    }
    ui_del_cb(f.u, &r);
}
