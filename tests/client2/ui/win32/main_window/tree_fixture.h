#pragma once

// The main window with its tree, fed the engine's model messages through
// the dispatcher as the engine sends them: networks with their names,
// kinds, permissions and join requests, peers with their bits and links,
// members online or not, the engine's batch brackets and VPN domains.
// Header only; link ui_win32 and test_support.

#include "client2/shared/domain_info.h"
#include "client2/shared/ipc_types.h"
#include "client2/shared/peer_info.h"
#include "client2/shared/shared_member.h"
#include "client2/shared/shared_network.h"
#include "client2/ui/model/peer_cfg.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "support/main_window_fixture.h"

#include <QApplication>

#include <string>
#include <vector>

struct tree_fixture : main_window_fixture {
    tree_fixture()
    {
        f.sta.state = STATE_online;
        f.cfg.username = "100-000-001";
        // Labels are the nicknames.
        f.cfg.label_defaults.label_type = 2;
        f.cfg.label_defaults.compile_labels();
        main.resize(320, 600);
    }

    void dispatch(const bytes& m) { ui_ipc_dispatch(f.u, m); }
    void batch(bool open)
    {
        bytes m(1, char(IPC_batch));
        msg_put_u8(m, open ? 1 : 0);
        dispatch(m);
    }

    // A network as its set_network describes it; tests change fields
    // before sending.
    static shared_network net(const std::string& id, const std::string& name, uint32_t bits = 0x2,
                              uint32_t perm = 0x4)
    {
        shared_network n;
        n.id = id;
        n.name = name;
        n.owner = "100-000-009";
        n.bits = bits;
        n.perm = perm;
        n.capacity = 5;
        return n;
    }
    void send_network(const shared_network& n)
    {
        bytes m(1, char(IPC_set_network));
        shared_network_write(m, n);
        dispatch(m);
    }
    void send_peer(const std::string& id, const std::string& nick, uint32_t links = 0, uint32_t status_bits = 0,
                   uint32_t bits = 0, const std::string& vpn = "")
    {
        peer_info r;
        r.peer.id = id;
        r.peer.vpn_domain = vpn;
        r.peer.nickname = nick;
        r.peer.status_bits = status_bits;
        r.peer.bits = bits;
        for (uint32_t i = 0; i < links; ++i) {
            shared_link l;
            l.id = i + 1;
            l.kind = 1;
            r.links.push_back(l);
        }
        bytes m(1, char(IPC_set_peer));
        peer_info_write(m, r);
        dispatch(m);
    }
    void send_member(const std::string& net_id, const std::string& peer_id, bool online = true)
    {
        bytes m(1, char(IPC_set_member));
        msg_put_string(m, net_id);
        msg_put_string(m, peer_id);
        shared_member r;
        r.online = online ? 1 : 0;
        shared_member_write(m, r);
        dispatch(m);
    }
    void send_del(uint8_t type, const std::string& a, const std::string& b = "")
    {
        bytes m(1, char(type));
        msg_put_string(m, a);
        if (!b.empty())
            msg_put_string(m, b);
        dispatch(m);
    }
    void send_domain(const domain_info& d)
    {
        bytes m(1, char(IPC_ev_set_domain));
        domain_info_write(m, d);
        dispatch(m);
    }

    // The type bytes and fields of the last message sent, read back.
    bytes last_sent() const { return f.link.sent.empty() ? bytes() : f.link.sent.back(); }
    static bytes network_op(const std::string& id, uint8_t op)
    {
        bytes m(1, char(IPC_network_op));
        msg_put_string(m, id);
        msg_put_u8(m, op);
        msg_put_u8(m, 0);
        return m;
    }

    CxTreeCtrl& tree() { return *main.tree(); }
    win32_network* network(const std::string& id) { return f.u.find_network(id); }
    win32_peer* peer(const std::string& id) { return f.u.find_peer(id); }
    win32_member* member(const std::string& net_id, const std::string& peer_id)
    {
        return network(net_id)->members.at(peer_id).get();
    }
    tree_item item_of(tree_info* node) { return static_cast<tree_item>(node->item); }

    // The texts of the top level, or of an item's children.
    std::vector<std::string> texts(tree_item parent = nullptr)
    {
        std::vector<std::string> out;
        for (tree_item i = tree().GetChildItem(parent); i; i = tree().GetNextSiblingItem(i))
            out.push_back(tree().GetItemText(i).toStdString());
        return out;
    }
    std::vector<std::string> children(const std::string& net_id) { return texts(item_of(network(net_id))); }

    // A point in the middle of an item's row at x (negative: from the
    // right edge of the viewport).
    QPoint at(tree_item item, int x)
    {
        QRect r;
        tree().GetItemRect(item, r);
        return QPoint(x < 0 ? tree().viewport()->width() + x : x, r.top() + r.height() / 2);
    }
};
