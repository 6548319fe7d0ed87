// Every record that the engine sends to its clients, written with a
// distinct value in each field and read back through the reader that the
// clients use. The check is on the bytes: the copy that the reader filled,
// written again, must give the same bytes. With every field distinct and
// unlike its default, a reader that skips a field, reads it into another
// member or takes the wrong width fails it. Every shorter input must be
// refused rather than read as a whole record.

#include "client2/shared/chat_records.h"
#include "client2/shared/domain_info.h"
#include "client2/shared/list_records.h"
#include "client2/shared/peer_info.h"
#include "client2/shared/peer_key.h"
#include "client2/shared/peer_stats.h"
#include "client2/shared/remote_test_rec.h"
#include "client2/shared/shared_config.h"
#include "client2/shared/shared_member.h"
#include "client2/shared/shared_network.h"
#include "client2/shared/shared_peer_cfg.h"
#include "client2/shared/shared_state.h"
#include "common/stats.h"

#include "support/hex.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Hands out values that differ from each other and from the defaults.
struct distinct {
    // Shared by all the overloads, so the values drawn for one record count on from field to field
    // whatever their types.
    uint32_t n = 0;

    void operator()(bool& v) { v = !v; } // two values only: unlike the default
    // Each width has its own leading part. If a record starts with a one-byte and a two-byte
    // field, they get 0x41 and 0x4102, so a value that lands in the wrong place can be told by
    // sight.
    void operator()(uint8_t& v) { v = static_cast<uint8_t>(0x40 + ++n); }
    void operator()(uint16_t& v) { v = static_cast<uint16_t>(0x4100 + ++n); }
    // The multiplier puts the count in both halves: the third draw gives 0x42030003. A reader that
    // loses either half therefore changes the bytes.
    void operator()(uint32_t& v) { v = 0x42000000u + 0x10001u * ++n; }
    // The same pattern for 64 bits: the third draw gives 0x4300000300000003.
    void operator()(uint64_t& v) { v = 0x4300000000000000ull + 0x100000001ull * ++n; }
    void operator()(std::string& v) { v = "text " + std::to_string(++n); }
    // The top byte is 0xC0, so the number has no leading zero and takes exactly four bytes. The
    // first draw gives C0 00 00 01.
    void operator()(bignum& v)
    {
        uint32_t x = 0xC0000000u + ++n;
        uint8_t b[4] = {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)};
        ASSERT_TRUE(bn_from_bytes(v, b, sizeof b));
    }
    void operator()(rsa_pubkey& v) { (*this)(v.n, v.e); }
    template <class T, size_t N>
    void operator()(std::array<T, N>& a)
    {
        for (T& v : a)
            (*this)(v);
    }
    // Flipping each flag would make all five equal and hide a swap. Alternating gives true, false,
    // true, false, true, so any two neighbours differ. Being no template, this overload is
    // preferred to the general one for arrays.
    void operator()(std::array<bool, 5>& a)
    {
        for (size_t i = 0; i < a.size(); i++)
            a[i] = i % 2 == 0;
    }
    // A set drops duplicates, so each insert takes a new count to be certain of three entries.
    void operator()(std::set<std::string>& s)
    {
        for (int i = 0; i < 3; i++)
            s.insert("id " + std::to_string(++n));
    }
    void operator()(std::set<uint16_t>& s)
    {
        for (int i = 0; i < 3; i++)
            s.insert(static_cast<uint16_t>(0x4400 + ++n));
    }
    void operator()(std::vector<uint32_t>& list) { list.resize(3), (*this)(list[0], list[1], list[2]); }
    void operator()(std::vector<std::pair<uint32_t, uint32_t>>& list)
    {
        list.resize(2);
        for (auto& [a, b] : list)
            (*this)(a, b);
    }
    void operator()(stats_seq& s) { (*this)(s.buckets, s.total); }
    void operator()(secret_string& s) { (*this)(s.raw()); }
    // The three entries are online and wanted, offline and wanted, online and not wanted. A reader
    // that swaps the two flags changes the second and the third.
    void operator()(net_state_map& m)
    {
        for (int i = 0; i < 3; i++) {
            std::string id;
            (*this)(id);
            net_state& s = m[id];
            s.online = i != 1;
            s.wanted = i != 2;
        }
    }
    // A field joins the test by being named in such a list. The order here need not match the
    // wire, since it decides no more than which count a field gets.
    void operator()(conn_info& r)
    {
        (*this)(r.mode, r.last, r.tried, r.type, r.server_name, r.server_addr, r.server_port, r.proxy_name,
                r.proxy_addr, r.proxy_port);
    }
    void operator()(shared_peer_cfg& r)
    {
        (*this)(r.mask, r.auth_type, r.auth_pass, r.sa_options, r.sa_mask, r.ka_tcp_link, r.ka_udp_link,
                r.ka_srv_link, r.link_rtt, r.link_loss, r.block_mask, r.domain, r.log_traffic, r.addr_type, r.vpn_addr,
                r.alias_addr);
    }
    void operator()(vpn_domain_cfg& r)
    {
        (*this)(r.enabled, r.l2, r.addr_type, r.ip4, r.mask, r.ip6, r.prefix, r.local_fwd4, r.remote_fwd4, r.local_fwd6,
                r.remote_fwd6, r.reserved, r.lan_dhcp, r.start_ip, r.end_ip,
                r.netmask, r.def_gateway, r.dns_suffix, r.dns_servers, r.subnets);
    }
    void operator()(shared_peer& r)
    {
        (*this)(r.id, r.nickname, r.status_bits, r.bits, r.status, r.vpn_domain, r.assigned_ip4, r.vip4_addr,
                r.vip6_addr, r.extra, r.rvpn_valid, r.rvpn_l2, r.rvpn_ip4, r.rvpn_addr_type, r.rvpn_seen_ip4, r.unread,
                r.last_proto, r.tail_flag, r.test_versions);
    }
    void operator()(shared_link& r)
    {
        (*this)(r.id, r.kind, r.state, r.tcp, r.remote_id, r.remote_ip4, r.remote_port, r.active);
    }
    void operator()(im_record& r) { (*this)(r.from, r.time, r.text); }
    void operator()(sm_record& r) { (*this)(r.kind, r.time, r.text, r.a, r.b, r.text2, r.c); }
    void operator()(chat_log_entry& r) { (*this)(r.direction, r.msg); }
    // Serves lists of records. The overloads above for numbers and pairs are not templates, so
    // they win for their own types.
    template <class T>
    void operator()(std::vector<T>& list)
    {
        // With two elements, the second is read correctly if the reader took exactly the bytes of
        // the first.
        list.resize(2);
        for (T& v : list)
            (*this)(v);
    }

    // Takes the fields one at a time, from left to right, until a single one is left for the
    // overloads above. The two fixed parameters keep a call with one argument from matching here,
    // which would have no end.
    template <class A, class B, class... T>
    void operator()(A& a, B& b, T&... rest)
    {
        (*this)(a);
        (*this)(b, rest...);
    }
};

