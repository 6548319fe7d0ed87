// The identity and account requests that need no server through the
// dispatcher of an engine of the test's own: the nickname's answer, the
// proxy password in the settings file, and the deployment id's parse.

#include "client2/shared/cfg_file.h"
#include "client2/engine/conn_mgr_dummy.h"
#include "client2/engine/store/session_state.h"
#include "common/text_forms.h"
#include "../engine_fixture.h"
#include "support/hex.h"
#include "support/log_capture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

class account_requests : public engine_fixture {
protected:
    // How many ev_set_config the client got, taken; going online after a
    // deployment id adds state events, which do not count here.
    size_t config_events(ipc_peer* c)
    {
        size_t n = 0;
        for (uint8_t t : types(c))
            n += t == IPC_ev_set_config;
        return n;
    }
};

bytes deployid(const std::string& id, const std::string& email = "ops@example.com")
{
    bytes m = with_text(IPC_deployid, id);
    msg_put_string(m, email);
    return m;
}

TEST_F(account_requests, the_nickname_is_answered_at_once)
{
    ipc_peer* a = client();
    log_capture log;
    request(a, with_text(IPC_set_nickname, "alice"));
    EXPECT_EQ(take(a), std::vector<bytes>{bytes("\x13\x01", 2)});
    EXPECT_TRUE(log.contains("ses: << msg_set, nick 'alice'\n")) << log.text();
}

TEST_F(account_requests, the_proxy_password_is_kept_only_when_there_is_one)
{
    ipc_peer* a = client();
    ipc_peer* b = client();
    log_capture log;
    request(a, with_text(IPC_set_proxy_pass, "s3cret-proxy"));
    EXPECT_EQ(types(a), (std::vector<uint8_t>{IPC_ev_set_config, IPC_set_proxy_pass}));
    EXPECT_EQ(types(b), std::vector<uint8_t>{IPC_ev_set_config});
    EXPECT_EQ(cfg.pxy_pass, "s3cret-proxy");
    EXPECT_TRUE(cfg.pxy_save);
    const std::string text = temp_dir::read(file("t2-engine.cfg"));
    EXPECT_EQ(text.find("s3cret-proxy"), std::string::npos) << "stored encrypted";
    win32_config saved;
    ASSERT_TRUE(cfg_file_load(file("t2-engine.cfg"), saved.main_table));
    EXPECT_EQ(saved.pxy_pass, "s3cret-proxy");
    EXPECT_TRUE(saved.pxy_save);

    request(a, with_text(IPC_set_proxy_pass, ""));
    EXPECT_EQ(take(a).back(), bytes("\x31\x01", 2));
    EXPECT_FALSE(cfg.pxy_save);
    win32_config cleared;
    ASSERT_TRUE(cfg_file_load(file("t2-engine.cfg"), cleared.main_table));
    EXPECT_EQ(cleared.pxy_pass, "");
    EXPECT_FALSE(cleared.pxy_save);
    EXPECT_FALSE(log.contains("s3cret-proxy"));
}

// A proxy or a new login password that the settings file could not keep
// (over 239 bytes of UTF-8, here 80 CJK characters) is refused before
// anything changes or reaches the servers: the proxy's used to be answered
// ok and be gone at the next start.
TEST_F(account_requests, passwords_the_settings_file_cannot_keep_are_refused)
{
    ipc_peer* a = client();
    request(a, with_text(IPC_set_proxy_pass, "kept"));
    take(a);
    std::string cjk;
    for (int i = 0; i < 80; i++)
        cjk += "\xe5\xaf\x86";
    log_capture log;
    request(a, with_text(IPC_set_proxy_pass, cjk));
    EXPECT_EQ(take(a), std::vector<bytes>{bytes("\x31\x04", 2)});
    EXPECT_EQ(cfg.pxy_pass, "kept");
    win32_config saved;
    ASSERT_TRUE(cfg_file_load(file("t2-engine.cfg"), saved.main_table));
    EXPECT_EQ(saved.pxy_pass, "kept");

    bytes pass = with_text(IPC_set_pass, std::string(240, 'n'));
    msg_put_string(pass, "current");
    request(a, pass);
    EXPECT_EQ(take(a), std::vector<bytes>{bytes("\x23\x04\0\0\0\0", 6)});
    EXPECT_EQ(log.text().find("msg_t20_pass"), std::string::npos) << log.text();
    EXPECT_TRUE(log.contains("cfg: set_pass: the password cannot be kept")) << log.text();
}

