// The engine's messages as the user interface reads them: byte tables and
// the engine's own writers through the shared readers, the defaults the
// user interface starts from, and short or oversized input.

#include "client2/shared/ipc_types.h"
#include "client2/ui/files/ui_records.h"

#include "support/hex.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

bignum number(uint32_t x)
{
    uint8_t b[4] = {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)};
    bignum v;
    EXPECT_TRUE(bn_from_bytes(v, b, sizeof b));
    return v;
}

// Reads in into a fresh T, which must fail; then the room the reader left
// reserved in it.
template <class T>
std::optional<size_t> failed_capacity(const bytes& in, void (*read)(parser&, T&), size_t (*capacity)(const T&))
{
    EXPECT_EQ(in.size(), 10u);
    T dest;
    parser p(in);
    try {
        read(p, dest);
    } catch (const parser::err&) {
        return capacity(dest);
    }
    return std::nullopt;
}

void set_seq(stats_seq& s, std::vector<uint32_t> buckets, uint64_t total)
{
    s.buckets = std::move(buckets);
    s.total = total;
}

} // namespace

TEST(ui_records, remote_test_request_keeps_the_low_16_bits)
{
    // The diagnostics hold their parameters as 32-bit numbers; the request
    // carries 16 bits of each.
    const uint32_t asked[] = {70000, 5};
    remote_test_rec req;
    req.result = 0x01020304;
    for (uint32_t v : asked)
        req.values.push_back(static_cast<uint16_t>(v));
    bytes out;
    remote_test_rec_write(out, req);
    EXPECT_EQ(to_hex(out), to_hex(hex_bytes("01020304 02 1170 0005")));

    remote_test_rec back;
    back.values = {9, 9, 9};
    parser p(out);
    remote_test_rec_read(p, back);
    EXPECT_TRUE(p.at_end());
    EXPECT_EQ(back.result, 0x01020304u);
    EXPECT_EQ(back.values, (std::vector<uint16_t>{4464, 5}));
}

TEST(ui_records, domain_settings_from_their_defaults)
{
    // What add_domain carries for a domain the user left as it came.
    vpn_domain_cfg d;
    bytes out;
    vpn_domain_cfg_write(out, d);
    EXPECT_EQ(to_hex(out), to_hex(hex_bytes("00 01 01 00000000 00000000 00000000000000000000000000000000 00"
                                            " 00 00 00 00 00 01 00000000 00000000 00000000 00000000 00 00 00")));
    vpn_domain_cfg back;
    back.l2 = false;
    back.dns_servers = {1, 2};
    back.subnets = {{1, 2}};
    parser p(out);
    vpn_domain_cfg_read(p, back);
    EXPECT_TRUE(p.at_end());
    EXPECT_EQ(back, vpn_domain_cfg());
}

TEST(ui_records, domain_event_carries_the_settings)
{
    domain_info d;
    d.name = "office";
    d.kind = 3;
    d.network = "net-1";
    d.addr = 0x0A000001;
    d.mask = 0xFF000000;
    d.cfg.lan_dhcp = false;
    d.cfg.start_ip = 0x0A000010;
    d.cfg.end_ip = 0x0A000020;
    d.cfg.dns_suffix = "office.lan";
    d.cfg.dns_servers = {0x0A000001, 0x0A000002};
    d.cfg.subnets = {{0xC0A80000, 0xFFFF0000}};
    bytes m;
    msg_put_u8(m, IPC_ev_set_domain);
    domain_info_write(m, d);

    parser p(m);
    ASSERT_EQ(msg_get_u8(p), IPC_ev_set_domain);
    domain_info back;
    domain_info_read(p, back);
    p.expect_end();
    EXPECT_EQ(back, d);
}