// A new field has to be added to this list as well. Left out, it keeps its default, and a reader
// that drops it would still rewrite the same bytes and pass.
void fill(shared_config& r)
{
    distinct g;
    g(r.username, r.version, r.language, r.config_dir, r.client_pub, r.core_bits, r.core_status, r.auto_away,
      r.new_nets_online, r.auto_nick, r.block_least_used, r.ipv6_dont_load, r.home_site, r.pxy_auto, r.pxy_addr,
      r.pxy_port, r.pxy_user, r.pxy_pass, r.pxy_save, r.lb_mask, r.lb_dns_zone, r.lb_web_url, r.conn_mask, r.srv_addr,
      r.srv_port, r.ssl_addr, r.ssl_port, r.bind_addr, r.bind_port, r.reconnect_spread, r.conn_time, r.conn_timeout,
      r.obfuscate, r.ka_server, r.break_io, r.disable_upnp, r.login_pass, r.save_pass, r.server_pub,
      r.server_key_hash, r.auto_login, r.udp_addr, r.udp_port, r.tcp_addr, r.tcp_port, r.te_timeout, r.te_retries,
      r.zombi_redo, r.zombi_kill, r.auto_trust, r.zombi_reselect, r.peer_defaults, r.rddp_window, r.rddp_timeout,
      r.bridge_to, r.up_timeout, r.update_url, r.update_auto, r.debug_log, r.log_file, r.debug_supress,
      r.arp_request, r.arp_completed, r.arp_incomplete, r.arp_slide_age, r.dhcp_decline, r.dhcp_nak,
      r.dhcp_retran_min, r.dhcp_retran_max, r.dhcp_probe, r.dhcp_probe_max, r.chat_log, r.chat_path, r.mdns_auto,
      r.llmnr_auto, r.deploy_pending, r.attach_account, r.attach_flag);
}