// A save that fails (a folder stands where the settings file goes; a full
// disk fails it the same way) is not reported as done: the requester gets
// the failure code, the failure is logged once, and the engine saves again
// on its retry timer until that works.
TEST_F(account_requests, a_failed_save_is_answered_as_failed_and_tried_again)
{
    ipc_peer* a = client();
    ASSERT_EQ(mkdir(file("t2-engine.cfg").c_str(), 0700), 0);
    log_capture log;
    request(a, with_text(IPC_set_proxy_pass, "p1"));
    EXPECT_EQ(take(a).back(), bytes("\x31\x02", 2));
    request(a, with_text(IPC_set_proxy_pass, "p2"));
    EXPECT_EQ(take(a).back(), bytes("\x31\x02", 2));
    eng.on_timer(eng.save_retry);
    EXPECT_TRUE(cfg.unsaved);
    const std::string once = "cfg: settings not saved, trying again until they are\n";
    ASSERT_NE(log.text().find(once), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find(once), log.text().rfind(once));

    ASSERT_EQ(rmdir(file("t2-engine.cfg").c_str()), 0);
    eng.on_timer(eng.save_retry);
    EXPECT_FALSE(cfg.unsaved);
    EXPECT_TRUE(log.contains("cfg: settings saved after all\n"));
    win32_config saved;
    ASSERT_TRUE(cfg_file_load(file("t2-engine.cfg"), saved.main_table));
    EXPECT_EQ(saved.pxy_pass, "p2");
}

// Each row starts from the stored bytes 01 02 and sends one id text while
// offline.
TEST_F(account_requests, the_deployment_id_is_parsed_pair_by_pair)
{
    struct row {
        const char* text;
        const char* stored; // hex
        bool pending;
    };
    const row rows[] = {
        {"0A1b", "0a 1b", true},
        {"0A1", "01 02", false},   // odd length: invalid, bytes kept
        {"0G1b", "", false},       // the first pair fails: cleared, none added
        {"0a1G", "0a", false},     // the bytes before the bad pair stay
        {"", "", true},            // an empty id is valid
    };
    ipc_peer* a = client();
    ipc_peer* b = client();
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        cfg.deploy_id = hex_bytes("01 02");
        cfg.deploy_pending = !r.pending;
        cfg.deploy_email = "old@example.com";
        request(a, deployid(r.text));
        EXPECT_EQ(to_hex(cfg.deploy_id), to_hex(hex_bytes(r.stored)));
        EXPECT_EQ(cfg.deploy_pending, r.pending);
        EXPECT_EQ(cfg.deploy_email, r.pending ? "ops@example.com" : "old@example.com");
        // ev_set_config to every ready client, the requester too; no answer.
        EXPECT_EQ(config_events(a), 1u);
        EXPECT_EQ(config_events(b), 1u);
    }
}

