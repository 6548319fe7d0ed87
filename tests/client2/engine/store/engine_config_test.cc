/*
 * Checks the settings object in memory, without files: the keys its tables hold, the defaults they
 * write, how a parse reaches the members, and how copies relate. Each table entry is bound to a
 * member of its own object; cfg_parse_text writes through the entry into the member and
 * cfg_format_text reads it back as text. The tests go in by one side and look at the other, so a
 * wrong binding shows as a wrong member or a wrong text.
 */
#include "client2/engine/store/engine_config.h"

#include "client2/shared/cfg_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// The value text that a key's entry writes, nosave keys included.
std::string value_text(const cfg_table& table, const std::string& key)
{
    // A table with this one entry makes the formatter write this key alone. The entry is a copy,
    // so clearing its flag leaves the real table as it was, while the value still comes from the
    // object behind it. An unknown key makes at() throw, so callers check for it first.
    cfg_table one;
    one[key] = table.at(key);
    one[key].flags &= ~uint32_t(CFGF_nosave);
    std::string out;
    cfg_format_text(out, one);
    // The key is padded to 20 columns and followed by a space. Conn.SrvAddr has 12 letters, so its
    // value starts at 21; Update.ForceUpdInterval has 23 and its value starts at 24.
    size_t start = std::max<size_t>(key.size(), 20) + 1;
    // Nothing beyond the key column means an empty value. Without this check the length below
    // could wrap below zero.
    if (out.size() <= start)
        return "";
    // The last character is the line's newline and is left out.
    return out.substr(start, out.size() - start - 1);
}

// One expected row: the key, its default as a save would write it, and whether the save leaves it
// out.
struct key_default {
    const char* key;
    const char* value; // nullptr: checked elsewhere
    bool nosave;
};

