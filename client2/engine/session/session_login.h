#pragma once

// The login and the synchronisation: hello and key agreement, enrolment or
// authentication, the login's UDP set-up and port mapping, discovery, the
// synchronisation with its deployment and computer identity, the secret
// the servers give for the next authentication, and the information the
// servers keep about this client (nickname, account bits). The session
// owns it and hands it the connection once it is made. Loop thread only.

#include "client2/engine/transport/upnp.h"
#include "client2/shared/secret_string.h"
#include "client2/shared/suite_ctx.h"
#include "common/msg.h"

#include <cstdint>
#include <memory>
#include <string>

class engine_config;
class engine_state;
struct engine_ctx;

class session_login : public upnp_term_cb {
public:
    explicit session_login(engine_ctx& ctx);
    // The secret is wiped.
    ~session_login() override;
    session_login(const session_login&) = delete;
    session_login& operator=(const session_login&) = delete;

    // ---- The login (session_login.cc, session_udp.cc) -----------------------

    // The control connection is made: the login starts.
    void on_control_connected();
    // The account has a login password (the servers say so with bit 31 of
    // its bits) and the engine does not have it: it was not kept. A login
    // of the engine's own would only be refused; the user enters it first.
    // A new installation, which enrols, needs none.
    bool login_password_missing() const;
    // The servers accepted this session's proof (or its enrolment): the
    // login password held is the one they took, until the session ends.
    bool logged_in() const;
    // The servers took the login password held (a proof made with it, an
    // enrolment, a change of it): it stays the one they know through a
    // lost connection and the logins that follow it, until they refuse it,
    // the user logs out or a settings record replaces it. A prompt's
    // password that waited is not put in its place meanwhile either.
    bool held_password_proven() const { return pass_proven_; }
    void password_proven() { pass_proven_ = true; }
    void password_unproven() { pass_proven_ = false; }
    void send_msg_auth();
    void send_msg_disc();
    void on_msg_helo(parser& p);
    void on_msg_auth(parser& p);
    void on_msg_enrl(parser& p);
    void on_msg_disc(parser& p);
    void on_msg_secret(parser& p);
    // The control connection ended: the answer to a proof on it never
    // comes, and the password it was made with is wiped.
    void on_connection_closed() { forget_proof(); }
    // The port mapping of the login is open (a termination is under way
    // while it is).
    bool upnp_open() const { return upnp_active; }

    // ---- The synchronisation (session_sync.cc) ------------------------------

    void send_msg_sync();
    void on_msg_sync(parser& p);
    void on_msg_t21_cli_deploy(parser& p);
    void on_msg_t21_set_guid(parser& p);
    void on_msg_t21_set_hostname(parser& p);
    // After the account bits (st.bits) changed from the servers: the
    // domains that take this client's server-given address are set up again.
    void setup_own_address_domains();
    // msg_t21_set_guid, or msg_t21_set_hostname when the stored GUID is
    // this client's and the name changed.
    void send_computer_identity();
    // The synchronisation went out on this run of the session; setting it
    // puts the session before or after it (tests of what waits for it).
    bool sync_was_sent() const { return sync_sent; }
    void set_sync_sent(bool sent) { sync_sent = sent; }
    // The computer's name went out with an identity message whose answer
    // has not come.
    bool identity_pending() const { return !pending_host.empty(); }

    // ---- The information the servers keep about a client
    // (session_client_info.cc) --------------------------------------------------

    // The nickname update, which then asks for this client's own
    // information; the request for a client's information; and its reply
    // (message 29): about this client here, about a peer handed to the
    // roster.
    void send_nickname(const std::string& nickname);
    void request_t2_info(const std::string& id);
    void on_msg_t2_info(parser& p);

    // ---- The key agreement ----------------------------------------------------

    // Null before a login begins.
    const suite_ctx* key_agreement() const { return suite.get(); }
    // The session's datagrams read it as it changes.
    const std::unique_ptr<suite_ctx>& key_agreement_slot() const { return suite; }
    // A TLS or proxy connection made its agreement while it was set up.
    void set_key_agreement(std::unique_ptr<suite_ctx> s) { suite = std::move(s); }
    // The secret the servers gave on this run (memory only).
    const std::string& secret() const { return server_secret; }

private:
    void send_msg_helo();
    void send_msg_enrl();
    void setup_udp();
    bool auth_uses_rsa() const;
    // The login password was changed (a client's settings record) after the
    // password proof that the server answers now went out: that answer is
    // not about the password held now.
    bool login_pass_changed_since_proof() const;
    // The server accepted the password proof, which a password handed over
    // since does not outlast: the proven one is the engine's again.
    void keep_proven_password();
    // The proof in flight and its password, wiped.
    void forget_proof();
    // The server refused the login with code `rc`.
    void drop_refused_password(uint8_t rc);
    void name_adapter_first_time();
    void delete_stale();
    void clear_deployment();
    bool open_udp_sock(uint32_t addr, uint16_t port);
    // Opens the port mapping and asks for the session port; false when the
    // mapping cannot start.
    bool start_upnp();
    void on_upnp_done(int result) override;
    void on_msg_t2_info_self(parser& p);

    engine_ctx& ctx;
    engine_config& cfg;
    engine_state& st;
    std::unique_ptr<suite_ctx> suite; // the session's key agreement
    bool sync_sent = false;           // the synchronisation went out on this run
    std::string server_secret;        // memory only; wiped when replaced
    // The method of the proof in flight, 0 when none is, and the login
    // password that a password proof was made with: its answer is checked
    // with that one and is about that one, whatever a client handed over
    // since (which waits in the settings for that answer). The session's
    // own copy, wiped once the answer is read or the connection ends.
    uint8_t proof_method = 0;
    secret_string proof_pass;
    bool pass_proven_ = false;
    std::string pending_host;         // the computer name sent with the last identity message
    std::string pending_guid;         // the stored GUID text when that message went out
    bool upnp_active = false;
    uint8_t upnp_result = 0;
};