// Offline, a valid id starts going online on behalf of the requester; only
// an id of GUID size becomes Setup.DeployID.
TEST_F(account_requests, offline_a_valid_id_goes_online_and_a_guid_becomes_the_setting_text)
{
    eng.ses().set_conn_mgr(std::make_unique<conn_mgr_dummy>(&eng.ses(), loop));
    ipc_peer* a = client();
    cfg.deploy_id_text = "kept";
    request(a, deployid("000102030405060708090A0B0C0D0E"));
    EXPECT_EQ(cfg.deploy_id.size(), 15u);
    EXPECT_EQ(cfg.deploy_id_text, "kept");
    EXPECT_EQ(st.state, STATE_connmgr);
    EXPECT_EQ(st.status_client, a->id);

    st.state = STATE_offline;
    request(a, deployid("00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(st.state, STATE_connmgr);
    std::string text;
    ASSERT_TRUE(guid_to_text(hex_bytes("00112233445566778899AABBCCDDEEFF"), text));
    EXPECT_EQ(cfg.deploy_id_text, text);
}

TEST_F(account_requests, malformed_requests_drop_the_client_and_change_nothing)
{
    const std::string keep_id = hex_bytes("01 02");
    cfg.deploy_id = keep_id;
    cfg.pxy_pass = "old";
    cfg.pxy_save = true;
    const bytes extra(1, '\0');
    const bytes rows[] = {
        deployid("0A1b") + extra,
        deployid("0A1b").substr(0, 6),
        with_text(IPC_set_proxy_pass, "new") + extra,
        with_text(IPC_set_nickname, "bob") + extra,
    };
    for (const bytes& r : rows) {
        ipc_peer* c = client();
        ipc_peer* other = client();
        ref_ptr<ipc_peer> hold(c);
        request(c, r);
        EXPECT_TRUE(c->dead()) << "type " << int(uint8_t(r[0]));
        EXPECT_TRUE(take(c).empty());
        EXPECT_TRUE(take(other).empty());
    }
    EXPECT_EQ(cfg.deploy_id, keep_id);
    EXPECT_EQ(cfg.pxy_pass, "old");
    EXPECT_TRUE(cfg.pxy_save);
    EXPECT_TRUE(seams().calls.empty());
    EXPECT_FALSE(temp_dir::exists(file("t2-engine.cfg")));
}

// With a control connection that keeps what is written: the requests that
// the servers answer.
class account_requests_online : public account_requests {
protected:
    account_requests_online()
    {
        eng.ses().set_control_io(&server);
        st.state = STATE_online;
    }
    ~account_requests_online() override { eng.ses().set_control_io(nullptr); }

    std::vector<bytes> sent()
    {
        std::vector<bytes> out;
        for (const bytes& f : server.written)
            out.push_back(f.substr(8));
        server.written.clear();
        return out;
    }

    void reply(const bytes& payload)
    {
        bytes f;
        msg_put_u32(f, static_cast<uint32_t>(payload.size() + 4));
        msg_put_u32(f, 0);
        f += payload;
        eng.ses().on_server_message(f);
    }

    // The answers among what the client got (requests' types), taken.
    std::vector<bytes> answers(ipc_peer* c)
    {
        std::vector<bytes> out;
        for (const bytes& m : take(c))
            if (!m.empty() && uint8_t(m[0]) < IPC_set_state)
                out.push_back(m);
        return out;
    }

    discard_pipe server;
};

// The new password goes out with an HMAC-SHA-1 of it keyed with the current
// one (RFC 2202 case 2 as the two passwords); the reply 1 makes it the login
// password in the identity file and tells every client.
TEST_F(account_requests_online, a_new_login_password_is_kept_when_the_servers_accept_it)
{
    const std::string now = "Jefe";
    const std::string next = "what do ya want for nothing?";
    ipc_peer* a = client();
    ipc_peer* b = client();
    log_capture log;
    bytes req = with_text(IPC_set_pass, next);
    msg_put_string(req, now);
    request(a, req);

    bytes expect = msg_of(58);
    msg_put_string(expect, next);
    msg_put_string(expect, hex_bytes("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"));
    EXPECT_EQ(sent(), std::vector<bytes>{expect});
    EXPECT_TRUE(take(a).empty());
    EXPECT_EQ(cfg.login_pass, "");

    reply(hex_bytes("3a 01"));
    EXPECT_EQ(answers(a), std::vector<bytes>{result(IPC_set_pass, 1)});
    EXPECT_EQ(config_events(b), 1u);
    EXPECT_EQ(cfg.login_pass, next);
    EXPECT_TRUE(temp_dir::exists(file("t2-engine.id")));
    EXPECT_FALSE(log.contains(next) || log.contains(now)) << log.text();

    // Refused: nothing is kept.
    bytes again = with_text(IPC_set_pass, "other");
    msg_put_string(again, next);
    request(a, again);
    reply(hex_bytes("3a 18"));
    EXPECT_EQ(answers(a), std::vector<bytes>{result(IPC_set_pass, 24)});
    EXPECT_EQ(cfg.login_pass, next);
}

TEST_F(account_requests_online, attach_is_refused_at_once_by_the_account_bits)
{
    struct row {
        uint32_t bits2;
        const char* account;
        uint8_t result;
    };
    const row rows[] = {
        {0x80, "ops@example.com", 166},  // attached already
        {0x100, "ops@example.com", 165}, // a request is pending
        {0, "", 164},                    // nothing to cancel
    };
    ipc_peer* a = client();
    for (const row& r : rows) {
        st.bits2 = r.bits2;
        request(a, with_u8(with_text(IPC_cli_attach, r.account), 1));
        EXPECT_EQ(answers(a), std::vector<bytes>{result(IPC_cli_attach, r.result)}) << r.account;
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(eng.ses().pending().waiting().empty());
}

TEST_F(account_requests_online, attach_and_cancel_wait_for_the_servers)
{
    ipc_peer* a = client();
    request(a, with_u8(with_text(IPC_cli_attach, "ops@example.com"), 9));
    bytes expect = with_text(60, "ops@example.com");
    msg_put_u8(expect, 1);
    EXPECT_EQ(sent(), std::vector<bytes>{expect});
    EXPECT_TRUE(answers(a).empty());
    reply(hex_bytes("3c 01"));
    EXPECT_EQ(answers(a), std::vector<bytes>{result(IPC_cli_attach, 1)});

    st.bits2 = 0x100;
    request(a, with_u8(with_text(IPC_cli_attach, ""), 1));
    EXPECT_EQ(sent(), std::vector<bytes>{hex_bytes("3c 00")}) << "a cancel carries no flag";
}

TEST_F(account_requests_online, online_the_deployment_id_goes_to_the_servers_at_once)
{
    ipc_peer* a = client();
    request(a, deployid("0A1b"));
    EXPECT_EQ(sent(), std::vector<bytes>{hex_bytes("3d 02 0a 1b")});
    EXPECT_FALSE(cfg.deploy_pending);
    EXPECT_EQ(config_events(a), 2u) << "pending set, then cleared";
    EXPECT_EQ(st.state, STATE_online);
}

} // namespace
