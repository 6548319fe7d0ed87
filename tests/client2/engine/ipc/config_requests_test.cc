// set_config and the three apply steps in an engine of the test's own: who
// hears of a settings change, what is undone or kept, what the change sets
// off, and the settings that a managed account's policy forces.

#include "client2/engine/store/peer_files.h"
#include "client2/shared/cfg_file.h"
#include "client2/shared/chat_records.h"
#include "client2/shared/shared_config.h"
#include "client2/shared/shared_state.h"
#include "../engine_fixture.h"
#include "../kept_lines.h"
#include "support/hex.h"
#include "support/log_capture.h"
#include "support/netns.h"
#include "support/tmpfs_disk.h"

#include <fstream>

namespace {

class config_requests : public engine_fixture {
protected:
    bytes set_config(const shared_config& rec)
    {
        bytes m = msg_of(IPC_set_config);
        shared_config_write(m, rec);
        return m;
    }

    // The settings record the clients see now.
    shared_config record() const { return static_cast<const shared_config&>(cfg); }

    shared_config config_event_record(const bytes& event)
    {
        parser p(event);
        EXPECT_EQ(msg_get_u8(p), IPC_ev_set_config);
        shared_config r;
        shared_config_read(p, r);
        EXPECT_TRUE(p.at_end());
        return r;
    }
};

TEST_F(config_requests, a_change_that_keeps_ipv6_goes_to_the_other_clients)
{
    ipc_peer* a = client();
    ipc_peer* b = client();
    shared_config rec = record();
    rec.core_status = "away for lunch";
    rec.conn_mask = 3;
    log_capture log;
    request(a, set_config(rec));

    EXPECT_EQ(take(a), std::vector<bytes>{bytes("\x19\x01", 2)});
    std::vector<bytes> to_b = take(b);
    ASSERT_EQ(to_b.size(), 1u);
    EXPECT_EQ(config_event_record(to_b[0]).core_status, "away for lunch");
    EXPECT_EQ(cfg.core_status, "away for lunch");
    EXPECT_EQ(cfg.conn_mask, 3u);
    EXPECT_TRUE(log.contains("cfg: connection mask -> old: 7, new: 3\n")) << log.text();
    EXPECT_NE(temp_dir::read(file("t2-engine.cfg")).find("away for lunch"), std::string::npos);
}

// 0x80 without 0x20 is no IPv6 mode: the two bits stay as they were, every
// other change of the record holds, and every client learns the result.
TEST_F(config_requests, an_invalid_ipv6_mode_is_undone_and_everyone_is_told)
{
    ipc_peer* a = client();
    ipc_peer* b = client();
    cfg.core_bits = 0x20021004;
    shared_config rec = record();
    rec.core_bits = 0x20021004 | 0x80 | 0x400;
    rec.core_status = "busy";
    request(a, set_config(rec));

    EXPECT_EQ(cfg.core_bits, 0x20021004u | 0x400);
    EXPECT_EQ(cfg.core_status, "busy");
    std::vector<bytes> to_a = take(a);
    ASSERT_EQ(to_a.size(), 3u);
    EXPECT_EQ(uint8_t(to_a[0][0]), IPC_set_state);
    EXPECT_EQ(uint8_t(to_a[1][0]), IPC_ev_set_config);
    EXPECT_EQ(to_a[2], bytes("\x19\x04", 2)) << "the requester hears that IPv6 was undone";
    std::vector<bytes> to_b = take(b);
    ASSERT_EQ(to_b.size(), 2u);
    EXPECT_EQ(uint8_t(to_b[0][0]), IPC_set_state);
    EXPECT_EQ(config_event_record(to_b[1]).core_bits, 0x20021404u);

    win32_config saved;
    saved.config_dir = dir.path();
    ASSERT_TRUE(cfg_file_load(file("t2-engine.cfg"), saved.main_table));
    EXPECT_EQ(saved.core_bits, 0x20021404u);
    EXPECT_EQ(saved.core_status, "busy");
}

// A login password that a user interface sets (after a refusal, in "Enter
// Login Password") is the one the next start reads: the identity file,
// which a start reads after the settings, used to keep the old one and
// bring it back.
TEST_F(config_requests, a_new_login_password_outlasts_a_restart)
{
    cfg.login_pass = "the-old-password";
    cfg.save_pass = true;
    ASSERT_TRUE(cfg.save());
    ASSERT_TRUE(cfg.create_id());
    ipc_peer* a = client();
    shared_config rec = record();
    rec.login_pass = "the-new-password";
    request(a, set_config(rec));
    EXPECT_EQ(take(a), std::vector<bytes>{bytes("\x19\x01", 2)});

    win32_config restarted;
    restarted.config_dir = dir.path();
    ASSERT_TRUE(restarted.load());
    EXPECT_EQ(restarted.login_pass, "the-new-password");

    // Not kept: it leaves both files.
    rec.login_pass = "the-new-password";
    rec.save_pass = false;
    request(a, set_config(rec));
    take(a);
    win32_config again;
    again.config_dir = dir.path();
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.login_pass, "");
}

