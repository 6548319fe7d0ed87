#pragma once

// The users' sessions as logind keeps them, read over its D-Bus API on the
// system bus (ListSessions, then each session's properties) rather than from
// sd-login's files under /run, so that a stand-in on a private bus can serve
// them in tests. Blocks the calling thread for the bus round trips.

#include <string>
#include <vector>

struct user_session {
    std::string id;    // logind's session id ("3", "c2")
    unsigned uid = 0;
    std::string user;  // the name logind gives the session's user
    std::string seat;  // "" for a session without a seat
    std::string type;  // "x11", "wayland", "tty", "unspecified", ...
    std::string state; // "online", "active", "closing"
    std::string cls;   // "user", "greeter", "lock-screen", "background", ...
    std::string display;
    int leader = 0; // the session's first process (its login or display manager child)
};

enum class user_sessions_result {
    ok,
    // No logind to ask: the bus is not there or nobody owns logind's name.
    no_logind,
    // logind is there and failed; `err` holds a positive errno value.
    failed,
};

// The sessions in logind's order. A session that ends while it is read is
// left out.
user_sessions_result user_sessions_list(std::vector<user_session>& out, int& err);
