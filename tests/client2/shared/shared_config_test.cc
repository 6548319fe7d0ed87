/*
 * Pins down the byte form of shared_config, from the untouched record to one with its sent members
 * changed, and checks that reading gives the same record back. busy_config() and busy_wire are two
 * halves of one fixture: the first sets the members, the second spells out the bytes they must
 * give. A member added to the wire therefore has to be entered in both, at the same place, and in
 * the expected bytes of the defaults test. The remaining tests build on that pair to check late
 * password filling and the refusal of damaged or shortened input.
 */
#include "client2/shared/shared_config.h"

#include "client2/shared/secret_record.h"
#include "support/hex.h"

#include <gtest/gtest.h>

namespace {

// Expected strings take their framing from msg_put_string itself, so the fixtures built with it
// test where a string stands, not how its length is coded.
std::string text(const std::string& s)
{
    bytes out;
    msg_put_string(out, s);
    return out;
}

// Every member sent set apart from its default, and the bytes it must give.
shared_config busy_config()
{
    // Numbers climb from 0xA1 and strings are short and distinct, so a member out of place can be
    // told from the hex. Flags have only two values: neighbours that are both true, such as
    // break_io and disable_upnp, would look the same if swapped.
    shared_config r;
    r.username = "u";
    r.version = {2, 3, 1, 0};
    r.language = "de";
    r.config_dir = "/d";
    // A two-byte modulus and a one-byte exponent give the key record 00, 02 0102, 01 03: a leading
    // zero, then each number behind its length.
    bn_from_bytes(r.client_pub.n, "\x01\x02", 2);
    bn_from_bytes(r.client_pub.e, "\x03", 1);
    r.core_bits = 0xA1;
    r.core_status = "s";
    r.auto_away = true;
    // This flag is on by default, as are auto_trust, update_auto and debug_log, so false is the
    // value that sets it apart.
    r.new_nets_online = false;
    r.auto_nick = "n";
    r.block_least_used = true;
    r.ipv6_dont_load = true;
    r.home_site = "h";
    r.pxy_auto = true;
    r.pxy_addr = "pa";
    r.pxy_port = 0xA2;
    r.pxy_user = "pu";
    r.pxy_pass = "pp";
    r.pxy_save = true;
    r.lb_mask = 0xA3;
    r.lb_dns_zone = "z";
    r.lb_web_url = "w";
    r.conn_mask = 0xA4;
    r.srv_addr = "sa";
    r.srv_port = 0xA5;
    r.ssl_addr = "ta";
    r.ssl_port = 0xA6;
    r.bind_addr = 0xA7;
    r.bind_port = 0xA8;
    r.reconnect_spread = 0xA9;
    r.conn_time = 0xAA;
    r.conn_timeout = 0xAB;
    r.obfuscate = true;
    r.ka_server = 0xAC;
    r.break_io = true;
    r.disable_upnp = true;
    r.login_pass = "lp";
    r.save_pass = true;
    // The exponent stays unset and travels as length 0 with no bytes, which makes the key record
    // 00 01 04 00.
    bn_from_bytes(r.server_pub.n, "\x04", 1);
    r.server_key_hash = "fp";
    r.auto_login = true;
    r.udp_addr = 0xB1;
    r.udp_port = 0xB2;
    r.tcp_addr = 0xB3;
    r.tcp_port = 0xB4;
    r.te_timeout = 0xB5;
    r.te_retries = 0xB6;
    r.zombi_redo = 0xB7;
    r.zombi_kill = 0xB8;
    r.auto_trust = false;
    r.zombi_reselect = 0xB9;
    r.peer_defaults.domain = "pd";
    r.rddp_window = 0xC1;
    r.rddp_timeout = 0xC2;
    r.bridge_to = "bt";
    r.up_timeout = 0xC3;
    r.update_url = "uu";
    r.update_auto = false;
    r.debug_log = false;
    r.log_file = "lf";
    r.debug_supress = 0xC4;
    r.arp_request = 0xD1;
    r.arp_completed = 0xD2;
    r.arp_incomplete = 0xD3;
    r.arp_slide_age = true;
    r.dhcp_decline = 0xD4;
    r.dhcp_nak = 0xD5;
    r.dhcp_retran_min = 0xD6;
    r.dhcp_retran_max = 0xD7;
    r.dhcp_probe = 0xD8;
    r.dhcp_probe_max = 0xD9;
    r.chat_log = true;
    r.chat_path = "cp";
    r.mdns_auto = true;
    r.llmnr_auto = true;
    r.deploy_pending = true;
    r.attach_account = "aa";
    r.attach_flag = true;
    return r;
}

// The default peer record with only its domain changed, its length byte written out by hand. It
// has to be defined before busy_wire, which copies it while being initialised.
const std::string peer_defaults_pd = hex_bytes("02 00000000 01 00 0000000D 00000000 00003A98 00003A98 000493E0 01 01"
                                               " 00000007 02") + "pd" + hex_bytes("00 01 00000000 00000000");

const std::string busy_wire =
    text("u") + hex_bytes("00000002 00000003 00000001 00000000") + text("de") + text("/d")
    + hex_bytes("00 02 0102 01 03")
    + hex_bytes("000000A1") + text("s") + hex_bytes("01 00") + text("n") + hex_bytes("01 01") + text("h")
    + hex_bytes("01") + text("pa") + hex_bytes("00A2") + text("pu") + text("pp") + hex_bytes("01")
    + hex_bytes("000000A3") + text("z") + text("w") + hex_bytes("000000A4") + text("sa") + hex_bytes("00A5")
    + text("ta") + hex_bytes("00A6 000000A7 00A8 000000A9 000000AA 000000AB 01 000000AC 01 01")
    + text("lp") + hex_bytes("01")
    + hex_bytes("00 01 04 00") + text("fp") + hex_bytes("01")
    + hex_bytes("000000B1 00B2 000000B3 00B4")
    + hex_bytes("000000B5 000000B6 000000B7 000000B8 00 000000B9")
    + peer_defaults_pd
    + hex_bytes("000000C1 000000C2") + text("bt") + hex_bytes("000000C3") + text("uu") + hex_bytes("00 00")
    + text("lf") + hex_bytes("000000C4")
    + hex_bytes("000000D1 000000D2 000000D3 01 000000D4 000000D5 000000D6 000000D7 000000D8 000000D9")
    + hex_bytes("01") + text("cp") + hex_bytes("01 01 01") + text("aa") + hex_bytes("01");

} // namespace