// A login prompt's password (its record says so with IPC_config_for_login)
// that reaches an engine which has logged in since, with another password,
// is not used: the whole record is refused with IPCR_logged_in, the
// accepted password stays in memory and in the files, and the requester
// hears the settings that stand. It replaced the accepted one, which the
// next login sent and the server refused. The same password, one before
// the servers accepted a proof, and a record without the bit are taken.
TEST_F(config_requests, a_password_typed_for_a_login_does_not_replace_the_one_logged_in_with)
{
    const struct {
        const char* what;
        uint32_t state;
        bool step_done;
        bool for_login;
        const char* typed;
        uint8_t result;
        bool proven; // the servers took the held password, in this session or before it ended
    } rows[] = {
        {"logged in, another password", 17, true, true, "Wrong-typed", IPCR_logged_in, true},
        {"the proof accepted, the UDP set-up under way", 13, false, true, "Wrong-typed", IPCR_logged_in, true},
        {"logged in, the same password", 17, true, true, "Right-held", IPCR_ok, true},
        {"logged in, a record of no login", 17, true, false, "Changed-deliberately", IPCR_ok, true},
        {"offline", 2, true, true, "Typed-offline", IPCR_ok, false},
        {"the proof waiting for its answer", 12, false, true, "Typed-meanwhile", IPCR_ok, false},
        // The connection went after a login with the held password: the
        // engine logs in again with it by itself.
        {"the connection lost after a login, waiting to connect again", 6, false, true, "Wrong-typed", IPCR_logged_in,
         true},
        {"the same, its next proof waiting for its answer", 12, false, true, "Wrong-typed", IPCR_logged_in, true},
        {"the same, a record of no login", 6, false, false, "Changed-deliberately", IPCR_ok, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        cfg.login_pass = "Right-held";
        cfg.save_pass = true;
        cfg.core_status = "before";
        ASSERT_TRUE(cfg.save());
        ASSERT_TRUE(cfg.create_id());
        st.state = r.state;
        st.step_done = r.step_done;
        if (r.proven)
            eng.ses().login().password_proven();
        else
            eng.ses().login().password_unproven();
        ipc_peer* a = client();
        ipc_peer* b = client();
        shared_config rec = record();
        rec.login_pass = r.typed;
        rec.core_status = "after";
        bytes m = set_config(rec);
        if (r.for_login)
            msg_put_u8(m, IPC_config_for_login);
        request(a, m);

        const bool taken = r.result == IPCR_ok;
        std::vector<bytes> to_a = take(a);
        ASSERT_EQ(to_a.size(), taken ? 1u : 2u);
        EXPECT_EQ(to_a.back(), (bytes{char(IPC_set_config), char(r.result)}));
        if (!taken) {
            EXPECT_EQ(config_event_record(to_a[0]).login_pass, "Right-held");
        }
        EXPECT_EQ(take(b).size(), 1u);
        const std::string kept = taken ? r.typed : "Right-held";
        EXPECT_EQ(cfg.login_pass, kept);
        EXPECT_EQ(cfg.core_status, taken ? "after" : "before");
        win32_config restarted;
        restarted.config_dir = dir.path();
        ASSERT_TRUE(restarted.load());
        EXPECT_EQ(restarted.login_pass, kept);
    }
}

// A password that the settings file keeps holds at most 239 bytes of UTF-8
// without a zero byte, all that its encrypted form takes: a longer one
// used to be answered ok and be gone at the next start. Such a record is
// refused whole (4) and the requester hears the settings that stand. A
// login password that the file does not keep (its switch off) has the same
// 239 bytes, the limit the window and the command line keep for it, but
// may be any text.
TEST_F(config_requests, a_password_the_settings_file_cannot_keep_is_refused)
{
    cfg.login_pass = "old-login";
    cfg.save_pass = true;
    cfg.pxy_pass = "old-proxy";
    cfg.pxy_save = true;
    cfg.peer_defaults.auth_pass = "old-peers";
    ASSERT_TRUE(cfg.save());
    std::string cjk;
    for (int i = 0; i < 80; i++)
        cjk += "\xe5\xaf\x86";
    const struct {
        const char* what;
        void (*set)(shared_config&, const std::string&);
        std::string pass;
        uint8_t result;
        const char* logged; // by a refusal
    } rows[] = {
        {"login, 240 bytes", [](shared_config& r, const std::string& s) { r.login_pass = s; },
         std::string(240, 'l'), 4, "Login.Pass cannot be kept in the settings file"},
        {"login, not kept, 240 bytes",
         [](shared_config& r, const std::string& s) { r.login_pass = s; r.save_pass = false; },
         std::string(240, 'l'), 4, "Login.Pass is longer than 239 bytes"},
        {"proxy, not kept, 240 bytes",
         [](shared_config& r, const std::string& s) { r.pxy_pass = s; r.pxy_save = false; },
         std::string(240, 'x'), 4, "Conn.PxyPass is longer than 239 bytes"},
        {"login, not kept, 239 bytes and a zero byte",
         [](shared_config& r, const std::string& s) { r.login_pass = s; r.save_pass = false; },
         std::string(238, 'l') + '\0', 1, nullptr},
        {"proxy, 80 CJK", [](shared_config& r, const std::string& s) { r.pxy_pass = s; }, cjk, 4,
         "Conn.PxyPass cannot be kept in the settings file"},
        {"peers, 240 bytes", [](shared_config& r, const std::string& s) { r.peer_defaults.auth_pass = s; },
         std::string(240, 'p'), 4, "Peer.AuthPass cannot be kept in the settings file"},
        {"peers, a zero byte", [](shared_config& r, const std::string& s) { r.peer_defaults.auth_pass = s; },
         std::string("a\0b", 3), 4, "Peer.AuthPass cannot be kept in the settings file"},
        {"peers, 239 bytes", [](shared_config& r, const std::string& s) { r.peer_defaults.auth_pass = s; },
         std::string(239, 'q'), 1, nullptr},
    };
    ipc_peer* a = client();
    ipc_peer* b = client();
    for (const auto& r : rows) {
        const engine_config before(cfg);
        shared_config rec = record();
        rec.core_status = r.what;
        r.set(rec, r.pass);
        log_capture log;
        request(a, set_config(rec));
        std::vector<bytes> to_a = take(a);
        ASSERT_FALSE(to_a.empty()) << r.what;
        EXPECT_EQ(to_a.back(), bytes("\x19", 1) + char(r.result)) << r.what;
        take(b);
        if (r.result == 1)
            continue;
        ASSERT_EQ(to_a.size(), 2u) << r.what;
        EXPECT_EQ(config_event_record(to_a[0]).core_status, before.core_status) << r.what;
        EXPECT_EQ(cfg.core_status, before.core_status) << r.what;
        EXPECT_EQ(cfg.login_pass, before.login_pass) << r.what;
        EXPECT_EQ(cfg.pxy_pass, before.pxy_pass) << r.what;
        EXPECT_EQ(cfg.peer_defaults.auth_pass, before.peer_defaults.auth_pass) << r.what;
        EXPECT_TRUE(log.contains(r.logged)) << log.text();
    }
    win32_config restarted;
    restarted.config_dir = dir.path();
    ASSERT_TRUE(restarted.load());
    EXPECT_EQ(restarted.peer_defaults.auth_pass, std::string(239, 'q'));
    EXPECT_EQ(restarted.pxy_pass, "old-proxy");
    EXPECT_EQ(restarted.login_pass, "");
}

// The client id is the enrolment's: a request that carries another one
// (any client of the socket can send one) leaves it in memory and in the
// identity file and its backup, while the login password of the same
// request still goes there.
TEST_F(config_requests, a_request_cannot_replace_the_enrolled_client_id)
{
    cfg.username = "111-222-333";
    cfg.login_pass = "the-old-password";
    cfg.save_pass = true;
    ASSERT_TRUE(cfg.save());
    ASSERT_TRUE(cfg.create_id());
    ipc_peer* a = client();
    shared_config rec = record();
    rec.username = "999-888-777";
    rec.login_pass = "the-new-password";
    log_capture log;
    request(a, set_config(rec));
    EXPECT_EQ(take(a), std::vector<bytes>{bytes("\x19\x01", 2)});
    EXPECT_EQ(cfg.username, "111-222-333");
    EXPECT_TRUE(log.contains("cfg: set_config may not change Core.Username, kept\n")) << log.text();

    win32_config restarted;
    restarted.config_dir = dir.path();
    ASSERT_TRUE(restarted.load());
    EXPECT_EQ(restarted.username, "111-222-333");
    EXPECT_EQ(restarted.login_pass, "the-new-password");
    for (const char* name : {"t2-engine.id", "t2-engine.id.bak", "t2-engine.cfg"}) {
        const std::string text = temp_dir::read(file(name));
        EXPECT_NE(text.find("111-222-333"), std::string::npos) << name << ": " << text;
        EXPECT_EQ(text.find("999-888-777"), std::string::npos) << name << ": " << text;
    }
}

// A new login password that cannot be written (a full disk) is answered
// as not saved and written with the settings by the retry once the disk
// takes files again: the identity file, which a start reads after the
// settings, no longer keeps the old one for the next start.
TEST_F(config_requests, a_login_password_that_could_not_be_written_is_written_by_the_retry)
{
    if (!tmpfs_disk_namespace())
        return;
    tmpfs_disk disk(dir.path());
    ASSERT_TRUE(disk.ok()) << disk.why();
    cfg.username = "111-222-333";
    cfg.login_pass = "the-old-password";
    cfg.save_pass = true;
    ASSERT_TRUE(cfg.save());
    ASSERT_TRUE(cfg.create_id());
    ipc_peer* a = client();
    shared_config rec = record();
    rec.login_pass = "the-new-password";
    ASSERT_TRUE(disk.fill());
    request(a, set_config(rec));
    EXPECT_EQ(take(a).back(), bytes("\x19\x02", 2));
    eng.on_timer(eng.save_retry);
    EXPECT_TRUE(cfg.unsaved);
    disk.free();
    eng.on_timer(eng.save_retry);
    EXPECT_FALSE(cfg.unsaved);

    win32_config restarted;
    restarted.config_dir = dir.path();
    ASSERT_TRUE(restarted.load());
    EXPECT_EQ(restarted.login_pass, "the-new-password");
    EXPECT_EQ(restarted.username, "111-222-333");
}

TEST_F(config_requests, the_engines_own_paths_urls_and_keys_are_kept)
{
    cfg.log_file = "/var/log/tarnell-2/engine.log";
    cfg.update_url = "https://updates.invalid/";
    bn_from_bytes(cfg.server_pub.n, "\xc1\x01", 2);
    const shared_config before = record();
    ipc_peer* a = client();
    shared_config rec = record();
    rec.log_file = "/etc/shadow";
    rec.chat_path = "/root";
    rec.update_url = "http://evil.invalid/";
    rec.lb_web_url = "http://evil.invalid/list";
    rec.version = {9, 9, 9, 9};
    rec.config_dir = "/tmp";
    bn_from_bytes(rec.client_pub.n, "\xc1\x02", 2);
    bn_from_bytes(rec.server_pub.n, "\xc1\x03", 2);
    rec.server_key_hash = "00";
    rec.language = "de";
    log_capture log;
    request(a, set_config(rec));

    EXPECT_EQ(take(a), std::vector<bytes>{bytes("\x19\x01", 2)});
    EXPECT_EQ(cfg.language, "de");
    EXPECT_EQ(cfg.log_file, before.log_file);
    EXPECT_EQ(cfg.chat_path, before.chat_path);
    EXPECT_EQ(cfg.update_url, before.update_url);
    EXPECT_EQ(cfg.lb_web_url, before.lb_web_url);
    EXPECT_EQ(cfg.version, before.version);
    EXPECT_EQ(cfg.config_dir, before.config_dir);
    EXPECT_TRUE(cfg.client_pub.n == before.client_pub.n);
    EXPECT_TRUE(cfg.server_pub.n == before.server_pub.n);
    EXPECT_EQ(cfg.server_key_hash, before.server_key_hash);
    for (const char* key : {"Debug.LogFile", "Chat.Path", "Update.Url", "Conn.LbWebUrl", "the program version",
                            "the configuration folder", "the client key", "the server key",
                            "the server key fingerprint"})
        EXPECT_TRUE(log.contains(std::string("cfg: set_config may not change ") + key + ", kept\n")) << key;
}

// Each row changes one thing from the settings as they were and applies it
// while the session is online: the messages to the servers (without their
// frame header), the calls into the virtual LAN and the log.
TEST_F(config_requests, applying_tells_the_servers_peers_and_log_what_changed)
{
    struct row {
        const char* name;
        void (*change)(engine_config&);
        std::vector<bytes> to_servers;
        std::vector<std::string> calls;
        std::vector<std::string> logged;
    };
    eng.set_version_tag("W10A-2.3.1.0");
    cfg.os_desc = "Linux 6.1";
    cfg.username = "111222333";
    bytes bits = hex_bytes("16 42 20 02 14 04");
    bytes own_info = hex_bytes("1d 09") + "111222333" + "B";
    bytes status = hex_bytes("16 44 04") + "away";
    const std::string debug_lines[] = {"sys: debug log enabled\n", "sys: version W10A-2.3.1.0\n",
                                       "sys: os Linux 6.1\n"};
    const row rows[] = {
        {"debug log on", [](engine_config& c) { c.debug_log = true; }, {}, {},
         {debug_lines[0], debug_lines[1], debug_lines[2]}},
        {"peer domain", [](engine_config& c) { c.peer_defaults.domain = "Lab"; }, {}, {}, {}},
        {"capability bits", [](engine_config& c) { c.core_bits |= 0x400; }, {bits, own_info}, {},
         {"ses: send_bits 20021404\n"}},
        {"status text", [](engine_config& c) { c.core_status = "away"; }, {status}, {}, {}},
        {"nothing that matters", [](engine_config& c) { c.language = "fr"; }, {}, {}, {}},
    };
    go_online();
    // A peer in "Null" while the default domain is missing; the new default
    // places it again.
    cfg.vpn["Lab"] = vpn_domain_cfg();
    eng.vpn().add_vpn_domain("Null", false);
    eng.vpn().add_vpn_domain("Lab", false);
    peer* p = known_peer("444555666");
    eng.vpn().move_vpn_peer(p);
    ASSERT_EQ(p->vpn_domain, "Null");
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        cfg.debug_log = false;
        cfg.core_bits = 0x20021004;
        const engine_config old(cfg);
        r.change(cfg);
        seams().reset();
        server_link.written.clear();
        log_capture log;
        EXPECT_EQ(eng.apply_config(old, true), 1);
        std::vector<bytes> sent;
        for (const bytes& frame : server_link.written)
            sent.push_back(frame.substr(8));
        EXPECT_EQ(sent, r.to_servers);
        EXPECT_EQ(seams().calls, r.calls);
        for (const std::string& line : r.logged)
            EXPECT_TRUE(log.contains(line)) << line << log.text();
        if (r.logged.empty()) {
            EXPECT_FALSE(log.contains(debug_lines[0]));
        }
    }
    EXPECT_EQ(p->vpn_domain, "Lab");

    const engine_config old(cfg);
    cfg.debug_log = !cfg.debug_log;
    cfg.core_bits ^= 0xa0;
    EXPECT_EQ(eng.apply_config(old, false), 1);
    EXPECT_EQ(cfg.core_bits & 0xa0, 0xa0u) << "not applied: nothing undone";
}