TEST(ui_records, state_record)
{
    // Fields 1 and 13 carry CreateAcc twice, fields 2 and 6 one word twice;
    // with empty server names the second CreateAcc is at byte 59.
    shared_state s;
    s.create_acc = false;
    s.client_id = 0x11111111;
    s.nickname = "me";
    bytes out;
    shared_state_write(out, s);
    ASSERT_EQ(out[0], 0);
    ASSERT_EQ(out[59], 0);

    struct row {
        const char* name;
        std::function<void(bytes&)> edit;
        bool create_acc;
        uint32_t client_id;
    } rows[] = {
        {"as written", [](bytes&) {}, false, 0x11111111},
        {"first copy differs", [](bytes& b) { b[0] = 1; }, false, 0x11111111},
        {"second copy differs", [](bytes& b) { b[59] = 1; }, true, 0x11111111},
        {"second word differs", [](bytes& b) { b.replace(8, 4, hex_bytes("22222222")); }, false, 0x22222222},
        {"first word differs", [](bytes& b) { b.replace(1, 4, hex_bytes("22222222")); }, false, 0x11111111},
    };
    for (const row& r : rows) {
        bytes in = out;
        r.edit(in);
        shared_state back;
        parser p(in);
        shared_state_read(p, back);
        EXPECT_TRUE(p.at_end()) << r.name;
        EXPECT_EQ(back.create_acc, r.create_acc) << r.name;
        EXPECT_EQ(back.client_id, r.client_id) << r.name;
        EXPECT_EQ(back.nickname, "me") << r.name;
    }

    // Any non-zero byte is a set flag (Reconnect is byte 7).
    bytes in = out;
    in[7] = '\x80';
    shared_state back;
    parser p(in);
    shared_state_read(p, back);
    EXPECT_TRUE(back.reconnect);
}

TEST(ui_records, state_with_a_network_twice_is_malformed_and_keeps_what_it_read)
{
    shared_state s;
    s.nickname = "me";
    s.email = "me@example.org";
    s.net_states["net-1"] = {true, true};
    s.net_states["net-2"] = {false, true};
    bytes out;
    shared_state_write(out, s);
    size_t at = out.find("net-2");
    ASSERT_NE(at, bytes::npos);
    out.replace(at, 5, "net-1");

    shared_state back;
    ui_state_rec_defaults(back);
    parser p(out);
    EXPECT_THROW(shared_state_read(p, back), parser::err);
    // No rollback: the fields before the list hold what the message said.
    EXPECT_EQ(back.nickname, "me");
    EXPECT_EQ(back.email, "me@example.org");
}

TEST(ui_records, state_defaults)
{
    shared_state r;
    r.state = 17;
    r.step_done = true;
    r.create_acc = false;
    r.account_flag = false;
    r.nickname = "old";
    r.vip6_addr[3] = 1;
    r.net_states["net-1"] = {};
    ui_state_rec_defaults(r);
    EXPECT_EQ(r.state, 2u);
    EXPECT_FALSE(r.step_done);
    EXPECT_TRUE(r.create_acc);
    EXPECT_TRUE(r.account_flag);
    EXPECT_EQ(r.nickname, "");
    EXPECT_EQ(r.vip6_addr, (std::array<uint8_t, 16>{}));
    EXPECT_TRUE(r.net_states.empty());
    EXPECT_EQ(r.client_id, 0u);
}

TEST(ui_records, settings_keep_what_never_travels)
{
    shared_config sent;
    sent.username = "user";
    sent.stats_count = 1;
    sent.platform = "sender's";
    bytes out;
    shared_config_write(out, sent);

    shared_config held;
    held.arp_log = true;
    held.dhcp_log = true;
    held.stats_count = 600;
    held.stats_intvl = 500;
    std::string* texts[] = {&held.platform, &held.os_short, &held.os_desc, &held.os_major,
                            &held.os_minor, &held.os_build, &held.os_platform};
    for (size_t i = 0; i < std::size(texts); i++)
        *texts[i] = "kept " + std::to_string(i);
    parser p(out);
    shared_config_read(p, held);
    EXPECT_TRUE(p.at_end());
    EXPECT_EQ(held.username, "user");
    EXPECT_TRUE(held.arp_log);
    EXPECT_TRUE(held.dhcp_log);
    EXPECT_EQ(held.stats_count, 600u);
    EXPECT_EQ(held.stats_intvl, 500u);
    for (size_t i = 0; i < std::size(texts); i++)
        EXPECT_EQ(*texts[i], "kept " + std::to_string(i));
}

TEST(ui_records, peer_test_versions_are_a_set)
{
    shared_peer peer;
    peer.id = "123456789";
    peer.test_versions = {1, 2, 3};
    peer.last_proto = 0xAABBCCDD;
    bytes out;
    shared_peer_write(out, peer);
    // The set is the seven bytes before the last word.
    const size_t set_at = out.size() - 4 - 7;
    ASSERT_EQ(to_hex(out.substr(set_at, 7)), "03 00 01 00 02 00 03");

    struct row {
        const char* set;
        bool ok;
    } rows[] = {{"03 0001 0002 0003", true}, {"03 0003 0001 0002", true}, {"03 0002 0001 0002", false}};
    for (const row& r : rows) {
        bytes in = out;
        in.replace(set_at, 7, hex_bytes(r.set));
        shared_peer back;
        parser p(in);
        if (!r.ok) {
            EXPECT_THROW(shared_peer_read(p, back), parser::err) << r.set;
            continue;
        }
        shared_peer_read(p, back);
        EXPECT_TRUE(p.at_end()) << r.set;
        EXPECT_EQ(back.test_versions, (std::set<uint16_t>{1, 2, 3})) << r.set;
        EXPECT_EQ(back.last_proto, 0xAABBCCDDu) << r.set;
    }
}

