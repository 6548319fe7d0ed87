// The login and the synchronisation against the test control server on
// loopback: each failure's error code, stage and detail; the signature
// method both ways; a held server text that earns one more try; what the
// synchronisation request carries and what its reply applies; the servers'
// information about this client and about a peer.

#include "client2/engine/session/session_fixture.h"

#include "client2/engine/store/engine_config.h"
#include "client2/shared/cfg_file.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/server_msg_types.h"
#include "client2/shared/shared_config.h"
#include "client2/engine/transport/peer_transport.h"
#include "clisrv/pkt_protect.h"
#include "platform/socket.h"
#include "support/hex.h"
#include "client2/engine/transport/scripted_gateway.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* account_id = "111-222-333";
constexpr const char* account_pass = "s3cret-pass";

bytes text_of(const bytes& s)
{
    bytes out;
    msg_put_string(out, s);
    return out;
}

bytes reply_of(uint8_t type, const bytes& fields) { return bytes(1, char(type)) + fields; }

bool ended(session_env& env)
{
    return turn_until([&] { return env.st.state == STATE_nonet; });
}

// A client key pair, made once.
const std::pair<rsa_pubkey, rsa_privkey>& client_key()
{
    static const auto key = [] {
        std::pair<rsa_pubkey, rsa_privkey> k;
        rsa_generate_key(1024, k.first, k.second);
        return k;
    }();
    return key;
}

void use_rsa_account(session_env& env)
{
    env.use_account(account_id, "");
    env.server.login.accounts.find(account_id)->client_pub = client_key().first;
    env.cfg.client_pub = client_key().first;
    env.cfg.client_priv = client_key().second;
}