// A text setting that is empty is written as \e, which keeps it apart from a key with no value at
// all. For a nosave key the value is the text it would have if it were written. A new setting
// needs a row here and a new total in the test below.
const key_default defaults[] = {
    {"Arp.Completed", "1200000", true},
    {"Arp.Incomplete", "180000", true},
    {"Arp.Log", "0", false},
    {"Arp.Request", "600", true},
    {"Arp.SlideAge", "0", true},
    {"Avc.FallbackUrl", "http://169.254.169.254/metadata/v1/InstanceInfo", true},
    {"Block.LeastUsed", "0", true},
    {"Chat.KeptMiB", "64", true},
    {"Chat.Log", "0", false},
    {"Chat.Path", "\\e", true},
    {"Conn.BindAddr", "0.0.0.0", false},
    {"Conn.BindPort", "0", false},
    {"Conn.BreakIo", "0", true},
    {"Conn.DisableUpnp", "0", false},
    {"Conn.KaServer", "90000", true},
    {"Conn.LbDcNet", "198.51.100.0", true},
    {"Conn.LbDnsZone", "srv.tarnell.example", true},
    {"Conn.LbMask", "7", true},
    {"Conn.LbWebUrl", "https://api.tarnell.example/myvarohost/list_tarnell.aspx?weighed=1&os=$os", true},
    {"Conn.Mask", "7", false},
    {"Conn.ObfAdd", "6b2d9e47", true},
    {"Conn.ObfMul", "64f3e8af", true},
    {"Conn.Obfuscate", "0", true},
    {"Conn.PxyAddr", "\\e", false},
    {"Conn.PxyAuto", "0", false},
    {"Conn.PxyPass", "", false},
    {"Conn.PxyPort", "0", false},
    {"Conn.PxySave", "0", false},
    {"Conn.PxyUser", "\\e", false},
    {"Conn.SrvAddr", "ctl.tarnell.example", false},
    {"Conn.SrvPort", "12975", false},
    {"Conn.SslAddr", "tls.tarnell.example", false},
    {"Conn.SslPort", "443", false},
    {"Conn.Timeout", "300000", true},
    {"Core.AMN", nullptr, false},
    {"Core.AutoLogin", "0", false},
    {"Core.Bits", "20021004", false},
    {"Core.Language", "en", false},
    {"Core.Status", "\\e", false},
    {"Core.Username", "\\e", false},
    {"Debug.Log", "1", false},
    {"Debug.LogFile", "\\e", true},
    {"Debug.Supress", "0", true},
    {"Dhcp.Decline", "10000", true},
    {"Dhcp.Log", "0", false},
    {"Dhcp.Nak", "1500", true},
    {"Dhcp.Probe", "1000", true},
    {"Dhcp.ProbeMax", "3", true},
    {"Dhcp.RetranMax", "32000", true},
    {"Dhcp.RetranMin", "4000", true},
    {"IPv6.DontLoad", "0", true},
    {"Ipc.IoBuff", "1", true},
    {"Ipc.MaxClients", "64", true},
    {"Ipc.PipeBuff", "8", true},
    {"Ipc.TapOpenDelay", "5", true},
    {"LLMNR.AutoResponse", "0", false},
    {"Login.OnLaunch", "0", false},
    {"Login.Pass", "", false},
    {"Login.SavePass", "0", false},
    {"MDNS.AutoResponse", "1", false},
    {"Peer.AddrType", "1", false},
    {"Peer.AuthPass", nullptr, false},
    {"Peer.AuthType", "1", false},
    {"Peer.BlockMask", "00000007", false},
    {"Peer.Domain", "Tarnell", false},
    {"Peer.KaSrvLink", "300000", false},
    {"Peer.KaTcpLink", "15000", false},
    {"Peer.KaUdpLink", "15000", false},
    {"Peer.LinkLoss", "1", false},
    {"Peer.LinkRTT", "1", false},
    {"Peer.LogTraffic", "0", false},
    {"Peer.SaOptions", "13", false},
    {"Peer.VpnAddr", "0.0.0.0", false},
    {"Priv.LinkStats", "400", true},
    {"Priv.LogRotate", "4194304", true},
    {"Priv.NickAging", "10800", true},
    {"Priv.StopLimit", "20000", true},
    {"Priv.ProbeKey", "5E897D8CBF7303D674B23887248865C4F11901313B4E21BE989C23450D082769", true},
    {"Priv.RSABits", "2048", true},
    {"Priv.SuprGuid", "0", true},
    {"Priv.ValueKey", "3E8A6F0D9C2B7541A8E6D0F39B2C7E4158D3A6F0C9E2B74D1A8F6E03C5D92B7A", false},
    {"Rddp.QueueBytes", "4194304", true},
    {"Rddp.Timeout", "250", true},
    {"Rddp.Window", "8", true},
    {"Setup.AutoNick", "\\e", false},
    {"Setup.DeployEmail", "\\e", false},
    {"Setup.DeployID", "\\e", false},
    {"Sock.TcpAddr", "0.0.0.0", false},
    {"Sock.TcpPort", "0", false},
    {"Sock.UdpAddr", "0.0.0.0", false},
    {"Sock.UdpPort", "0", false},
    {"Tap.UseLegacyDriver", "0", true},
    {"TestString", "\\e", true},
    {"Tun.AutoTrust", "1", false},
    {"Tun.EncRateLimit", "90000000", true},
    {"Tun.RxRateLimit", "154000000", true},
    {"Tun.StatsCount", "300", true},
    {"Tun.StatsIntvl", "1000", true},
    {"Tun.TeRetries", "5", true},
    {"Tun.TeTimeout", "1000", true},
    {"Tun.ZombiKill", "3", true},
    {"Tun.ZombiRedo", "2", true},
    {"Tun.ZombiReselect", "1", true},
    {"Update.Auto", "1", false},
    {"Update.ForceUpdInterval", "86400", true},
    {"Update.ForceUpdRandom", "600", true},
    {"Update.Installer", "/usr/bin/dpkg -i $file", true},
    {"Update.LastUpdTime", "0000000000000000", false},
    {"Update.LockUpdInterval", "7200", true},
    {"Update.ProgramName", "Tarnell 2 Update", true},
    {"Update.Signer", "Tarnell Code Signing", true},
    {"Update.TrustFile", "t2-update-ca.pem", true},
    {"Update.Url",
     "https://api.tarnell.example/versioncheck_tarnell.asp?os=$os&majorosver=$majorosver&minorosver=$minorosver"
     "&buildosver=$buildosver&platformosver=$platformosver&ver=$ver&lang=$lang&auto=$auto",
     true},
    {"Vpn.Bridge", "\\e", false},
    {"Vpn.BridgeTo", "\\e", true},
    {"Vpn.Domain", "Tarnell, 0 [1 0 0 0] [1 0.0.0.0 0.0.0.0] [0 0 0] [] [1]", false},
    {"Vpn.Reinstall", "0", true},
    {"Vpn.TapOpenRetryNum", "10", true},
    {"Vpn.UpTimeout", "90", true},
    {"WS.HomeSite", "www.tarnell.example", true},
};

} // namespace

