// libFuzzer target for the user interface's dispatcher fed whole engine
// messages, as the pipe delivers them once a link is ready: each message
// is a 16-bit length (big-endian) and that many bytes, whose first byte is
// taken modulo the engine's event types, so that every message reaches a
// handler and may be as long as a real one (statistics of 300 buckets,
// batches, whole peer records). ui_dispatch_fuzz covers the hello and the
// sync; this target the events.
//
// The invariants: no message crashes the model or leaves a pointer to a
// freed object (the listener touches each object it is given, and the
// `ui` is torn down after each input); after every message the model is
// consistent: each member is held by its network under its peer's id and
// listed by its peer under its network's id, and each peer's listed member
// is one its network holds; no check fails but the interface's designed
// checks of the engine's protocol (engine_protocol_checks.h).
//
// Build: as lng_fuzz (fuzz/client2/ui/lng_fuzz.cc).
// Run:   build-fuzz/fuzz/client2/ui/ui_messages_fuzz -max_total_time=300
//        (seeds: fuzz/client2/ui/corpus/ui_messages)

#include "client2/shared/ipc_types.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "client2/ui/model/ui_model_rw.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"
#include "fuzz/client2/ui/engine_protocol_checks.h"
#include "fuzz/client2/ui/ui_fuzz_doubles.h"
#include "fuzz/fuzz_check.h"

namespace {

const uint8_t event_types[] = {
    IPC_set_state,        IPC_batch,          IPC_set_network,      IPC_del_network,      IPC_set_peer,
    IPC_del_peer,         IPC_set_member,     IPC_ev_del_member,    IPC_ev_im_message,    IPC_ev_im_typing,
    IPC_sm_message,       IPC_ev_peer_stats,  IPC_ev_set_peer_cfg,  IPC_ev_set_peer_key,  IPC_ev_del_peer_key,
    IPC_ev_set_domain,    IPC_ev_del_domain,  IPC_ev_set_config,    IPC_ev_attach_needed, IPC_req_refused,
    IPC_ev_remote_test,   IPC_ev_online_refused,
};

void check_model(const ui& u)
{
    for (const auto& [nid, n] : ui_model_rw::networks(u)) {
        FUZZ_CHECK(n);
        for (const auto& [pid, m] : n->members) {
            FUZZ_CHECK(m && m->n == n.get());
            if (!m->p)
                continue;
            auto p = ui_model_rw::peers(u).find(m->p->id);
            FUZZ_CHECK(p != ui_model_rw::peers(u).end() && p->second.get() == m->p);
            auto listed = m->p->members.find(nid);
            FUZZ_CHECK(listed != m->p->members.end() && listed->second == m.get());
        }
    }
    for (const auto& [pid, p] : ui_model_rw::peers(u)) {
        FUZZ_CHECK(p);
        for (const auto& [nid, m] : p->members) {
            auto n = ui_model_rw::networks(u).find(nid);
            FUZZ_CHECK(n != ui_model_rw::networks(u).end());
            auto held = n->second->members.find(pid);
            FUZZ_CHECK(held != n->second->members.end() && held->second.get() == m);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    log_set_sink(nullptr);
    log_set_assert_hook(engine_protocol::check_failed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    win32_config cfg;
    win32_state sta;
    fuzz_link link;
    link.state = IPCS_ready;
    touching_listener l;
    {
        ui u(cfg, sta, link);
        ui_add_cb(u, &l);
        size_t at = 0;
        while (at + 2 <= size && !link.closed) {
            size_t len = size_t(data[at]) << 8 | data[at + 1];
            at += 2;
            if (len > size - at)
                len = size - at;
            bytes msg(reinterpret_cast<const char*>(data + at), len);
            at += len;
            if (!msg.empty())
                msg[0] = char(event_types[uint8_t(msg[0]) % sizeof event_types]);
            ui_ipc_dispatch(u, msg);
            check_model(u);
        }
        ui_model_rw::ipc_batching(u) = false;
        ui_model_flush_changes(u);
        check_model(u);
        ui_del_cb(u, &l);
    }
    return 0;
}
