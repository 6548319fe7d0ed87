#pragma once

// The test control server's side of the login and of the messages that
// follow it, for the messages that no scripted rule answered: the hello in
// the responder role (the client's nonce and public value against the
// server's own, the same suite and derivation as the engine), on a native
// connection the message protection over the framing from then on, the
// client's proof (password or signature) and the server's proof back,
// enrolment of new accounts signed with the server key, the discovery and
// synchronisation replies, the client's information (29), deployment (61)
// and the computer identity (63, 64). Messages 22, 32, 55 and 78 are taken
// without an answer.
//
// A refused hello, proof or enrolment is answered with a result code; the
// engine then ends the session. One session per connection, forgotten with
// the connection.

#include "testserver/ts_accounts.h"

#include "client2/shared/suite_v4.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class ts_conn;
struct ts_received;

// Result codes of the server's refusals.
inline constexpr uint8_t ts_rc_ok = 1;
inline constexpr uint8_t ts_rc_bad_hello = 2;
inline constexpr uint8_t ts_rc_refused = 5;

class ts_login {
public:
    // Without a key (null) one is made at the first enrolment or signature.
    explicit ts_login(std::shared_ptr<const ts_server_key> key) : key_(std::move(key)) {}

    // Answers one message; false when it is not one of the login's.
    bool handle(ts_conn& conn, const ts_received& msg);
    void forget(uint32_t conn_id) { sessions_.erase(conn_id); }
    // The client id that connection `conn_id` logged in as; empty before.
    std::string account_of(uint32_t conn_id) const
    {
        auto it = sessions_.find(conn_id);
        return it == sessions_.end() ? std::string() : it->second.account;
    }

    // The session keys of connection `conn_id`; null before its hello.
    suite_v4_ctx* suite_of(uint32_t conn_id)
    {
        auto it = sessions_.find(conn_id);
        return it == sessions_.end() ? nullptr : it->second.suite.get();
    }

    const ts_server_key& key();
    // The information reply (29) about account `a` as client `asker` gets
    // it: its nickname, bits and virtual address.
    static bytes info_of(const ts_account& a, const std::string& asker);
    ts_accounts accounts;

private:
    struct session {
        std::unique_ptr<suite_v4_ctx> suite;
        std::string account; // once the proof or the enrolment passed
    };

    void on_helo(ts_conn& conn, session& s, parser& p);
    void on_auth(ts_conn& conn, session& s, parser& p);
    void on_enrl(ts_conn& conn, session& s);
    void on_sync(ts_conn& conn, session& s);
    void on_info(ts_conn& conn, const session& s, parser& p);
    void on_set(session& s, parser& p);

    std::shared_ptr<const ts_server_key> key_;
    std::map<uint32_t, session> sessions_;
};