// The IPv6 switch of a namespace of the test's own stands for the system's
// IPv6: off, asking for IPv6 gives 7 and undoes the bits; on, the change
// holds and the state remembers that the user chose.
TEST_F(config_requests, ipv6_mode_follows_what_the_system_offers)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and the ip command";
    if (!temp_dir::exists("/proc/net/if_inet6"))
        GTEST_SKIP() << "the kernel has no IPv6";
    netns ns("ipv6cfg");
    ASSERT_TRUE(ns.ok());
    struct row {
        const char* disable_ipv6;
        uint32_t bits_before;
        uint32_t bits_asked;
        uint8_t result;
        uint32_t bits_after;
        uint8_t level;
        uint8_t ipv6_cfg;
    };
    const row rows[] = {
        {"1", 0x1000, 0x1020, 7, 0x1000, 2, 0},
        {"1", 0x1000, 0x10a0, 7, 0x1000, 2, 0},
        {"0", 0x1000, 0x1020, 1, 0x1020, 3, 2},
        {"0", 0x10a0, 0x1000, 1, 0x1000, 3, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("disable_ipv6 ") + r.disable_ipv6 + ", asked " + std::to_string(r.bits_asked));
        st.ipv6_cfg = 0;
        st.ipv6_level = 9;
        cfg.core_bits = r.bits_before;
        const engine_config old(cfg);
        cfg.core_bits = r.bits_asked;
        uint8_t result = 0;
        ns.enter([&] {
            std::ofstream("/proc/sys/net/ipv6/conf/all/disable_ipv6") << r.disable_ipv6;
            result = eng.apply_config(old, true);
        });
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(cfg.core_bits, r.bits_after);
        EXPECT_EQ(st.ipv6_level, r.level);
        EXPECT_EQ(st.ipv6_cfg, r.ipv6_cfg);
    }
    EXPECT_NE(temp_dir::read(st.file_path()).find("IPv6Cfg"), std::string::npos) << "the state was saved";
}

