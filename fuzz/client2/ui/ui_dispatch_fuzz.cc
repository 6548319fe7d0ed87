// libFuzzer target for the engine's messages as the user interface applies
// them: the input is a state byte and a run of messages (a length byte,
// then that many bytes), dispatched in order to a `ui` whose link starts
// in the state that the first byte picks and then in those that the
// dispatcher sets. No
// message may crash the model or leave a pointer to a freed object: the
// `ui` is torn down after each input, and every listener call touches the
// object it is given.
//
// Build: as lng_fuzz (fuzz/client2/ui/lng_fuzz.cc).
// Run:   build-fuzz/fuzz/client2/ui/ui_dispatch_fuzz -max_total_time=300

#include "client2/ui/ui.h"
#include "client2/ui/ui_ipc_dispatch.h"
#include "client2/ui/win32_config.h"
#include "client2/ui/win32_state.h"
#include "common/log.h"

namespace {

class fuzz_link final : public ipc_peer {
public:
    void on_io_ready() override {}
    void on_io_read(bytes&) override {}
    void on_io_close() override {}
    void on_io_error(const char*, int32_t) override {}
    void attach(io_pipe*) override {}
    void detach() override {}
    void send(const bytes&) override {}
    // A closed link takes no more messages, as the real one stops
    // dispatching what is queued behind.
    void close() override { closed = true; }
    bool closed = false;
};

// Reads every object it is told about, so that a freed one is a finding.
struct touching_listener : ui_cb {
    size_t n = 0;
    void on_model_changed(const std::vector<model_change>& c) override
    {
        for (const model_change& m : c) {
            if (m.member)
                n += m.member->online + (m.member->p ? m.member->p->id.size() : 0);
            if (m.peer)
                n += m.peer->id.size() + m.peer->members.size() + (m.peer->tunnel.best ? m.peer->tunnel.best->id : 0);
            if (m.network)
                n += m.network->id.size() + m.network->members.size();
        }
    }
    void on_set_network(win32_network* x, bool) override { n += x->id.size() + (x->domain ? 1 : 0); }
    void on_del_network(win32_network* x) override { n += x->id.size(); }
    void on_set_peer(win32_peer* x, bool) override
    {
        n += x->id.size() + (x->domain ? x->domain->name.size() : 0) + (x->tunnel.best ? x->tunnel.best->id : 0);
    }
    void on_del_peer(win32_peer* x) override { n += x->id.size(); }
    void on_set_member(win32_member* x, bool) override { n += x->p->id.size() + x->n->id.size(); }
    void on_del_member(win32_member* x) override { n += (x->p ? x->p->id.size() : 0) + (x->n ? x->n->id.size() : 0); }
    void on_ev_set_domain(ui_domain* d, bool) override { n += d->name.size(); }
    void on_ev_del_domain(ui_domain* d) override { n += d ? d->name.size() : 0; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    log_set_sink(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    win32_config cfg;
    win32_state sta;
    if (size == 0)
        return 0;
    fuzz_link link;
    // The first byte picks the state: the hello out, the sync out, ready.
    link.state = IPCS_hello + data[0] % 3;
    touching_listener l;
    {
        ui u(cfg, sta, link);
        ui_add_cb(u, &l);
        size_t at = 1;
        while (at < size && !link.closed) {
            size_t len = data[at++];
            if (len > size - at)
                len = size - at;
            bytes msg(reinterpret_cast<const char*>(data + at), len);
            at += len;
            ui_ipc_dispatch(u, msg);
        }
        // Whatever the batch left undelivered is delivered once more.
        u.ipc_batching = false;
        ui_model_flush_changes(u);
        ui_del_cb(u, &l);
    }
    return 0;
}
