#pragma once

// The interface trusts its engine to keep to the protocol, and checks it
// against its model as designed: an event for a network, peer, member or
// link it was never told of, a batch closed that was not open, a message
// of type 0, a domain event for a network whose record names another
// domain, a failed result where the engine only sends success. Each is
// logged as an assertion and dropped, and the interface's tests expect
// exactly that. The targets that feed the interface arbitrary engine
// messages (ui_dispatch_fuzz, ui_messages_fuzz) reach those checks by
// design, so their hook lets these go on; every other check, the model's
// own consistency among them, ends the run as in any target.
//
// An entry names one check: its expression, as ASSERT spells it, is
// written at one place only, so a check that shares a condition with
// another carries a tag of its own (`&& "... in <message>"`). A check
// added with an expression already listed, or one changed so that no
// entry names it, would be let go or stop the targets unseen:
// tests/client2/ui/engine_protocol_checks_test.cc holds the list to the
// sources.

#include "common/log.h"
#include "fuzz/fuzz_assert.h"

#include <cstring>

namespace engine_protocol {

struct check {
    const char* file; // the end of the file's path
    const char* expression;
};

inline constexpr check checks[] = {
    {"client2/ui/link/ui_ipc_dispatch.cc", "!\"synch_pend\""},
    {"client2/ui/model/ui_model_events.cc", "!\"ipc_batching != (op == 1)\""},
    {"client2/ui/model/ui_model_events.cc",
     "it != ui_model_rw::networks(u).end() && \"nt != networks.end() in del_network\""},
    {"client2/ui/model/ui_model_events.cc", "it != ui_model_rw::peers(u).end() && \"pt != peers.end() in del_peer\""},
    {"client2/ui/model/ui_model_events.cc",
     "nt != ui_model_rw::networks(u).end() && \"nt != networks.end() in set_member\""},
    {"client2/ui/model/ui_model_events.cc", "pt != ui_model_rw::peers(u).end() && \"pt != peers.end() in set_member\""},
    {"client2/ui/model/ui_model_events.cc",
     "nt != ui_model_rw::networks(u).end() && \"nt != networks.end() in ev_del_member\""},
    {"client2/ui/model/ui_model_events.cc", "m && \"mt != n->members.end() in ev_del_member\""},
    {"client2/ui/model/ui_model_events.cc",
     "nt->second->vpn_domain == d->name && \"n->vpn == name in ev_set_domain\""},
    {"client2/ui/model/ui_model_events.cc", "nt->second->vpn_domain == name && \"n->vpn == name in ev_del_domain\""},
    {"client2/ui/model/ui_stats.cc", "pt != peers.end() && \"in ev_peer_stats\""},
    {"client2/ui/model/ui_stats.cc", "index < tun.links.size() && \"in ev_peer_stats\""},
    {"client2/ui/model/ui_requests.cc", "rc == IPCR_ok && \"in fn_get_peer_cfg\""},
    {"client2/ui/model/ui_requests.cc", "pt != ui_model_rw::peers(u).end() && \"in fn_get_peer_cfg\""},
    {"client2/ui/model/ui_requests.cc",
     "(rc == IPCR_ok || rc == IPCR_error || rc == IPCR_not_found) && \"in fn_set_peer_key or fn_del_peer_key\""},
    {"client2/ui/model/ui_requests.cc", "rc == IPCR_ok && \"in fn_enum_peer_keys\""},
};

inline bool ends_with(const char* text, const char* end)
{
    const size_t n = strlen(text), m = strlen(end);
    return n >= m && strcmp(text + n - m, end) == 0;
}

inline void check_failed(const char* expression, const char* file, int line)
{
    for (const check& c : checks)
        if (strcmp(expression, c.expression) == 0 && ends_with(file, c.file))
            return;
    fuzz_assert_failed(expression, file, line);
}

} // namespace engine_protocol
