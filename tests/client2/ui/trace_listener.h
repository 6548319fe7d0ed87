#pragma once

// A listener that writes one line per call it gets, so that tests compare
// the order of what the listeners saw.

#include "client2/ui/model/ui.h"
#include "support/ui_messages.h"

#include <string>
#include <vector>

// Turns the callbacks it gets into short text lines and appends them to `got` in call order, so a
// test can check a whole run against one expected vector. The lines hold copies of ids and names,
// so they stay readable after the network, peer or member they speak of is gone. Nothing here
// empties `got`; a test that wants to look at one phase alone has to clear it first.
struct trace_listener : ui_cb {
    std::vector<std::string> got;

    void on_ipc_init(int rc) override { got.push_back("init " + std::to_string(rc)); }
    // The flag is not recorded, so both values give the same line.
    void on_ipc_dead(bool) override { got.push_back("dead"); }
    void on_set_state(const shared_state&) override { got.push_back("state"); }
    void on_ev_set_config(const shared_config&) override { got.push_back("config"); }
    void on_set_config_result(uint8_t rc) override { got.push_back("set_config " + std::to_string(rc)); }
    // One call gives one line however many changes it carries: flags 1 and 4 give "changed 1 4",
    // an empty vector gives "changed".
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
    // A member is named by its peer's id alone, so `m->p` must be set, and the same peer in two
    // networks gives equal lines.
    void on_set_member(win32_member* m, bool created) override { got.push_back(set("member", m->p->id, created)); }
    void on_del_member(win32_member* m) override { got.push_back("del member " + m->p->id); }
    void on_ev_set_domain(ui_domain* d, bool created) override { got.push_back(set("domain", d->name, created)); }
    // Null is accepted here and gives "del domain -".
    void on_ev_del_domain(ui_domain* d) override { got.push_back("del domain " + (d ? d->name : "-")); }
    void on_remote_test(const std::string& a, const std::string& b) override { got.push_back("test " + a + b); }
    void on_attach_needed() override { got.push_back("attach"); }
    void on_online_refused() override { got.push_back("refused"); }
    void on_sm_message(const sm_record& m) override { got.push_back("sm " + std::to_string(m.kind)); }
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