void fill(shared_state& r)
{
    distinct g;
    g(r.state, r.step_done, r.reconnect, r.client_id, r.conn, r.error, r.error_detail, r.retryable,
      r.last_server_msg, r.server_code, r.create_acc, r.session_byte, r.session_number, r.session_bytes, r.nickname,
      r.vip4_addr, r.vip4_mask, r.own_ip4, r.fourth_ip4, r.vip6_addr, r.addr_byte, r.bits, r.bits_mask, r.bits2,
      r.email, r.account_flag, r.account_number, r.net_states, r.update_state, r.update_result, r.update_version,
      r.update_changes, r.update_package, r.update_n1, r.update_n2, r.update_auto, r.status, r.ipv6_level, r.ipv6_cfg,
      r.status_client, r.update_requester, r.last_error, r.error_source, r.source_detail);
}

void fill(shared_network& r)
{
    distinct g;
    g(r.id, r.name, r.owner, r.capacity, r.welcome, r.notice, r.notice_rev, r.perm, r.bits, r.mshp, r.banned,
      r.join_requests, r.extra, r.online, r.try_online, r.unread, r.vpn_domain, r.owner_email);
}

void fill(shared_member& r)
{
    distinct g;
    g(r.online, r.owner, r.admin, r.extra, r.suspended);
}

void fill(peer_info& r)
{
    distinct g;
    g(r.peer, r.auth_state, r.key, r.crypto, r.local_options, r.peer_options, r.tunnel_error, r.links, r.alias);
}

// A temporary generator, so the count starts again at zero for this record.
void fill(shared_peer_cfg& r) { distinct()(r); }

void fill(peer_key& r)
{
    distinct g;
    g(r.key, r.stamp, r.trust, r.trust_time);
}

void fill(stats_ctrl& r)
{
    distinct g;
    g(r.width, r.first, r.last, r.count);
}

void fill(link_stats& r)
{
    distinct g;
    g(r.last_sent, r.last_recv, r.packets_out, r.lost_out, r.wire_out, r.payload_out, r.packets_in, r.lost_in,
      r.wire_in, r.payload_in, r.rtt);
}

void fill(tunnel_stats& r)
{
    distinct g;
    g(r.last_sent, r.last_recv, r.packets_out, r.wire_out, r.payload_out, r.packets_in, r.wire_in, r.payload_in);
}

void fill(im_record& r) { distinct()(r); }
void fill(sm_record& r) { distinct()(r); }
// The template record() calls fill with the type it was given, so a list that is sent as a record
// needs an overload of its own.
void fill(std::vector<im_record>& r) { distinct()(r); }
void fill(std::vector<sm_record>& r) { distinct()(r); }
void fill(std::vector<chat_log_entry>& r) { distinct()(r); }

void fill(domain_info& r)
{
    distinct g;
    g(r.name, r.kind, r.roaming, r.gateway, r.network, r.addr, r.mask, r.ip6, r.prefix6, r.status, r.cfg);
}

void fill(list_network_line& r)
{
    distinct g;
    g(r.id, r.name, r.online, r.flags, r.join_requests, r.addr, r.mask, r.capacity, r.members, r.owned, r.owner);
}

void fill(list_peer_line& r)
{
    distinct g;
    g(r.id, r.nickname, r.ip4, r.ip6, r.online, r.kind, r.tcp, r.endpoint, r.port, r.member_state, r.alias, r.flags);
}

void fill(remote_test_rec& r)
{
    distinct g;
    g(r.result);
    // Three unlike values set by hand, apart from the counter. They also keep the list from being
    // empty, which would leave its elements untested.
    r.values = {0x4501, 0x4502, 0x4503};
}

// Hides the record's type behind two functions over bytes, so that records of different types can
// stand in one table and go through one test.
struct record_case {
    const char* name;
    std::function<bytes()> written;              // the engine's side
    std::function<bytes(parser&)> read_and_rewrite; // the clients' reader, then the writer again
};

