// The peer window on a real X display with the window manager's frame:
// the texts of both pages fit their controls, the warning images stand
// beside their values, and the tunnel list shows its six columns without
// cutting the first four. With TARNELL_KEEP_SCREENSHOT=DIR the window (each page) and
// the list are saved there.

#include "peer_window_fixture.h"

#include "client2/ui/win32/controls/cx_list_ctrl.h"
#include "client2/ui/win32/controls/cx_tab_ctrl.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "client2/ui/win32/peer_window/dialog_peer_settings.h"
#include "client2/ui/win32/peer_window/dialog_peer_status.h"
#include "client2/ui/win32/peer_window/dialog_tun_links.h"
#include "support/test_paths.h"
#include "../x11_state_probe.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTreeWidget>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

void shoot(QWidget& w, const char* name)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    if (const char* dir = getenv("TARNELL_KEEP_SCREENSHOT")) {
        EXPECT_TRUE(QTest::qWaitFor([&w] { return w.frameGeometry() != w.geometry(); }, 2000));
        QCoreApplication::processEvents();
        w.repaint();
        const QRect frame = w.frameGeometry();
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }
}

// Waits until the window manager has framed the shown window and Qt knows
// its frame and its place on the X server, as they are by the time a user
// clicks in it.
void framed(QWidget& w)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(x11_wm_handled(&w));
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.frameGeometry() != w.geometry(); }, 10000));
    ui_learn_window_position(&w);
}

// Every shown text of the page fits its control on one line.
void expect_texts_fit(const QWidget& page)
{
    for (const QLabel* l : page.findChildren<QLabel*>()) {
        if (l->isHidden() || l->text().isEmpty())
            continue;
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
        EXPECT_LE(l->fontMetrics().height(), l->height() + 1) << l->text().toStdString();
    }
}

struct peer_window_screen : peer_window_fixture {
    peer_window_screen()
    {
        std::ifstream in(std::string(test_paths::source_dir) + "/client2/ui/tarnell_en.lng");
        std::stringstream s;
        s << in.rdbuf();
        EXPECT_TRUE(lng_parse(s.str()));
    }
    ~peer_window_screen() override { lng_parse(""); }
};

} // namespace

TEST_F(peer_window_screen, both_pages_and_the_tunnel_list)
{
    auto d = std::make_unique<ui_domain>();
    d->name = "Tarnell";
    d->kind = 7;
    d->cfg.l2 = false;
    d->cfg.mask = 0xFFFFFF00;
    f.u.adopt_domain(std::move(d));
    win32_peer* p = make_peer("123456789", 3);
    p->vpn_domain = "Tarnell";
    p->vip4_addr = 0x0A000002;
    p->status_bits = 0x80000 | PF_zip_conflict;
    p->bits |= PB_ipv6;
    p->vip6_addr = {0xFD, 0x12, 0x34, 0x56, 0x78, 0x9A, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0xEF, 0x01};
    for (size_t i = 0; i < p->tunnel.links.size(); ++i) {
        p->tunnel.links[i]->remote_ip4 = 0xC0A80001 + uint32_t(i);
        p->tunnel.links[i]->remote_port = uint16_t(40000 + i);
        p->tunnel.links[i]->kind = uint8_t(1 + i);
        p->tunnel.links[i]->tcp = i == 2;
    }
    p->tunnel.links[0]->active = true;
    CDialogPeer* w = open(p->id);
    stats(p->id, 123456789, 61728394, 9876543210, 9876543210, {{123456789, 987654321}, {5, 6}, {0, 0}});
    w->UpdateStats(p);

    expect_texts_fit(*w->status_page());
    shoot(*w, "peer_status");
    w->tabs()->SetCurSel(1);
    expect_texts_fit(*w->settings_page());
    shoot(*w, "peer_settings");

    // The list is placed by the peer window's frame.
    framed(*w);
    CDialogPeerStatus* st = w->status_page();
    st->ShowTunnelLinks();
    CDialogTunLinks* links = st->tunnel_list();
    ASSERT_NE(links, nullptr);
    shoot(*links, "tunnel_list");
    QTreeWidget* list = links->list();
    // The byte columns keep their widths and cut a long count; the others
    // show their texts whole.
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < list->topLevelItemCount(); ++r) {
            const QString t = list->topLevelItem(r)->text(c);
            const int room = list->columnWidth(c) - (c == 0 ? 20 : 6);
            EXPECT_LE(list->fontMetrics().horizontalAdvance(t), room) << t.toStdString();
        }
    }
    // The list opens below the window, its left edge at the window's.
    framed(*links);
    EXPECT_EQ(links->frameGeometry().left(), w->frameGeometry().left());
    EXPECT_GE(links->frameGeometry().top(), w->frameGeometry().bottom());
}

// Opened, closed without a move and opened again, three times: the window
// manager's frame comes back to the same place each time (the place saved
// and the place restored are one and the same geometry, not the frame's
// corner given back as the client area's).
TEST_F(peer_window_screen, opens_where_it_was_closed)
{
    win32_peer* p = make_peer("123456789");
    std::vector<std::pair<int, int>> corners;
    for (int i = 0; i < 4; ++i) {
        CDialogPeer* w = open(p->id);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        // The frame is known once the window manager has framed the window.
        ASSERT_TRUE(QTest::qWaitFor([w] { return w->frameGeometry() != w->geometry(); }, 5000));
        QCoreApplication::processEvents();
        corners.emplace_back(w->frameGeometry().left(), w->frameGeometry().top());
        QPointer<CDialogPeer> gone(w);
        w->OnCancel();
        ASSERT_TRUE(QTest::qWaitFor([&gone] { return gone.isNull(); }, 5000));
    }
    for (size_t i = 1; i < corners.size(); ++i)
        EXPECT_EQ(corners[i], corners[0]) << "opening " << i + 1;
}
