#pragma once

// A listener that writes one line per call it gets, so that tests compare
// the order of what the listeners saw; and builders of the engine's model
// messages.

#include "client2/shared/domain_info.h"
#include "client2/shared/peer_info.h"
#include "client2/shared/shared_member.h"
#include "client2/shared/shared_network.h"
#include "client2/ui/ui.h"

#include <string>
#include <vector>

struct trace_listener : ui_cb {
    std::vector<std::string> got;

    void on_ipc_init(int rc) override { got.push_back("init " + std::to_string(rc)); }
    void on_ipc_dead(bool) override { got.push_back("dead"); }
    void on_set_state(const shared_state&) override { got.push_back("state"); }
    void on_ev_set_config(const shared_config&) override { got.push_back("config"); }
    void on_set_config_result(uint8_t rc) override { got.push_back("set_config " + std::to_string(rc)); }
    void on_model_changed(const std::vector<model_change>& c) override
    {
        std::string line = "changed";
        for (const model_change& m : c)
            line += " " + std::to_string(m.flags);
        got.push_back(line);
    }
    void on_set_network(win32_network* n, bool created) override { got.push_back(set("network", n->id, created)); }
    void on_del_network(win32_network* n) override { got.push_back("del network " + n->id); }
    void on_set_peer(win32_peer* p, bool created) override { got.push_back(set("peer", p->id, created)); }
    void on_del_peer(win32_peer* p) override { got.push_back("del peer " + p->id); }
    void on_set_member(win32_member* m, bool created) override { got.push_back(set("member", m->p->id, created)); }
    void on_del_member(win32_member* m) override { got.push_back("del member " + m->p->id); }
    void on_ev_set_domain(ui_domain* d, bool created) override { got.push_back(set("domain", d->name, created)); }
    void on_ev_del_domain(ui_domain* d) override { got.push_back("del domain " + (d ? d->name : "-")); }
    void on_remote_test(const std::string& a, const std::string& b) override { got.push_back("test " + a + b); }
    void on_attach_needed() override { got.push_back("attach"); }
    void on_online_refused() override { got.push_back("refused"); }
    void on_sm_dequeue(uint32_t one, const std::vector<sm_record>& l) override
    {
        got.push_back("sm_dequeue " + std::to_string(one) + " " + std::to_string(l.size()));
    }
    void on_sm_message(const sm_record& m) override { got.push_back("sm " + std::to_string(m.kind)); }
    void on_im_dequeue(uint8_t f, const std::string& t, uint8_t rc, const std::vector<im_record>& l) override
    {
        got.push_back("im_dequeue " + std::to_string(f) + " " + t + " " + std::to_string(rc) + " " +
                      std::to_string(l.size()));
    }
    void on_im_message(uint8_t f, const std::string& t, const im_record& r) override
    {
        got.push_back("im " + std::to_string(f) + " " + t + " " + r.from + " " + r.text);
    }
    void on_tray_front(const tray_msg& m) override { got.push_back("tray " + std::to_string(m.type)); }
    void on_tray_empty() override { got.push_back("tray empty"); }

    static std::string set(const char* what, const std::string& id, bool created)
    {
        return std::string(created ? "new " : "set ") + what + " " + id;
    }
};

inline bytes network_msg(const std::string& id, const std::string& vpn = "")
{
    shared_network n;
    n.id = id;
    n.name = "net " + id;
    n.vpn_domain = vpn;
    bytes m(1, char(IPC_set_network));
    shared_network_write(m, n);
    return m;
}

inline bytes peer_msg(const std::string& id, const std::vector<uint32_t>& link_ids = {})
{
    peer_info r;
    r.peer.id = id;
    r.peer.nickname = "nick " + id;
    for (uint32_t lid : link_ids) {
        shared_link l;
        l.id = lid;
        l.kind = 1;
        r.links.push_back(l);
    }
    bytes m(1, char(IPC_set_peer));
    peer_info_write(m, r);
    return m;
}

inline bytes member_msg(const std::string& net, const std::string& peer)
{
    bytes m(1, char(IPC_set_member));
    msg_put_string(m, net);
    msg_put_string(m, peer);
    shared_member r;
    r.online = 1;
    shared_member_write(m, r);
    return m;
}

inline bytes id_msg(uint8_t type, const std::string& id)
{
    bytes m(1, char(type));
    msg_put_string(m, id);
    return m;
}

inline bytes domain_msg(const std::string& name, const std::string& network)
{
    domain_info d;
    d.name = name;
    d.network = network;
    d.addr = 0x0A000001;
    d.mask = 0xFF000000;
    bytes m(1, char(IPC_ev_set_domain));
    domain_info_write(m, d);
    return m;
}
