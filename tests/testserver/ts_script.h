#pragma once

// The test control server's scenario: what it answers to which message. A
// rule fires on a message type (and, when given, fields that start with
// given bytes) and sends its replies, then optionally redirects the client
// to the server's redirect port or ends the connection. The first rule that
// fits a message fires; a rule may be limited to a number of uses, so a
// script can answer the first attempt one way and the next another.
//
// Text form, one rule a line ('#' starts a comment), hex without spaces:
//
//   on 24 reply 1801          answer msg_disc with [24][1]
//   on 5 reply 0501           answer msg_sync with [5][1]
//   on 24 redirect once       the first msg_disc is sent to the redirect port
//   on 10 match 01 reply 0a01 close
//   on 59 reply 3b0000002a times 2

#include "common/msg.h"

#include <cstdint>
#include <string>
#include <vector>

struct ts_rule {
    uint8_t type = 0;
    bytes match;                // the fields after the type byte start with these
    std::vector<bytes> replies; // payloads (type byte and fields), sent in order
    bool redirect = false;      // then [14][4][address][port] of the redirect listener
    bool close = false;         // then the connection ends
    int times = -1;             // uses left; -1 without end
    // Nothing is sent: the message waits until the test calls
    // test_control_server::answer_kept, and the server's own login answers
    // it then, as a server that is slow to answer (the other fields are
    // not used).
    bool keep = false;
};

class ts_script {
public:
    // Appended after the rules there are: earlier rules win.
    void add(const ts_rule& r) { rules.push_back(r); }
    // Put before every other rule.
    void add_first(const ts_rule& r) { rules.insert(rules.begin(), r); }

    // The rule that a message fires, its use counted; null when none fits.
    const ts_rule* take(uint8_t type, const bytes& fields);

    // Adds the rules of a text; false with the bad line's number and text in
    // `error`, and nothing added.
    bool load(const std::string& text, std::string& error);

    // No rules, and the server's own login (ts_login.h) answers what no
    // rule does.
    static ts_script login();
    // The login, and the network and account requests that wait for
    // the servers answered with success: msg_create, msg_modify, msg_join,
    // msg_netop (going online), msg_t20_pass, msg_t21_cli_attach and the
    // ownership transfer.
    static ts_script requests();

    std::vector<ts_rule> rules;
    // The server's login answers the messages that no rule answered; a
    // script without it answers only by its rules.
    bool login_replies = false;
};

// A rule that answers `type` with one payload, as often as it comes.
ts_rule ts_reply(uint8_t type, const bytes& reply);
