// The identity and account requests that need no server through the
// dispatcher of an engine of the test's own: the nickname's answer, the
// proxy password in the settings file, and the deployment id's parse.

#include "client2/shared/cfg_file.h"
#include "common/text_forms.h"
#include "engine_fixture.h"
#include "support/hex.h"
#include "support/log_capture.h"

namespace {

// Connects clients to an engine, sends one raw message at a time, and checks the bytes queued for
// the requester, the events other clients got and the fields of cfg. with_text builds a message
// from a type and one string, and deployid appends the email behind the id. The tests share cfg
// and the recorded seams with the engine, so a test that expects a field to stay gives it a known
// value first. Where settings are saved, the file is loaded back too.
class account_requests : public engine_fixture {};

bytes with_text(uint8_t type, const std::string& text)
{
    bytes m = msg_of(type);
    msg_put_string(m, text);
    return m;
}

bytes deployid(const std::string& id, const std::string& email = "ops@example.com")
{
    bytes m = with_text(IPC_deployid, id);
    msg_put_string(m, email);
    return m;
}

TEST_F(account_requests, the_nickname_is_answered_at_once)
{
    ipc_peer* a = client();
    request(a, with_text(IPC_set_nickname, "alice"));
    // The whole queue is compared, so an extra event beside the two-byte answer would fail here.
    EXPECT_EQ(take(a), std::vector<bytes>{bytes("\x13\x01", 2)});
    EXPECT_EQ(seams().calls, std::vector<std::string>{"send_nickname"});
}

TEST_F(account_requests, the_proxy_password_is_kept_only_when_there_is_one)
{
    ipc_peer* a = client();
    ipc_peer* b = client();
    // Capturing starts before the first request, so the check at the end covers both setting and
    // clearing the password.
    log_capture log;
    request(a, with_text(IPC_set_proxy_pass, "s3cret-proxy"));
    EXPECT_EQ(types(a), (std::vector<uint8_t>{IPC_ev_set_config, IPC_set_proxy_pass}));
    EXPECT_EQ(types(b), std::vector<uint8_t>{IPC_ev_set_config});
    EXPECT_EQ(cfg.pxy_pass, "s3cret-proxy");
    EXPECT_TRUE(cfg.pxy_save);
    const std::string text = temp_dir::read(file("t2-engine.cfg"));
    EXPECT_EQ(text.find("s3cret-proxy"), std::string::npos) << "stored encrypted";
    // A fresh config shows what the file itself holds: the loader gives back the password that the
    // raw text lacks.
    win32_config saved;
    ASSERT_TRUE(cfg_file_load(file("t2-engine.cfg"), saved.main_table));
    EXPECT_EQ(saved.pxy_pass, "s3cret-proxy");
    EXPECT_TRUE(saved.pxy_save);

    // An empty password counts as none: the save flag drops and the file is rewritten without the
    // old one.
    request(a, with_text(IPC_set_proxy_pass, ""));
    EXPECT_EQ(take(a).back(), bytes("\x31\x01", 2));
    EXPECT_FALSE(cfg.pxy_save);
    win32_config cleared;
    ASSERT_TRUE(cfg_file_load(file("t2-engine.cfg"), cleared.main_table));
    EXPECT_EQ(cleared.pxy_pass, "");
    EXPECT_FALSE(cleared.pxy_save);
    EXPECT_FALSE(log.contains("s3cret-proxy"));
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
        // The flag starts as the opposite of what the row expects, so a request that left it alone
        // fails. For 0A1 it starts true and must end false.
        cfg.deploy_pending = !r.pending;
        cfg.deploy_email = "old@example.com";
        request(a, deployid(r.text));
        EXPECT_EQ(to_hex(cfg.deploy_id), to_hex(hex_bytes(r.stored)));
        EXPECT_EQ(cfg.deploy_pending, r.pending);
        // The email follows only a valid id: 0G1b clears the bytes yet keeps the old address,
        // while the empty id takes the new one.
        EXPECT_EQ(cfg.deploy_email, r.pending ? "ops@example.com" : "old@example.com");
        // ev_set_config to every ready client, the requester too; no answer.
        EXPECT_EQ(types(a), std::vector<uint8_t>{IPC_ev_set_config});
        EXPECT_EQ(types(b), std::vector<uint8_t>{IPC_ev_set_config});
    }
}

TEST_F(account_requests, a_guid_sized_id_becomes_the_setting_text)
{
    ipc_peer* a = client();
    cfg.deploy_id_text = "kept";
    // 30 hex digits make 15 bytes, one short of a GUID: the bytes are stored, the text stays.
    request(a, deployid("000102030405060708090A0B0C0D0E"));
    EXPECT_EQ(cfg.deploy_id.size(), 15u);
    EXPECT_EQ(cfg.deploy_id_text, "kept");
    request(a, deployid("00112233445566778899AABBCCDDEEFF"));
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
    // Three rows carry one byte past their last string; the other is cut off at 6 bytes, before
    // its strings end.
    const bytes rows[] = {
        deployid("0A1b") + extra,
        deployid("0A1b").substr(0, 6),
        with_text(IPC_set_proxy_pass, "new") + extra,
        with_text(IPC_set_nickname, "bob") + extra,
    };
    for (const bytes& r : rows) {
        ipc_peer* c = client();
        ipc_peer* other = client();
        // Holds a reference across the drop, so that the peer can still be examined below.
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

} // namespace