// Every key, its default as written, and whether a save writes it: a key
// bound to the wrong member or with the wrong flags shows here.
TEST(engine_config, fresh_object_has_every_key_with_its_default)
{
    engine_config c;
    std::set<std::string> listed;
    for (const auto& d : defaults) {
        listed.insert(d.key);
        // Stops the test at a missing key, because the at() calls below would throw.
        ASSERT_TRUE(c.main_table.count(d.key)) << d.key;
        if (d.value) {
            // Vpn.Domain can write several lines, and value_text would return them all. The object
            // holds two domains but its row expects one line, so this also shows that Null is not
            // written.
            EXPECT_EQ(value_text(c.main_table, d.key), d.value) << d.key;
        }
        EXPECT_EQ((c.main_table.at(d.key).flags & CFGF_nosave) != 0, d.nosave) << d.key;
    }
    // The other direction: a key in the table without a row above is reported by name, where the
    // size check would give only a number.
    for (const auto& [key, e] : c.main_table)
        EXPECT_TRUE(listed.count(key)) << "unexpected key " << key;
    // The 106 keys of the engine, the value key, the data-centre network,
    // the two obfuscation constants, the four package and installer
    // settings of the updater, the peer transport's two rate settings,
    // the stop's limit, the bound of the reliable datagrams' queue and the
    // bound of the chat held for the user interfaces.
    EXPECT_EQ(c.main_table.size(), 120u);

    // The row for Core.AMN gives no fixed text; what has to hold is that the number stays below
    // 32768.
    EXPECT_EQ(c.amn, c.amn % 32768);
    ASSERT_EQ(c.vpn.size(), 2u);
    EXPECT_FALSE(c.vpn.at("Null").enabled);
    EXPECT_EQ(c.vpn.at("Null").addr_type, 2);
    EXPECT_TRUE(c.vpn.at("Tarnell").enabled);
    EXPECT_FALSE(c.vpn.at("Tarnell").l2);

    // The identity table has three keys, and all three are in the main table as well, so a change
    // to one of them concerns both files.
    std::set<std::string> id_keys;
    for (const auto& [key, e] : c.id_table)
        id_keys.insert(key);
    EXPECT_EQ(id_keys, (std::set<std::string>{"Core.Username", "Login.Pass", "Login.SavePass"}));
}

// Both keys are bound to auto_login, so the order of the lines decides and not the name. The two
// texts hold the same lines in opposite order and must end in opposite values.
TEST(engine_config, later_of_two_names_for_auto_login_wins)
{
    engine_config a, b;
    cfg_parse_text("Core.AutoLogin 0\nLogin.OnLaunch 1\n", a.main_table);
    cfg_parse_text("Login.OnLaunch 1\nCore.AutoLogin 0\n", b.main_table);
    EXPECT_TRUE(a.auto_login);
    EXPECT_FALSE(b.auto_login);
}

// CFGF_nosave holds back writing only. 60000 from the text replaces the default 300000, yet the
// key is absent from the formatted output.
TEST(engine_config, nosave_key_is_applied_but_not_written)
{
    engine_config c;
    cfg_parse_text("Conn.Timeout 60000\n", c.main_table);
    EXPECT_EQ(c.conn_timeout, 60000u);
    std::string text;
    cfg_format_text(text, c.main_table);
    EXPECT_EQ(text.find("Conn.Timeout"), std::string::npos);
}

TEST(engine_config, copies_are_independent_until_assigned_back)
{
    engine_config orig;
    cfg_parse_text("Core.Status away\nVpn.Domain lan, 0 [0 1 1 1] [3 10.0.0.0 255.0.0.0] [1 2 1] [x] [0]\n",
                   orig.main_table);
    // The private key has no entry in the main table, so the text comparison below would not
    // notice if a copy lost it.
    bn_from_bytes(orig.client_priv.d, "\x05", 1);

    engine_config copy(orig);
    std::string before, copied;
    // Equal text from both tables means equal values for the keys that are written.
    cfg_format_text(before, orig.main_table);
    cfg_format_text(copied, copy.main_table);
    EXPECT_EQ(copied, before);
    EXPECT_EQ(copy.client_priv.d, orig.client_priv.d);

    // The copy's keys are its own: reading into it leaves the original.
    cfg_parse_text("Core.Status busy\nVpn.Domain lan, 0 [0 0 0 0] [1 1.2.3.4 255.255.255.0] [0 0 0] [] [1]\n",
                   copy.main_table);
    // Set directly and not through the table, so plain members are covered as well as parsed ones.
    copy.peer_defaults.ka_tcp_link = 777;
    EXPECT_EQ(orig.core_status, "away");
    EXPECT_EQ(orig.vpn.at("lan").ip4, 0x0a000000u);
    EXPECT_EQ(orig.peer_defaults.ka_tcp_link, 15000u);

    // Assignment has to bring over the values but not the bindings. Had the entries been copied as
    // they are, orig.main_table would point into copy, and a parse into orig would change copy
    // instead.
    orig = copy;
    EXPECT_EQ(orig.core_status, "busy");
    EXPECT_EQ(orig.vpn.at("lan").ip4, 0x01020304u);
    EXPECT_EQ(orig.peer_defaults.ka_tcp_link, 777u);
    // The original's tables still bind the original.
    cfg_parse_text("Core.Status idle\n", orig.main_table);
    // One parse through the original's table reaches the original, and the copy keeps "busy".
    EXPECT_EQ(orig.core_status, "idle");
    EXPECT_EQ(copy.core_status, "busy");
}
