// The link and the listener that the user interface's dispatcher targets
// (ui_dispatch_fuzz, ui_messages_fuzz) hand their `ui`.
#pragma once

#include "client2/ui/model/ui.h"
#include "client2/ui/settings/win32_state.h"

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