TEST(shared_config, defaults)
{
    shared_config r;
    bytes out;
    shared_config_write(out, r);
    // The host names and URLs are taken from the record itself, so this comparison proves their
    // places but not their contents; the checks after it look at those. Both keys are empty here
    // and shrink to 00 00 00. Numbers are big-endian: 32AF is 12975 and 01BB is 443.
    std::string want =
        text("") + hex_bytes("00000000 00000000 00000000 00000000") + text("en") + text("") + hex_bytes("00 00 00")
        + hex_bytes("20021004") + text("") + hex_bytes("00 01") + text("") + hex_bytes("00 00") + text(r.home_site)
        + hex_bytes("00") + text("") + hex_bytes("0000") + text("") + text("") + hex_bytes("00")
        + hex_bytes("00000007") + text(r.lb_dns_zone) + text(r.lb_web_url) + hex_bytes("00000007")
        + text(r.srv_addr) + hex_bytes("32AF") + text(r.ssl_addr)
        + hex_bytes("01BB 00000000 0000 0003A980 0000EA60 000493E0 00 00015F90 00 00")
        + text("") + hex_bytes("00")
        + hex_bytes("00 00 00") + text("") + hex_bytes("00")
        + hex_bytes("00000000 0000 00000000 0000")
        + hex_bytes("000003E8 00000005 00000002 00000003 01 00000001")
        + hex_bytes("02 00000000 01 00 0000000D 00000000 00003A98 00003A98 000493E0 01 01 00000007")
        + text("Tarnell") + hex_bytes("00 01 00000000 00000000")
        + hex_bytes("00000008 000000FA") + text("") + hex_bytes("0000005A") + text(r.update_url)
        + hex_bytes("01 01") + text("") + hex_bytes("00000000")
        + hex_bytes("00000258 00124F80 0002BF20 00 00002710 000005DC 00000FA0 00007D00 000003E8 00000003")
        + hex_bytes("00") + text("") + hex_bytes("00 00 00") + text("") + hex_bytes("00");
    EXPECT_EQ(to_hex(out), to_hex(want));
    // The default hosts are reserved names that reach nobody.
    for (const std::string* host : {&r.home_site, &r.lb_dns_zone, &r.srv_addr, &r.ssl_addr})
        EXPECT_TRUE(host->ends_with(".example")) << *host;
    // Only the tail of each URL is compared. The $ names must arrive unexpanded in the record.
    EXPECT_TRUE(r.lb_web_url.ends_with("/myvarohost/list_tarnell.aspx?weighed=1&os=$os"));
    EXPECT_TRUE(r.update_url.ends_with("/versioncheck_tarnell.asp?os=$os&majorosver=$majorosver&minorosver=$minorosver"
                                       "&buildosver=$buildosver&platformosver=$platformosver&ver=$ver&lang=$lang&auto=$auto"));
}