// Each row: the account policy bits before and after, the account bits,
// and the settings that the policy leaves.
TEST_F(config_requests, account_policy_forces_the_settings)
{
    struct settings {
        bool save_pass;
        bool chat_log;
        bool debug_log;
        uint32_t sa_options;
    };
    struct row {
        const char* name;
        uint32_t old_bits2;
        uint32_t new_bits2;
        uint32_t bits;
        settings before;
        settings after;
        bool changed;
    };
    const row rows[] = {
        {"becoming managed, compression on", 0, 0x1 | 0x20000, 0, {false, false, true, 13}, {true, false, false, 6},
         true},
        {"every policy bit", 0, 0x2 | 0x10 | 0x20 | 0x40 | 0x10000 | 0x20000, 0x80000000, {false, false, true, 13},
         {false, true, true, 5}, true},
        {"password bit without account bit 31", 0, 0x1 | 0x10, 0, {false, false, true, 13}, {true, false, false, 10},
         true},
        {"not managed: nothing forced", 0, 0x20 | 0x40, 0, {false, false, true, 13}, {false, false, true, 13}, false},
        {"managed, settings already so", 0x1, 0x1 | 0x40 | 0x10000 | 0x20000, 0, {true, false, true, 5},
         {true, false, true, 5}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        cfg.save_pass = r.before.save_pass;
        cfg.chat_log = r.before.chat_log;
        cfg.debug_log = r.before.debug_log;
        cfg.peer_defaults.sa_options = r.before.sa_options;
        st.bits = r.bits;
        st.bits2 = r.new_bits2;
        bool changed = false;
        eng.apply_account_bits(r.old_bits2, changed);
        EXPECT_EQ(cfg.save_pass, r.after.save_pass);
        EXPECT_EQ(cfg.chat_log, r.after.chat_log);
        EXPECT_EQ(cfg.debug_log, r.after.debug_log);
        EXPECT_EQ(cfg.peer_defaults.sa_options, r.after.sa_options);
        EXPECT_EQ(changed, r.changed);
    }
    bool changed = true;
    st.bits2 = 0;
    eng.apply_account_bits(0, changed);
    EXPECT_TRUE(changed) << "a change reported before stays reported";
}

// Becoming managed clears every stored peer's own overrides, once.
TEST_F(config_requests, becoming_managed_resets_the_stored_peer_settings_once)
{
    ipc_peer* a = client();
    shared_peer_cfg own;
    own.mask = PCM_ka_tcp | PCM_options;
    own.sa_mask = 0x3;
    own.ka_tcp_link = 5000;
    engine_save_peer_pc(cfg, "p1", own);
    shared_peer_cfg options_only;
    options_only.sa_mask = 0x4;
    engine_save_peer_pc(cfg, "p2", options_only);
    shared_peer_cfg none;
    engine_save_peer_pc(cfg, "p3", none);
    const std::string untouched = temp_dir::read(file("t2-cfg-p3"));

    st.bits2 = 0x1;
    bool changed = false;
    eng.apply_account_bits(0, changed);
    for (const char* id : {"p1", "p2"}) {
        shared_peer_cfg r;
        engine_load_peer_pc(cfg, id, r, false);
        EXPECT_EQ(r.mask, 0u) << id;
        EXPECT_EQ(r.sa_mask, 0u) << id;
    }
    shared_peer_cfg p1;
    engine_load_peer_pc(cfg, "p1", p1, false);
    EXPECT_EQ(p1.ka_tcp_link, 5000u) << "only the masks are reset";
    EXPECT_EQ(temp_dir::read(file("t2-cfg-p3")), untouched);
    std::vector<bytes> events = take(a);
    ASSERT_EQ(events.size(), 2u);
    bytes first = msg_of(IPC_ev_set_peer_cfg);
    msg_put_string(first, "p1");
    shared_peer_cfg_write(first, p1);
    EXPECT_EQ(events[0], first);

    // Already managed: the files are left alone.
    engine_save_peer_pc(cfg, "p1", own);
    eng.apply_account_bits(0x2, changed);
    shared_peer_cfg again;
    engine_load_peer_pc(cfg, "p1", again, false);
    EXPECT_EQ(again.mask, own.mask);
    EXPECT_TRUE(take(a).empty());
}

// Becoming managed on a full disk: a peer's file that cannot be written
// keeps its own settings, which the log says, and the clients are not told
// that they were reset (they were, before the write failed).
TEST_F(config_requests, becoming_managed_on_a_full_disk_tells_only_the_resets_that_were_written)
{
    if (!tmpfs_disk_namespace())
        return;
    tmpfs_disk disk(dir.path());
    ASSERT_TRUE(disk.ok()) << disk.why();
    ipc_peer* a = client();
    shared_peer_cfg own;
    own.mask = PCM_ka_tcp;
    own.ka_tcp_link = 5000;
    ASSERT_TRUE(engine_save_peer_pc(cfg, "p1", own));
    const bytes stored = temp_dir::read(file("t2-cfg-p1"));
    ASSERT_TRUE(disk.fill());
    take(a);
    log_capture log;
    st.bits2 = 0x1;
    bool changed = false;
    eng.apply_account_bits(0, changed);
    EXPECT_EQ(temp_dir::read(file("t2-cfg-p1")), stored);
    for (const bytes& m : take(a))
        EXPECT_NE(uint8_t(m[0]), IPC_ev_set_peer_cfg);
    EXPECT_TRUE(log.contains("cfg: peer p1 keeps its own settings against the account's policy: its file could not "
                             "be written\n"))
        << log.text();
}

TEST_F(config_requests, losing_the_attachment_tells_the_user_once)
{
    loop.run_once(0);
    sm_record expect;
    expect.kind = 7;
    expect.time = static_cast<uint32_t>(loop.now_sec());
    expect.c = 4;
    bool changed = false;

    st.bits2 = 0;
    eng.apply_account_bits(0x80, changed);
    EXPECT_EQ(kept_system(eng.ipc()), std::vector<sm_record>{expect}) << "no client: kept for later";

    // The interface gets the kept one and the new one, each numbered.
    ipc_peer* a = client();
    eng.apply_account_bits(0x80, changed);
    std::vector<bytes> events;
    for (uint64_t n = 1; n <= 2; n++) {
        bytes event = msg_of(IPC_sm_message);
        msg_put_u64(event, eng.ipc().outbox().run_id());
        msg_put_u64(event, n);
        sm_record_write(event, expect);
        events.push_back(event);
    }
    EXPECT_EQ(take(a), events);
    EXPECT_EQ(kept_system(eng.ipc()).size(), 2u) << "until a receipt";

    eng.apply_account_bits(0, changed);
    EXPECT_TRUE(take(a).empty());
    EXPECT_FALSE(changed);
}

TEST_F(config_requests, a_finished_attachment_keeps_or_drops_the_account_address)
{
    bool changed = false;
    st.email = "user@example.invalid";
    st.account_flag = false;
    st.bits2 = 0x80;
    eng.apply_account_bits(0x100, changed);
    EXPECT_EQ(st.email, "user@example.invalid");
    EXPECT_TRUE(st.account_flag);

    st.bits2 = 0;
    eng.apply_account_bits(0x100, changed);
    EXPECT_EQ(st.email, "");
}

} // namespace