// Every failure of the login ends the session with its code, its stage and
// its detail; none of them is retried.
TEST(login, each_failure_gives_its_code_stage_and_detail)
{
    struct row {
        const char* what;
        std::function<void(session_env&)> setup;
        uint32_t error;
        uint32_t stage;
        uint32_t detail;
        uint32_t server_code; // 0: not checked
    };
    auto reply = [](uint8_t type, const bytes& fields) {
        return [=](session_env& env) { env.server.script.add_first(ts_reply(type, reply_of(type, fields))); };
    };
    auto with_account = [](const std::function<void(session_env&)>& then) {
        return [=](session_env& env) {
            env.use_account(account_id, account_pass);
            then(env);
        };
    };
    const row rows[] = {
        {"hello reply with a trailing byte", reply(msg_helo, hex_bytes("01 00 00 ff")), 6, 3, 0, 0},
        {"hello refused", reply(msg_helo, hex_bytes("03")), 4, 17, 3, 3},
        {"enrolment refused", reply(msg_enrl, hex_bytes("07")), 4, 18, 7, 7},
        {"enrolment reply cut short", reply(msg_enrl, hex_bytes("01 03 313233")), 6, 3, 0, 0},
        {"password proof of 31 bytes",
            with_account(reply(msg_auth, hex_bytes("01") + text_of(bytes(31, 'x')) + hex_bytes("00000001"))), 5, 6, 1,
            0},
        {"password proof of 32 wrong bytes",
            with_account(reply(msg_auth, hex_bytes("01") + text_of(bytes(32, 'x')) + hex_bytes("00000001"))), 5, 6, 1,
            0},
        {"authentication refused",
            [](session_env& env) {
                env.use_account(account_id, account_pass);
                env.server.login.accounts.find(account_id)->pass = "another";
            },
            8, 6, 0, 5},
        {"server signature refused",
            [&](session_env& env) {
                use_rsa_account(env);
                env.server.script.add_first(ts_reply(msg_auth,
                    reply_of(msg_auth, hex_bytes("01") + text_of(bytes(128, 'x')) + hex_bytes("00000001"))));
            },
            5, 6, 3, 0},
        {"no client key to sign with",
            [](session_env& env) {
                env.use_account(account_id, "");
                env.cfg.client_priv = rsa_privkey();
            },
            11, 1, 0, 0},
        {"discovery refused", reply(msg_disc, hex_bytes("02")), 10, 15, 2, 0},
        {"UDP port taken",
            [](session_env& env) {
                static int taken = -1;
                uint32_t ip = 0;
                uint16_t port = 0;
                if (taken < 0 && (sk_udp_create(taken) || sk_bind(taken, ip4_loopback, 0)))
                    ADD_FAILURE() << "no socket to take a port with";
                sk_getsockname(taken, ip, port);
                env.cfg.udp_port = port;
            },
            9, 14, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        session_env env;
        r.setup(env);
        ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
        ASSERT_TRUE(ended(env)) << env.logs.text();
        EXPECT_EQ(env.st.error, r.error);
        EXPECT_EQ(env.st.error_source, r.stage);
        EXPECT_EQ(env.st.source_detail, r.detail);
        EXPECT_FALSE(env.st.retryable);
        if (r.server_code) {
            EXPECT_EQ(env.st.server_code, r.server_code);
        }
        EXPECT_TRUE(env.logs.contains("ses: error " + std::to_string(r.error) + ", retryable no\n"));
    }
}

uint16_t free_udp_port()
{
    int fd = -1;
    uint32_t ip = 0;
    uint16_t port = 0;
    sk_udp_create(fd);
    sk_bind(fd, ip4_loopback, 0);
    sk_getsockname(fd, ip, port);
    sk_close(fd);
    return port;
}

// The session's UDP socket is bound to the control connection's address
// and Sock.UdpPort and reported in msg_disc; a later login takes the same
// socket while links still hold it.
TEST(login, the_session_socket_is_reported_and_reused_while_held)
{
    session_env env;
    env.use_account(account_id, account_pass);
    env.cfg.udp_port = free_udp_port();
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();
    ref_ptr<udp_sock> held(env.eng.tun().current_udp_socket());
    ASSERT_TRUE(held);
    EXPECT_EQ(held->ip(), ip4_loopback);
    EXPECT_EQ(held->port(), env.cfg.udp_port);
    EXPECT_EQ(env.eng.tun().find_udp_socket(ip4_loopback, env.cfg.udp_port), held.get());
    bytes disc = env.server.of_type(msg_disc)[0].payload;
    bytes where;
    msg_put_u32(where, ip4_loopback);
    msg_put_u16(where, env.cfg.udp_port);
    EXPECT_EQ(disc.substr(1, 6), where);
    EXPECT_EQ(pkt_get_u32(disc.data() + 13), 1u) << "Sock.UdpPort is set";
    EXPECT_TRUE(env.logs.contains("ses: bound new udp sock " + std::to_string(held->fd()) + " to 127.0.0.1:" +
        std::to_string(env.cfg.udp_port) + "\n"));

    env.eng.ses().go_offline({.keep_tunnels = true, .keep_domains = true});
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();
    EXPECT_EQ(env.eng.tun().current_udp_socket(), held.get());
    EXPECT_TRUE(env.logs.contains("ses: found suitable udp socket " + std::to_string(held->fd()) +
        " for 127.0.0.1:" + std::to_string(env.cfg.udp_port) + "\n"));
}

// With a gateway that answers, the session port is mapped before msg_disc,
// which then carries the mapping flag without the failure flag; going
// offline deletes the mapping.
TEST(login, the_session_port_is_mapped_on_the_gateway_and_removed_offline)
{
    scripted::gateway gw;
    gw.run();
    session_env env;
    env.use_account(account_id, account_pass);
    env.cfg.disable_upnp = false;
    env.eng.tun().upnp().set_ssdp_target(ip4_loopback, gw.udp_port);
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();
    uint16_t port = env.eng.tun().current_udp_socket()->port();
    bytes disc = env.server.of_type(msg_disc)[0].payload;
    EXPECT_EQ(pkt_get_u32(disc.data() + 13) & 6u, 2u);
    std::string mapping = "<NewExternalPort>" + std::to_string(port) + "</NewExternalPort><NewProtocol>UDP";
    EXPECT_EQ(gw.count(mapping + "</NewProtocol><NewInternalClient>127.0.0.1<"), 1u);

    env.eng.ses().go_offline({});
    ASSERT_TRUE(turn_until(session_loop(), [&] { return !env.eng.tun().upnp().upnp_opened(); }));
    EXPECT_EQ(gw.count(mapping + "</NewProtocol></m:DeletePortMapping>"), 1u);
}

// A gateway whose description never ends: after its deadline the context
// resets and closes the connection, and msg_disc says the mapping failed.
TEST(login, an_endless_gateway_description_gives_up_and_disc_says_so)
{
    scripted::gateway gw;
    gw.endless = true;
    gw.run();
    session_env env;
    env.use_account(account_id, account_pass);
    env.cfg.disable_upnp = false;
    env.eng.tun().upnp().set_ssdp_target(ip4_loopback, gw.udp_port);
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(turn_until([&] { return !env.server.of_type(msg_disc).empty(); }, 15000)) << env.logs.text();
    EXPECT_EQ(gw.count("GET /desc.xml"), 1u);
    bytes disc = env.server.of_type(msg_disc)[0].payload;
    EXPECT_EQ(pkt_get_u32(disc.data() + 13) & 6u, 6u);
    EXPECT_TRUE(env.online());
}

// The installer's first-start marker makes the enrolment name the adapter
// first: a failed try waits 2 s before the next; the marker changes only
// when the default domain could be restarted on the named adapter.
TEST(login, the_first_start_names_the_adapter_before_enrolling)
{
    session_env env;
    env.cfg.amn = 3782934;
    env.rec.calls.tapdev_named = {false, true};
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();
    EXPECT_EQ(env.rec.calls.named("ensure_tapdev_name").size(), 2u);
    std::string log = env.logs.text();
    size_t first = log.find("amn: res: [0], try: [1]\n");
    size_t second = log.find("amn: res: [1], try: [2]\n");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_LT(second, log.find("ses: << msg_enrl ..\n"));
    EXPECT_EQ(env.cfg.amn, 3782934u) << "no domain named Tarnell";
}

// The identity of an enrolment counts only once the server proved it made
// it: a reply with a bad signature changes nothing that is kept.
TEST(login, an_enrolment_with_a_bad_signature_changes_no_identity)
{
    session_env env;
    env.cfg.username = "";
    env.cfg.login_pass = "before";
    env.cfg.save_pass = false;
    env.server.script.add_first(ts_reply(msg_enrl,
        reply_of(msg_enrl, hex_bytes("01") + text_of("999-999-999") + text_of(bytes(128, 's')) +
                               hex_bytes("00000001") + text_of("their-pass"))));
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(ended(env)) << env.logs.text();
    EXPECT_EQ(env.st.error, 5u);
    EXPECT_EQ(env.st.error_source, 18u);
    EXPECT_EQ(env.cfg.login_pass, "before");
    EXPECT_FALSE(env.cfg.save_pass);
    EXPECT_EQ(env.cfg.username, "");
    EXPECT_TRUE(env.st.create_acc);
    EXPECT_FALSE(temp_dir::exists(env.dir.path() + "/t2-engine.id"));
}

// An enrolment whose identity file cannot be written (a folder stands in
// its place; a full disk fails the write the same way) gives an account
// that a stop would lose: the state says so to the clients, its file still
// asks for an enrolment, so that a start after such a stop does not log in
// with no client id, and the retry timer writes the account once the
// folder takes it, which the clients learn. It was taken as saved.
TEST(login, an_enrolment_the_identity_file_cannot_take_is_said_until_written)
{
    session_env env;
    auto last_status = [&] { return last_state_status(env.events.written); };
    auto stored_create_acc = [&] {
        win32_state stored(env.cfg);
        stored.create_acc = false;
        stored.load();
        return stored.create_acc;
    };
    const std::string id_file = env.dir.path() + "/t2-engine.id";
    ASSERT_EQ(mkdir(id_file.c_str(), 0700), 0);
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();
    const std::string account = env.cfg.username;
    ASSERT_FALSE(account.empty());
    EXPECT_FALSE(env.st.create_acc) << "this run logs in with it";
    EXPECT_EQ(env.st.status & STATUS_account_unsaved, STATUS_account_unsaved);
    EXPECT_EQ(last_status() & STATUS_account_unsaved, STATUS_account_unsaved);
    EXPECT_TRUE(stored_create_acc());

    ASSERT_EQ(rmdir(id_file.c_str()), 0);
    env.eng.on_timer(env.eng.save_retry);
    EXPECT_EQ(env.st.status & STATUS_account_unsaved, 0);
    EXPECT_EQ(last_status() & STATUS_account_unsaved, 0);
    EXPECT_FALSE(stored_create_acc());
    win32_config restarted;
    restarted.config_dir = env.dir.path();
    ASSERT_TRUE(restarted.load());
    EXPECT_EQ(restarted.username, account);
    EXPECT_EQ(restarted.login_pass, env.cfg.login_pass);
}

TEST(login, the_signature_method_proves_both_sides)
{
    session_env env;
    use_rsa_account(env);
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();
    EXPECT_TRUE(env.logs.contains("ses: << msg_auth.rsa ..\n"));
    EXPECT_EQ(env.server.of_type(msg_auth)[0].payload[1 + 1 + 11], char(1)) << "method 1";
    std::vector<uint32_t> walk = env.state_walk();
    EXPECT_NE(std::find(walk.begin(), walk.end(), STATE_auth), walk.end());
}

// A server text that arrives after the password proof went out earns the
// refused proof one more try; the try clears it, so a second refusal ends
// the session.
TEST(login, a_server_text_earns_one_more_try)
{
    session_env env;
    env.use_account(account_id, account_pass);
    ts_rule refuse = ts_reply(msg_auth, bytes("\x21\x04" "word", 6));
    refuse.replies.push_back(bytes("\x02\x05", 2));
    refuse.times = 1;
    env.server.script.add_first(refuse);
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();
    EXPECT_EQ(env.server.of_type(msg_auth).size(), 2u);
    EXPECT_TRUE(env.eng.ses().login().secret().empty());

    // Refused again without a new text: the end.
    session_env twice;
    twice.use_account(account_id, account_pass);
    twice.server.script.add_first(ts_reply(msg_auth, bytes("\x02\x05", 2)));
    twice.server.script.add_first(refuse);
    ASSERT_TRUE(twice.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(ended(twice)) << twice.logs.text();
    EXPECT_EQ(twice.server.of_type(msg_auth).size(), 2u);
    EXPECT_EQ(twice.st.error, 8u);
}

// A login password that the server refused, on an account that has one,
// is dropped when it is not kept ("Remember login password" off): it would
// go out again with every later login. The clients get the settings
// without it. A kept one stays, as the settings file keeps it; a login put
// off as busy (248) refused nothing.
TEST(login, a_refused_login_password_is_dropped_unless_it_is_kept)
{
    const struct {
        const char* what;
        bool kept;
        uint32_t bits;
        uint8_t rc; // the server's answer to the proof
        bool dropped;
    } rows[] = {
        {"not kept", false, 0x80000000, 5, true},
        {"kept", true, 0x80000000, 5, false},
        {"not kept, put off as busy", false, 0x80000000, 248, false},
        {"not kept, the account has no login password", false, 0, 5, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        session_env env;
        env.use_account(account_id, account_pass);
        env.cfg.save_pass = r.kept;
        env.st.bits = r.bits;
        env.server.script.add_first(ts_reply(msg_auth, bytes{char(msg_auth), char(r.rc)}));
        ASSERT_TRUE(env.eng.ses().connmgr_go_online(false));
        ASSERT_TRUE(turn_until([&] { return env.logs.contains("ses: error 8,"); })) << env.logs.text();
        EXPECT_EQ(r.dropped ? "" : account_pass, env.cfg.login_pass);
        size_t settings = 0;
        for (const bytes& m : env.events.written) {
            if (m.empty() || uint8_t(m[0]) != IPC_ev_set_config)
                continue;
            parser p(m);
            p.take(1);
            shared_config sent;
            shared_config_read(p, sent);
            EXPECT_EQ("", sent.login_pass);
            settings++;
        }
        EXPECT_EQ(r.dropped ? 1u : 0u, settings);
    }
}

// The server holds its answer to a proof made with one password while a
// client hands over another (the command line's prompt after an earlier
// refusal), then refuses the first. The refusal dropped whatever password
// the engine held, so the new one, never sent, was lost and the user told
// that it was refused. Now only the refused one would go: the new one goes
// out with a second proof on the same connection, and is dropped in turn
// only when the server refuses that proof.
TEST(login, a_refusal_drops_only_the_password_its_proof_was_made_with)
{
    const struct {
        const char* what;
        const char* account_pass; // the server's
        const char* after;        // the engine's login password after the refusal
        bool online;
    } rows[] = {
        {"the new one is right", "new-pass", "new-pass", true},
        {"the new one is refused too", "other-pass", "", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        session_env env;
        env.use_account(account_id, r.account_pass);
        env.cfg.login_pass = "old-pass";
        env.cfg.save_pass = false;
        env.st.bits = 0x80000000;
        ts_rule hold; // the first proof is not answered until the test says
        hold.type = msg_auth;
        hold.times = 1;
        env.server.script.add_first(hold);
        ASSERT_TRUE(env.eng.ses().connmgr_go_online(false));
        ASSERT_TRUE(turn_until([&] { return env.server.of_type(msg_auth).size() == 1; })) << env.logs.text();

        env.cfg.login_pass = "new-pass";
        env.server.send_all(bytes{char(msg_auth), 5});
        ASSERT_TRUE(turn_until([&] { return env.st.state == STATE_online || env.st.state == STATE_nonet; }))
            << env.logs.text();
        EXPECT_EQ(r.online ? STATE_online : STATE_nonet, env.st.state) << env.logs.text();
        EXPECT_EQ(2u, env.server.of_type(msg_auth).size());
        EXPECT_EQ(1u, env.server.of_type(msg_helo).size());
        EXPECT_EQ(r.after, env.cfg.login_pass);
        EXPECT_TRUE(env.logs.contains("ses: the login password changed while its login waited for the answer"));
    }
}

// The server is slow with its answer to a proof made with the right
// password, and a client hands over another meanwhile (a second prompt of
// the command line, asked at the same moment as the first). The engine
// checked the server's proof against the password it held by then: "Server
// authentication failed" on a login that the server had accepted, and it
// stayed offline. The answer is checked with the password its proof was
// made with, which the server has just proven to be the account's, so it
// stays the engine's; one that a client emptied stays empty.
TEST(login, an_accepted_answer_is_checked_with_the_password_its_proof_was_made_with)
{
    const struct {
        const char* what;
        const char* handed_over;
        bool kept; // "Remember login password"
        const char* after;
    } rows[] = {
        {"another password", "typed-wrong", false, account_pass},
        {"another password, kept", "typed-wrong", true, account_pass},
        {"the same password", account_pass, false, account_pass},
        {"no password", "", false, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        session_env env;
        env.use_account(account_id, account_pass);
        env.cfg.login_pass = account_pass;
        env.cfg.save_pass = r.kept;
        env.st.bits = 0x80000000;
        ts_rule slow; // the proof is answered when the test says
        slow.type = msg_auth;
        slow.times = 1;
        slow.keep = true;
        env.server.script.add_first(slow);
        ASSERT_TRUE(env.eng.ses().connmgr_go_online(false));
        ASSERT_TRUE(turn_until([&] { return env.server.of_type(msg_auth).size() == 1; })) << env.logs.text();

        env.cfg.login_pass = r.handed_over;
        env.server.answer_kept();
        ASSERT_TRUE(turn_until([&] { return env.st.state == STATE_online || env.st.state == STATE_nonet; }))
            << env.logs.text();
        EXPECT_EQ(STATE_online, env.st.state) << env.logs.text();
        EXPECT_EQ(1u, env.server.of_type(msg_auth).size());
        EXPECT_EQ(r.after, env.cfg.login_pass);
        if (r.kept) {
            win32_config saved;
            saved.config_dir = env.dir.path();
            ASSERT_TRUE(saved.load());
            EXPECT_EQ(r.after, saved.login_pass);
        }
    }
}

// With no login password for an account that has one (not kept, or dropped
// after a refusal), a login request answers as the engine's start does: it
// stays offline with its step done, which the clients word as "login
// password needed", and sends the servers nothing. A client's login (the
// window's self-diagnosis sends one) sent them a proof of an empty password.
// One cleared while the connection is made ends the session before any
// proof goes out.
TEST(login, no_proof_goes_out_without_the_login_password_the_account_needs)
{
    {
        SCOPED_TRACE("after a drop");
        session_env env;
        env.use_account(account_id, account_pass);
        env.cfg.login_pass = "refused-pass";
        env.cfg.save_pass = false;
        env.st.bits = 0x80000000;
        ASSERT_TRUE(env.eng.ses().connmgr_go_online(false));
        ASSERT_TRUE(ended(env)) << env.logs.text();
        ASSERT_EQ("", env.cfg.login_pass);
        const size_t published = env.states().size();

        EXPECT_FALSE(env.eng.ses().connmgr_go_online(false));
        EXPECT_EQ(STATE_offline, env.st.state);
        const auto answer = env.states();
        ASSERT_EQ(published + 1, answer.size());
        EXPECT_EQ(std::make_pair(uint32_t(STATE_offline), true), answer.back());
        EXPECT_TRUE(env.logs.contains("ses: the login password is not kept, the login waits for the user's\n"));
        EXPECT_FALSE(env.eng.ses().connection_timers_armed());
        EXPECT_EQ(1u, env.server.of_type(msg_helo).size());
        EXPECT_EQ(1u, env.server.of_type(msg_auth).size());
    }
    {
        SCOPED_TRACE("cleared while connecting");
        session_env env;
        env.use_account(account_id, account_pass);
        env.cfg.save_pass = false;
        env.st.bits = 0x80000000;
        ASSERT_TRUE(env.eng.ses().connmgr_go_online(false));
        env.cfg.login_pass.clear();
        ASSERT_TRUE(turn_until([&] { return env.logs.contains("] closed by the client\n"); })) << env.logs.text();
        EXPECT_EQ(STATE_offline, env.st.state);
        EXPECT_EQ(1u, env.server.of_type(msg_helo).size());
        EXPECT_EQ(0u, env.server.of_type(msg_auth).size());
        EXPECT_TRUE(env.logs.contains("ses: the login password is not kept, the login waits for the user's\n"));
    }
}

TEST(login, replies_in_the_wrong_state_are_dropped_and_the_session_goes_on)
{
    session_env env;
    env.use_account(account_id, account_pass);
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online());
    env.server.send_all(bytes("\x02\x01", 2));
    env.server.send_all(hex_bytes("05 01 00000000 00000000 00000000 00 00000000 07000000 0000000000000000"));
    ASSERT_TRUE(turn_until([&] { return env.logs.contains("ses: >> message 5, wrong state\n"); }));
    EXPECT_TRUE(env.logs.contains("ses: >> message 2, wrong state\n"));
    EXPECT_EQ(env.st.state, STATE_online);
}

// The request marks the networks stale and lists the direct links of the
// peers that keep them; the reply removes the per-peer files of peers that
// are gone and takes the account's policy: a managed account forces its
// settings, which are saved and sent to the ready clients.
TEST(sync, the_request_reports_links_and_the_reply_applies_the_account)
{
    session_env env;
    env.use_account(account_id, account_pass);
    env.server.login.accounts.find(account_id)->bits2 = 0x01 | 0x20; // managed, chat logs on
    env.cfg.chat_log = false;

    auto keeper = env.eng.tun().make_peer("444-444-444");
    keeper->bits = 0x40;
    auto direct = env.eng.tun().make_link(keeper->tun);
    direct->kind = LINK_T_direct;
    direct->tcp = true;
    keeper->tun.links.push_back(direct);
    env.eng.ros().adopt_peer(keeper);
    temp_dir::write(env.dir.path() + "/t2-cfg-444-444-444", "x");
    temp_dir::write(env.dir.path() + "/t2-cfg-555-555-555", "x");
    temp_dir::write(env.dir.path() + "/t2-cfg-", "x");

    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();

    bytes sync = env.server.of_type(msg_sync)[0].payload;
    bytes expected("\x05", 1);
    msg_put_u32(expected, env.cfg.core_bits);
    expected += hex_bytes("01") + text_of("444-444-444") + hex_bytes("00000001") + hex_bytes("01 00 00000000 00 00000000");
    EXPECT_EQ(sync, expected) << "one TCP link; the fixed server with both lists' progress";

    EXPECT_TRUE(temp_dir::exists(env.dir.path() + "/t2-cfg-444-444-444"));
    EXPECT_FALSE(temp_dir::exists(env.dir.path() + "/t2-cfg-555-555-555"));
    EXPECT_FALSE(temp_dir::exists(env.dir.path() + "/t2-cfg-"));

    EXPECT_EQ(env.st.bits2, 0x21u);
    EXPECT_TRUE(env.cfg.chat_log);
    win32_config saved;
    ASSERT_TRUE(cfg_file_load(env.dir.path() + "/t2-engine.cfg", saved.main_table));
    EXPECT_TRUE(saved.chat_log);
    size_t configs = 0;
    for (const bytes& m : env.events.written)
        configs += !m.empty() && uint8_t(m[0]) == IPC_ev_set_config;
    EXPECT_GE(configs, 1u);

    env.eng.ros().clear_peers();
}

TEST(sync, the_first_actions_of_the_session_follow_the_reply)
{
    session_env env;
    env.use_account(account_id, account_pass);
    env.cfg.auto_nick = "$HOST";
    env.cfg.core_status = "away";
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();
    ASSERT_TRUE(turn_until([&] { return !env.server.of_type(msg_t21_set_guid).empty(); }));
    ASSERT_TRUE(turn_until([&] { return env.st.nickname == env.eng.ctx().host.computer_name(); }))
        << env.logs.text();

    std::vector<bytes> sets;
    for (const ts_received& m : env.server.of_type(msg_set))
        sets.push_back(m.payload);
    bytes status = bytes("\x16" "D", 2) + text_of("away");
    bytes nick = bytes("\x16" "A", 2) + text_of(env.eng.ctx().host.computer_name());
    EXPECT_EQ(sets, (std::vector<bytes>{status, nick}));
    EXPECT_TRUE(env.cfg.auto_nick.empty());
    EXPECT_EQ(env.server.of_type(msg_t2_info)[0].payload, bytes("\x1d", 1) + text_of(account_id) + "A");

    // The identity: no GUID stored yet, so the name goes with an empty one;
    // the server's GUID is stored for this client.
    bytes guid = env.server.of_type(msg_t21_set_guid)[0].payload;
    EXPECT_EQ(guid, bytes("\x3f", 1) + text_of(env.eng.ctx().host.computer_name()) + text_of(""));
    ASSERT_TRUE(turn_until([&] { return !env.st.host_sent.empty(); }));
    std::string stored_id, stored_guid;
    ASSERT_TRUE(env.eng.ctx().host.computer_guid_load(stored_id, stored_guid));
    EXPECT_EQ(stored_id, account_id);
    EXPECT_EQ(stored_guid.size(), 36u);
}

// Information about this client and about a peer; an item that the
// servers never send about this client ends the session.
// The server's information about this client gives the virtual address
// and the account's IPv6 bit, which make the own addresses.
TEST(t2_info, the_servers_address_and_bits_make_the_own_addresses)
{
    session_env env;
    env.use_account(account_id, account_pass);
    env.server.login.accounts.find(account_id)->bits = 0x20;
    const uint32_t vip = env.server.login.accounts.find(account_id)->vip4;
    ASSERT_EQ(vip >> 24, 10u);
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();
    env.eng.ses().login().request_t2_info(account_id);
    ASSERT_TRUE(turn_until([&] { return env.eng.vpn().vpn_info().own_ip4() != 0; })) << env.logs.text();
    EXPECT_EQ(env.st.vip4_addr, vip);
    EXPECT_EQ(env.eng.vpn().vpn_info().own_mask(), 0xff000000u);
    EXPECT_EQ(env.eng.vpn().vpn_info().own_prefix(), 96);
    EXPECT_EQ(env.st.vip6_addr[15], uint8_t(vip));
}

TEST(t2_info, about_this_client_and_about_a_peer)
{
    session_env env;
    env.use_account(account_id, account_pass);
    ASSERT_TRUE(env.eng.ses().connmgr_go_online(true));
    ASSERT_TRUE(env.online()) << env.logs.text();
    auto p = env.eng.tun().make_peer("777-777-777");
    env.eng.ros().adopt_peer(p);
    env.eng.vpn().add_vpn_domain(vpn_null_domain, false);
    env.rec.calls.reset();

    env.server.send_all(bytes("\x1d", 1) + text_of(account_id) +
        hex_bytes("01 41 03 626f62 43 000000ff 92 0a000005 93 03 612e62 94 0000000000000042 45 00000080"));
    env.server.send_all(bytes("\x1d", 1) + text_of("777-777-777") +
        hex_bytes("01 41 03 616e6e 42 20000000 44 02 6869 92 0a000007 95 00000003"));
    ASSERT_TRUE(turn_until([&] { return env.logs.contains("ses:   last proto [3]\n"); })) << env.logs.text();
    EXPECT_EQ(env.st.nickname, "bob");
    EXPECT_EQ(env.st.bits_mask, 0xffu);
    EXPECT_EQ(env.st.vip4_addr, 0x0a000005u);
    EXPECT_EQ(env.st.vip4_mask, 0xff000000u);
    EXPECT_EQ(env.st.email, "a.b");
    EXPECT_EQ(env.st.account_user_id, 0x42u);
    EXPECT_EQ(env.st.bits2, 0x80u);
    EXPECT_EQ(p->nickname, "ann");
    EXPECT_EQ(p->bits, 0x20000000u);
    EXPECT_EQ(p->status, "hi");
    EXPECT_EQ(p->assigned_ip4, 0x0a000007u);
    EXPECT_EQ(p->last_proto, 3u);
    EXPECT_NE(temp_dir::read(env.dir.path() + "/t2-sta-777-777-777").find("ann"), std::string::npos);
    EXPECT_EQ(p->vpn_domain, vpn_null_domain) << "placed";
    EXPECT_EQ(p->vip4_addr, 0x0a000007u);
    EXPECT_EQ(env.eng.vpn().vpn_info().own_ip4(), 0x0a000005u) << "the new address is applied";

    // Result 0: nothing, not even a log line.
    env.server.send_all(bytes("\x1d", 1) + text_of("777-777-777") + hex_bytes("00 41 01 78"));
    // A status item about this client.
    env.server.send_all(bytes("\x1d", 1) + text_of(account_id) + hex_bytes("01 44 01 78"));
    ASSERT_TRUE(ended(env)) << env.logs.text();
    EXPECT_EQ(p->nickname, "ann");
    EXPECT_TRUE(env.logs.contains("ses: >> malformed message, 29\n"));
    EXPECT_EQ(env.st.error, 6u);
    env.eng.ros().clear_peers();
}

} // namespace
