#pragma once

// The interface trusts its engine to keep to the protocol, and checks it
// against its model as designed: an event for a network, peer, member or
// link it was never told of, a batch closed that was not open, a message
// of type 0, a failed result where the engine only sends success. Each is
// logged as an assertion and dropped, and the interface's tests expect
// exactly that. The targets that feed the interface arbitrary engine
// messages (ui_dispatch_fuzz, ui_messages_fuzz) reach those checks by
// design, so their hook lets these go on; every other check, the model's
// own consistency among them, ends the run as in any target.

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
    {"client2/ui/model/ui_model_events.cc", "it != ui_model_rw::networks(u).end() && \"nt != networks.end()\""},
    {"client2/ui/model/ui_model_events.cc", "nt != ui_model_rw::networks(u).end() && \"nt != networks.end()\""},
    {"client2/ui/model/ui_model_events.cc", "it != ui_model_rw::peers(u).end() && \"pt != peers.end()\""},
    {"client2/ui/model/ui_model_events.cc", "pt != ui_model_rw::peers(u).end() && \"pt != peers.end()\""},
    {"client2/ui/model/ui_model_events.cc", "m && \"mt != n->members.end()\""},
    {"client2/ui/model/ui_stats.cc", "pt != peers.end()"},
    {"client2/ui/model/ui_stats.cc", "index < tun.links.size()"},
    {"client2/ui/model/ui_requests.cc", "rc == IPCR_ok"},
    {"client2/ui/model/ui_requests.cc", "pt != ui_model_rw::peers(u).end()"},
    {"client2/ui/chat/ui_chat.cc", "rc == IPCR_ok"},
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