TEST(shared_config, every_member_has_its_place_and_unsent_members_stay)
{
    bytes out;
    shared_config_write(out, busy_config());
    EXPECT_EQ(to_hex(out), to_hex(busy_wire));

    shared_config back;
    // These six members never travel. They get values before the read, so a reader that cleared
    // the whole record first would be caught below.
    back.stats_count = 1;
    back.stats_intvl = 2;
    back.arp_log = back.dhcp_log = true;
    back.platform = "win64";
    back.os_desc = "kept";
    parser p(out);
    shared_config_read(p, back);
    EXPECT_TRUE(p.at_end());
    bytes again;
    // Writing the record again compares all sent members at once: one the reader skipped would
    // come out with its default instead of the busy value.
    shared_config_write(again, back);
    EXPECT_EQ(to_hex(again), to_hex(busy_wire));
    EXPECT_EQ(back.stats_count, 1u);
    EXPECT_EQ(back.stats_intvl, 2u);
    EXPECT_TRUE(back.arp_log && back.dhcp_log);
    EXPECT_EQ(back.platform, "win64");
    EXPECT_EQ(back.os_desc, "kept");
}

// Written with blanks, the record holds none of its three passwords until
// they are filled in, and is then the record written at once.
TEST(shared_config, passwords_go_into_their_blanks_last)
{
    shared_config r = busy_config();
    // Long, distinct passwords keep the search below from matching other text by chance. The third
    // sits inside the nested peer record, so its blank has to be noted there too.
    r.pxy_pass = "proxy-secret";
    r.login_pass = "login-secret";
    r.peer_defaults.auth_pass = "peer-secret";
    bytes plain;
    shared_config_write(plain, r);
    secret_msg out;
    shared_config_write(out.b, r, &out.blanks);
    ASSERT_EQ(out.blanks.at.size(), 3u);
    // A blank already has the full length of its password, so filling it in moves no other byte.
    EXPECT_EQ(out.b.size(), plain.size());
    for (const char* pass : {"proxy-secret", "login-secret", "peer-secret"})
        EXPECT_EQ(out.b.find(pass), bytes::npos) << pass;
    // seal() puts the passwords in, so the search for them has to come before it.
    EXPECT_EQ(to_hex(out.seal()), to_hex(plain));
}

TEST(shared_config, malformed_records)
{
    shared_config r;
    // The client key's record must start with 0.
    bytes bad_key = busy_wire;
    // Skips the user name, the four 4-byte version numbers, the language and the folder: 2 + 16 +
    // 3 + 3 = 24 with one length byte per string. The assertion stops the test if a change ahead
    // of the key makes this offset land on a nonzero byte.
    size_t at = text("u").size() + 16 + text("de").size() + text("/d").size();
    ASSERT_EQ(bad_key[at], 0);
    bad_key[at] = 1;
    parser p(bad_key);
    EXPECT_THROW(shared_config_read(p, r), parser::err);
    // Tries the lengths 0, 5, 10 and so on, empty input included. No tail of the record may be
    // left out, so each cut has to throw; r may be partly filled afterwards and is not looked at.
    for (size_t n = 0; n < busy_wire.size(); n += 5) {
        bytes cut = busy_wire.substr(0, n);
        parser q(cut);
        EXPECT_THROW(shared_config_read(q, r), parser::err) << n;
    }
}
