#pragma once

// A `ui` of its own per test: settings, state and a recording link, with a
// helper to put peers and networks into the model.

#include "client2/ui/model/ui.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"

#include "support/recording_ipc_peer.h"

#include <string>

struct ui_fixture {
    win32_config cfg;
    win32_state sta;
    recording_ipc_peer link;
    ui u{cfg, sta, link};

    win32_peer* add_peer(const std::string& id, const std::string& nick = "")
    {
        auto p = std::make_unique<win32_peer>();
        p->id = id;
        p->nickname = nick;
        win32_peer* raw = p.get();
        u.adopt_peer(std::move(p));
        return raw;
    }

    win32_network* add_network(const std::string& id, bool online = true)
    {
        auto n = std::make_unique<win32_network>();
        n->id = id;
        n->online = online;
        win32_network* raw = n.get();
        u.adopt_network(std::move(n));
        return raw;
    }

    win32_member* add_member(win32_network* n, win32_peer* p, bool online = true)
    {
        auto m = std::make_unique<win32_member>();
        m->n = n;
        m->p = p;
        m->online = online;
        win32_member* raw = m.get();
        n->members[p->id] = std::move(m);
        p->members[n->id] = raw;
        return raw;
    }

    // Gives the peer `count` direct links and updates its state.
    void add_links(win32_peer* p, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            auto l = std::make_unique<peer_link>();
            l->id = uint32_t(i + 1);
            l->kind = LINK_T_direct;
            p->tunnel.links.push_back(std::move(l));
        }
        p->update_state();
    }
};