TEST(ui_records, set_peer_with_two_links_and_an_alias)
{
    // The message as the engine sends it: the peer, its key block, its links
    // and the VPN alias from the peer's settings.
    peer_info info;
    info.peer.id = "123456789";
    info.peer.nickname = "laptop";
    info.peer.vip4_addr = 0x0A000002;
    info.peer.test_versions = {1};
    info.auth_state = 4;
    info.key.n = number(0xC0FFEE01);
    info.key.e = number(65537);
    info.crypto = 13;
    info.local_options = 5;
    info.peer_options = 9;
    info.tunnel_error = 0;
    info.links = {{1, 1, 0, false, 0x00000101, 0x7F000002, 4500, true},
                  {2, 2, 1, true, 0x00000202, 0x7F000003, 443, false}};
    info.alias = 0x0A0000FE;
    bytes m;
    msg_put_u8(m, IPC_set_peer);
    peer_info_write(m, info);

    parser p(m);
    ASSERT_EQ(msg_get_u8(p), IPC_set_peer);
    peer_info back;
    back.links.resize(5);
    peer_info_read(p, back);
    p.expect_end();
    EXPECT_EQ(back.peer, info.peer);
    EXPECT_EQ(back.auth_state, 4);
    EXPECT_TRUE(back.key.n == info.key.n);
    EXPECT_TRUE(back.key.e == info.key.e);
    EXPECT_EQ(back.crypto, 13u);
    EXPECT_EQ(back.local_options, 5u);
    EXPECT_EQ(back.peer_options, 9u);
    EXPECT_EQ(back.links, info.links);
    EXPECT_EQ(back.alias, 0x0A0000FEu);

    for (size_t n : {size_t(1), m.size() / 2, m.size() - 1}) {
        bytes cut = m.substr(0, n);
        parser q(cut);
        msg_get_u8(q);
        EXPECT_THROW(peer_info_read(q, back), parser::err) << n;
    }
}

TEST(ui_records, link_statistics_land_in_their_members)
{
    link_stats l;
    l.last_sent = 100;
    l.last_recv = 200;
    set_seq(l.packets_out, {1, 2}, 10);
    set_seq(l.packets_in, {3, 4}, 11);
    set_seq(l.lost_out, {5}, 12);
    set_seq(l.lost_in, {6}, 13);
    set_seq(l.payload_out, {7, 7}, 14);
    set_seq(l.payload_in, {8, 8}, 15);
    set_seq(l.wire_out, {9, 9}, 16);
    set_seq(l.wire_in, {10, 10}, 17);
    set_seq(l.rtt, {25, 31}, 18);
    bytes out;
    link_stats_write(out, l);

    link_stats r;
    parser p(out);
    link_stats_read(p, r);
    EXPECT_TRUE(p.at_end());
    EXPECT_EQ(r.last_sent, 100u);
    EXPECT_EQ(r.last_recv, 200u);
    struct row {
        const char* name;
        const stats_seq& seq;
        std::vector<uint32_t> buckets;
        uint64_t total;
    } rows[] = {
        {"packets_out", r.packets_out, {1, 2}, 10}, {"packets_in", r.packets_in, {3, 4}, 11},
        {"lost_out", r.lost_out, {5}, 12},          {"lost_in", r.lost_in, {6}, 13},
        {"payload_out", r.payload_out, {7, 7}, 14}, {"payload_in", r.payload_in, {8, 8}, 15},
        {"wire_out", r.wire_out, {9, 9}, 16},       {"wire_in", r.wire_in, {10, 10}, 17},
        {"rtt", r.rtt, {25, 31}, 18},
    };
    for (const row& w : rows) {
        EXPECT_EQ(w.seq.buckets, w.buckets) << w.name;
        EXPECT_EQ(w.seq.total, w.total) << w.name;
        EXPECT_EQ(w.seq.ctrl, nullptr) << w.name;
    }
}

