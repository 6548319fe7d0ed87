#pragma once

// The peer window's tests: a `ui` on the recording link with a peer that is
// a member of an online network (its settings, state and options records
// made as the model makes them), the recording way back to the main
// window, and the engine's statistics and option answers written with the
// shared writers and applied through the dispatcher. Also the step that
// chooses a command in the next popup menu that opens, as a user would.

#include "client2/shared/ipc_types.h"
#include "client2/shared/peer_stats.h"
#include "client2/shared/shared_peer_cfg.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/model/peer_cfg.h"
#include "client2/ui/peer_window/peer_rows.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/peer_window/dialog_peer.h"
#include "client2/ui/win32/app/ui_app.h"
#include "support/recording_main_dialogs.h"
#include "support/ui_fixture.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

struct peer_window_fixture : ::testing::Test {
    ui_fixture f;
    recording_main_window_ops main;
    win32_network* net = nullptr;
    std::vector<QPointer<CDialogPeer>> windows;

    peer_window_fixture()
    {
        ui_palette_init();
        lng_parse("");
        net = f.add_network("N1");
    }
    ~peer_window_fixture() override
    {
        for (QPointer<CDialogPeer>& w : windows)
            delete w.data();
    }

    // A peer with a tunnel up over `links` direct links, negotiated
    // options (encryption and compression on) and authentication done.
    win32_peer* make_peer(const std::string& id, size_t links = 1)
    {
        win32_peer* p = f.add_peer(id, "bob");
        f.add_member(net, p);
        auto& c = f.cfg.peer_cfgs[id];
        c = std::make_unique<win32_peer_cfg>();
        p->cfg = c.get();
        auto& s = f.sta.peer_stas[id];
        s = std::make_unique<win32_peer_sta>();
        p->sta = s.get();
        p->pc = ui_peer_pc_get(f.u, id, true);
        f.add_links(p, links);
        p->bits = PB_options;
        p->tunnel.key_type = 4;
        p->tunnel.words[0] = 0x5;
        return p;
    }

    // A shown window for the peer, freed by the fixture unless it went.
    CDialogPeer* open(const std::string& id)
    {
        auto* w = new CDialogPeer(f.u, main, id, false);
        windows.emplace_back(w);
        w->Create();
        return w;
    }

    // One ev_peer_stats entry: the tunnel's payload and wire totals and
    // each link's wire totals.
    void stats(const std::string& id, uint64_t out, uint64_t zout, uint64_t in, uint64_t zin,
               const std::vector<std::pair<uint64_t, uint64_t>>& links = {})
    {
        stats_ctrl ctrl(1000, 4);
        ctrl.first = 1000;
        ctrl.last = 5000;
        tunnel_stats t;
        for (stats_seq* s : {&t.packets_out, &t.wire_out, &t.payload_out, &t.packets_in, &t.wire_in, &t.payload_in})
            s->buckets.resize(4);
        t.payload_out.total = out;
        t.wire_out.total = zout;
        t.payload_in.total = in;
        t.wire_in.total = zin;
        bytes ls;
        for (size_t i = 0; i < links.size(); ++i) {
            link_stats l;
            for (stats_seq* s : {&l.packets_out, &l.lost_out, &l.wire_out, &l.payload_out, &l.packets_in, &l.lost_in,
                                 &l.wire_in, &l.payload_in, &l.rtt})
                s->buckets.resize(4);
            l.wire_out.total = links[i].first;
            l.wire_in.total = links[i].second;
            msg_put_u8(ls, uint8_t(i));
            link_stats_write(ls, l);
        }
        bytes m(1, char(IPC_ev_peer_stats));
        msg_put_string(m, id);
        msg_put_u8(m, 1);
        stats_ctrl_write(m, &ctrl);
        tunnel_stats_write(m, t);
        msg_put_string(m, ls);
        ui_ipc_dispatch(f.u, m);
    }

    void set_peer_cfg_answer(uint8_t rc, const std::string& id)
    {
        bytes m(1, char(IPC_set_peer_cfg));
        msg_put_u8(m, rc);
        msg_put_string(m, id);
        ui_ipc_dispatch(f.u, m);
    }
    void get_peer_cfg_answer(const std::string& id, const shared_peer_cfg& pc)
    {
        bytes m(1, char(IPC_get_peer_cfg));
        msg_put_u8(m, IPCR_ok);
        msg_put_string(m, id);
        shared_peer_cfg_write(m, pc);
        ui_ipc_dispatch(f.u, m);
    }

    // The options record of a set_peer_cfg request.
    static shared_peer_cfg record_of(const bytes& m, std::string* id = nullptr)
    {
        parser p(m);
        msg_get_u8(p);
        std::string peer = msg_get_string(p);
        if (id)
            *id = peer;
        shared_peer_cfg pc;
        shared_peer_cfg_read(p, pc);
        return pc;
    }

    // Chooses `cmd` in the next popup menu that shows, as a user would
    // (the item made current, then Enter); 0 dismisses it with Escape.
    static void choose_in_next_menu(uint32_t cmd, std::function<void(QMenu*)> look = {})
    {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, cmd, look] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            if (look)
                look(menu);
            if (cmd == 0) {
                QTest::keyClick(menu, Qt::Key_Escape);
                return;
            }
            for (QAction* a : menu->actions())
                if (cx_menu_command(a) == cmd)
                    menu->setActiveAction(a);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        timer->start();
    }
};