// Both functions are kept by value as plain pointers, so the returned lambdas may outlive this
// call. R has to be written out by the caller, because it cannot be deduced from a lambda.
template <class R>
record_case record(const char* name, void (*write)(bytes&, const R&), void (*read)(parser&, R&))
{
    return {name,
            [write] {
                R r;
                fill(r);
                bytes out;
                write(out, r);
                return out;
            },
            [write, read](parser& p) {
                // A fresh record with its defaults, not the filled one: a field that the reader
                // forgets then shows as a default in the rewritten bytes.
                R r;
                read(p, r);
                bytes out;
                write(out, r);
                return out;
            }};
}

// Where a writer or reader does not have the plain shape, for instance because it takes a pointer,
// a lambda without captures adapts it and converts to the function pointer that record() wants.
const record_case cases[] = {
    record<shared_config>(
        "settings", [](bytes& out, const shared_config& r) { shared_config_write(out, r); }, shared_config_read),
    record<shared_state>("state", shared_state_write, shared_state_read),
    record<shared_network>("network", shared_network_write, shared_network_read),
    record<shared_member>("member", shared_member_write, shared_member_read),
    record<peer_info>("peer with its tunnel", peer_info_write, peer_info_read),
    record<shared_peer_cfg>(
        "peer settings", [](bytes& out, const shared_peer_cfg& r) { shared_peer_cfg_write(out, r); },
        shared_peer_cfg_read),
    record<peer_key>("peer key", peer_key_write, peer_key_read),
    record<stats_ctrl>(
        "statistics time base", [](bytes& out, const stats_ctrl& r) { stats_ctrl_write(out, &r); },
        [](parser& p, stats_ctrl& r) { stats_ctrl_read(p, &r); }),
    record<tunnel_stats>("tunnel statistics", tunnel_stats_write, tunnel_stats_read),
    record<link_stats>("link statistics", link_stats_write, link_stats_read),
    record<im_record>("chat message", im_record_write, im_record_read),
    record<sm_record>("system message", sm_record_write, sm_record_read),
    record<std::vector<im_record>>("kept chat messages", im_record_list_write, im_record_list_read),
    record<std::vector<sm_record>>("kept system messages", sm_record_list_write, sm_record_list_read),
    record<std::vector<chat_log_entry>>("chat log page", chat_log_list_write, chat_log_list_read),
    record<domain_info>("VPN domain", domain_info_write, domain_info_read),
    record<list_network_line>("listing: network", list_network_line_write, list_network_line_read),
    record<list_peer_line>("listing: peer", list_peer_line_write, list_peer_line_read),
    record<remote_test_rec>("remote test report", remote_test_rec_write, remote_test_rec_read),
};

} // namespace

TEST(protocol_round_trip, every_record_reads_back_as_written)
{
    for (const record_case& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes out = c.written();
        parser p(out);
        bytes again;
        // A throw here ends the whole test, because without a reading there is nothing to compare.
        // The records after it are then not tried in that run.
        ASSERT_NO_THROW(again = c.read_and_rewrite(p));
        // Equal bytes alone would not show that something was left unread at the end.
        EXPECT_TRUE(p.at_end());
        // Compared as hex so that a failure prints the place where the bytes differ.
        EXPECT_EQ(to_hex(again), to_hex(out));

        // A record of 17 bytes is cut to each length from 0 to 16. The empty input counts as too
        // short as well, so a record has to take at least something from the input.
        for (size_t n = 0; n < out.size(); n++) {
            const bytes cut = out.substr(0, n);
            parser q(cut);
            // The exception must be parser::err; any other type fails the check, as does a reader
            // that returns with a partly filled record.
            EXPECT_THROW(c.read_and_rewrite(q), parser::err) << "cut to " << n << " of " << out.size() << " bytes";
        }
    }
}

TEST(protocol_round_trip, readers_refuse_a_text_listed_twice)
{
    // The writers never repeat a member of a set; a reader that met one
    // would lose an entry, so it refuses the record.
    list_network_line line;
    // Both texts are 11 characters long, so one can overwrite the other without changing a length
    // or a count in the record.
    line.join_requests = {"111-111-111", "222-222-222"};
    bytes out;
    list_network_line_write(out, line);
    size_t at = out.find("222-222-222");
    // Stops here if the text is missing, since replace would throw at npos. Searching for the text
    // keeps the test free of the record's offsets.
    ASSERT_NE(at, bytes::npos);
    out.replace(at, 11, "111-111-111");
    parser p(out);
    // The record given to the reader still holds the two original texts. That does not matter, as
    // the throw is all that is checked.
    EXPECT_THROW(list_network_line_read(p, line), parser::err);
}