TEST(ui_records, tunnel_statistics_land_in_their_members)
{
    stats_ctrl ctrl(1000, 3);
    tunnel_stats t;
    stats_seq* seqs[] = {&t.packets_out, &t.packets_in, &t.payload_out, &t.payload_in, &t.wire_out, &t.wire_in};
    for (uint32_t i = 0; i < 6; i++) {
        stats_seq_attach(&ctrl, seqs[i]);
        stats_seq_add(seqs[i], 2500, 100 + i);
    }
    bytes out;
    stats_ctrl_write(out, &ctrl);
    tunnel_stats_write(out, t);

    stats_ctrl rc;
    tunnel_stats r;
    parser p(out);
    stats_ctrl_read(p, &rc);
    tunnel_stats_read(p, r);
    EXPECT_TRUE(p.at_end());
    EXPECT_EQ(rc.width, 1000u);
    EXPECT_EQ(rc.count, 3u);
    EXPECT_EQ(rc.last, 2500u);
    const stats_seq* back[] = {&r.packets_out, &r.packets_in, &r.payload_out, &r.payload_in, &r.wire_out, &r.wire_in};
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(back[i]->buckets, (std::vector<uint32_t>{0, 0, 100 + i})) << i;
        EXPECT_EQ(back[i]->total, 100 + i) << i;
    }
}

TEST(ui_records, kept_system_messages_reach_the_reader_in_order)
{
    // A result code, then the counted records.
    bytes m = hex_bytes("0C 01 02"
                        " 04 00000010 04") + "note" + hex_bytes("00000280 000001E0 00 01") +
              hex_bytes(" 05 00000020 00 00000000 00000001 03") + "url" + hex_bytes("02");
    parser p(m);
    ASSERT_EQ(msg_get_u8(p), 0x0C);
    ASSERT_EQ(msg_get_u8(p), IPCR_ok);
    std::vector<sm_record> list(4);
    sm_record_list_read(p, list);
    p.expect_end();
    EXPECT_EQ(list, (std::vector<sm_record>{{4, 0x10, "note", 640, 480, "", 1}, {5, 0x20, "", 0, 1, "url", 2}}));
}

TEST(ui_records, oversized_counts_fail_without_a_large_allocation)
{
    // Ten bytes whose list claims 2^27 elements: each reader must run out of
    // input, having reserved no more than the input could fill.
    const bytes count = hex_bytes("80 80 80 40");
    struct row {
        const char* name;
        std::function<std::optional<size_t>()> capacity_on_failure;
    } rows[] = {
        {"remote test values",
         [&] {
             return failed_capacity<remote_test_rec>(hex_bytes("00000001") + count + hex_bytes("0001"),
                                                     remote_test_rec_read,
                                                     [](const remote_test_rec& r) { return r.values.capacity(); });
         }},
        {"u32 list",
         [&] {
             return failed_capacity<std::vector<uint32_t>>(count + hex_bytes("00000001 0002"), msg_read_u32_list,
                                                           [](const auto& r) { return r.capacity(); });
         }},
        {"u32 pairs",
         [&] {
             return failed_capacity<std::vector<std::pair<uint32_t, uint32_t>>>(
                 count + hex_bytes("00000001 0002"), msg_read_u32_pair_list,
                 [](const auto& r) { return r.capacity(); });
         }},
        {"statistics buckets",
         [&] {
             return failed_capacity<stats_seq>(
                 count + hex_bytes("00000001 0002"), [](parser& p, stats_seq& s) { stats_seq_read(p, &s); },
                 [](const stats_seq& s) { return s.buckets.capacity(); });
         }},
        {"links",
         [&] {
             return failed_capacity<std::vector<shared_link>>(count + hex_bytes("00000001 0002"),
                                                              shared_link_list_read,
                                                              [](const auto& r) { return r.capacity(); });
         }},
        {"chat messages",
         [&] {
             return failed_capacity<std::vector<im_record>>(count + hex_bytes("00 00000001 00"),
                                                            im_record_list_read,
                                                            [](const auto& r) { return r.capacity(); });
         }},
        {"system messages",
         [&] {
             return failed_capacity<std::vector<sm_record>>(count + hex_bytes("01 00000001 00"),
                                                            sm_record_list_read,
                                                            [](const auto& r) { return r.capacity(); });
         }},
        {"chat log",
         [&] {
             return failed_capacity<std::vector<chat_log_entry>>(count + hex_bytes("3C 00 00000001"),
                                                                 chat_log_list_read,
                                                                 [](const auto& r) { return r.capacity(); });
         }},
    };
    for (const row& r : rows) {
        std::optional<size_t> cap = r.capacity_on_failure();
        ASSERT_TRUE(cap.has_value()) << r.name << ": read without failing";
        EXPECT_LE(*cap, 10u) << r.name;
    }
}
