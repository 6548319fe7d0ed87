// The peer properties window offscreen: opening, refreshes from the model
// and the statistics, the icon, the label menu, closing through the main
// window's map and the stored place; the status page's rows, counters,
// balloons and tunnel list; the settings page's colours, option menus and
// the engine's answers.

#include "peer_window_fixture.h"
#include "../text_contrast.h"

#include "client2/ui/peer_window/peer_settings_rows.h"
#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/peer_window/dialog_alias_address.h"
#include "client2/ui/win32/controls/cx_list_ctrl.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/controls/cx_tab_ctrl.h"
#include "client2/ui/win32/main_window/dialog_main.h"
#include "client2/ui/win32/peer_window/dialog_peer_settings.h"
#include "client2/ui/win32/peer_window/dialog_peer_status.h"
#include "client2/ui/win32/peer_window/dialog_set_password.h"
#include "client2/ui/win32/peer_window/dialog_tun_links.h"
#include "client2/ui/win32/app/main_dialogs_widgets.h"
#include "client2/ui/win32/main_window/peer_windows.h"
#include "client2/ui/win32/app/ui_app.h"
#include "client2/ui/win32/controls/ui_palette.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "client2/ui/link/the_ipc_peer.h"
#include "client2/ui/win32/chat/peer_label.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

namespace {

QString text_of(QWidget* page, uint32_t id)
{
    auto* s = qobject_cast<QLabel*>(ui_control_by_id(page, id));
    return s ? s->text() : QString("<none>");
}
uint32_t colour_of(QWidget* page, uint32_t id) { return static_cast<CxStatic*>(ui_control_by_id(page, id))->text_color(); }
bool shown(QWidget* page, uint32_t id) { return !ui_control_by_id(page, id)->isHidden(); }

// Controls of the pages that the tests read.
enum : uint32_t {
    ST_CONNECTION = 1039,
    ST_CONNECTION_WARNING = 1052,
    ST_BYTES_OUT = 1065,
    ST_SAVING_OUT = 1069,
    SE_ENC = 1044,
    SE_ZIP = 1045,
    SE_TRAFFIC = 1081,
    SE_ENC_LINK = 1055,
};

using peer_window = peer_window_fixture;

TEST_F(peer_window, opening_refreshing_and_the_icon)
{
    ASSERT_TRUE(lng_parse("IDD_PEER.IDC_TAB.1 = \"Status\"\nIDD_PEER.IDC_TAB.2 = \"Settings\"\n"));
    win32_peer* p = make_peer("111222333");
    CDialogPeer* w = open(p->id);
    EXPECT_EQ(w->windowTitle(), "Peer Properties [bob - 111222333]");
    ASSERT_EQ(w->tabs()->count(), 2);
    EXPECT_EQ(w->tabs()->tabText(0), "Status");
    EXPECT_EQ(w->tabs()->tabText(1), "Settings");
    EXPECT_EQ(w->current_page(), w->status_page());
    EXPECT_EQ(w->item<QLineEdit>(CDialogPeer::IDC_PEER_ID)->text(), "111222333");
    EXPECT_EQ(w->item<QLineEdit>(CDialogPeer::IDC_PEER_LABEL)->text(), peer_label_text(f.cfg, p));
    // Statistics asked for at opening.
    EXPECT_EQ(f.link.sent_of(IPC_req_stats), std::vector<bytes>{bytes("\x24\x09" "111222333" "\x01", 12)});
    EXPECT_EQ(w->icon_id(), uint32_t(CDialogPeer::IDI_PEER_CONNECTED));
    EXPECT_TRUE(shown(w, CDialogPeer::IDC_LABEL_LINK));

    // The tunnel goes down and comes back: the icon follows.
    p->state = 3;
    w->UpdatePeer(p);
    EXPECT_EQ(w->icon_id(), uint32_t(CDialogPeer::IDI_PEER_DISCONNECTED));
    EXPECT_EQ(text_of(w->status_page(), ST_CONNECTION), "none");
    p->state = 4;
    w->UpdatePeer(p);
    EXPECT_EQ(w->icon_id(), uint32_t(CDialogPeer::IDI_PEER_CONNECTED));

    // Managed settings hide the label link.
    f.sta.bits2 = 1;
    w->UpdatePeer(p);
    EXPECT_FALSE(shown(w, CDialogPeer::IDC_LABEL_LINK));

    // Another peer's refresh is refused; the peer gone shows the no-peer
    // texts.
    win32_peer* q = make_peer("444555666");
    log_capture logs;
    p->state = 3;
    w->UpdatePeer(q);
    EXPECT_TRUE(logs.contains("!p || p->id == m_peer"));
    EXPECT_EQ(w->icon_id(), uint32_t(CDialogPeer::IDI_PEER_CONNECTED));
    w->UpdateStats(q);
    w->UpdatePeer(nullptr);
    EXPECT_EQ(text_of(w->settings_page(), SE_TRAFFIC), "n/a");
    EXPECT_EQ(text_of(w->status_page(), ST_BYTES_OUT), "-");

    // Destroyed: statistics off again, the peer's label needs none.
    f.link.sent.clear();
    delete w;
    EXPECT_EQ(f.link.sent_of(IPC_req_stats), std::vector<bytes>{bytes("\x24\x09" "111222333" "\x00", 12)});
}

TEST_F(peer_window, opening_twice_through_the_main_window_gives_one_window)
{
    temp_dir dir;
    f.cfg.folder = f.sta.folder = dir.path();
    the_ipc_peer idle_link{[](int, intptr_t) {}};
    CUiApp app{{}, f.cfg, f.sta, idle_link, f.u};
    main_dialogs_widgets dialogs(f.u);
    CDialogMain m(app, f.u, dialogs);
    m.OnInitDialog();
    win32_peer* p = make_peer("111222333");
    m.peers().open(p);
    m.peers().open(p);
    auto* w = dynamic_cast<CDialogPeer*>(m.peers().find(p->id));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    int count = 0;
    for (QWidget* t : QApplication::topLevelWidgets())
        count += qobject_cast<CDialogPeer*>(t) != nullptr;
    EXPECT_EQ(count, 1);

    // Escape: out of the map and freed.
    QPointer<CDialogPeer> alive(w);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(m.peers().find(p->id), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }));
}

TEST_F(peer_window, enabling_encryption_overrides_only_encryption)
{
    win32_peer* p = make_peer("111222333");
    CDialogPeer* w = open(p->id);
    CDialogPeerSettings* s = w->settings_page();
    // Inherited values all in one shade, not the window's text colour.
    const uint32_t muted = colour_of(s, SE_ZIP);
    EXPECT_NE(muted, ui_palette().colour[pal_window_text]);
    for (uint32_t id : {uint32_t(SE_TRAFFIC), uint32_t(1043), uint32_t(SE_ENC), uint32_t(SE_ZIP)})
        EXPECT_EQ(colour_of(s, id), muted) << id;

    // The menu opens at the link with "Default" marked; "Enable" is chosen.
    bool default_marked = false;
    choose_in_next_menu(ID_TUN_OPT_ON, [&](QMenu* menu) {
        for (QAction* a : menu->actions())
            if (cx_menu_command(a) == ID_TUN_OPT_DEFAULT)
                default_marked = a->isChecked();
    });
    w->tabs()->SetCurSel(1);
    QTest::mouseClick(ui_control_by_id(s, SE_ENC_LINK), Qt::LeftButton);
    EXPECT_TRUE(default_marked);
    const std::vector<bytes> sent = f.link.sent_of(IPC_set_peer_cfg);
    ASSERT_EQ(sent.size(), 1u);
    std::string id;
    shared_peer_cfg pc = record_of(sent[0], &id);
    EXPECT_EQ(id, "111222333");
    EXPECT_EQ(pc.sa_options & 3, 1u);
    EXPECT_EQ(pc.sa_mask, 3u);
    EXPECT_TRUE(pc.mask & 0x4);
    EXPECT_EQ(colour_of(s, SE_ENC), ui_palette().colour[pal_window_text]);
    EXPECT_EQ(colour_of(s, SE_ZIP), muted);

    // As drawn: the inherited value reads (4.5:1 on the page's face) and is
    // still the lighter of the two.
    auto drawn = [&](uint32_t id) {
        QWidget* c = ui_control_by_id(s, id);
        return drawn_text_contrast(s->grab(QRect(c->mapTo(s, QPoint(0, 0)), c->size())).toImage());
    };
    const double inherited = drawn(SE_ZIP), own = drawn(SE_ENC);
    EXPECT_GE(inherited, 4.5);
    EXPECT_GT(own, inherited + 2);

    // The marked item chosen again sends nothing; a dismissed menu neither.
    choose_in_next_menu(ID_TUN_OPT_ON);
    s->OnOptionLink(peer_opt_menu::enc);
    choose_in_next_menu(0);
    s->OnOptionLink(peer_opt_menu::zip);
    EXPECT_EQ(f.link.sent_of(IPC_set_peer_cfg).size(), 1u);

    // Managed: the option links go, the alias link stays (when its row is
    // there).
    f.sta.bits2 = 2;
    s->UpdatePage(p);
    EXPECT_FALSE(shown(s, SE_ENC_LINK));
}

TEST_F(peer_window, a_refused_change_shows_the_engines_record)
{
    win32_peer* p = make_peer("111222333");
    CDialogPeer* w = open(p->id);
    CDialogPeerSettings* s = w->settings_page();
    s->OnOptionCommand(peer_opt_menu::traffic, ID_TUN_BLOCK_ALL);
    EXPECT_EQ(text_of(s, SE_TRAFFIC), "block all");
    EXPECT_EQ(colour_of(s, SE_TRAFFIC), ui_palette().colour[pal_window_text]);

    f.link.sent.clear();
    set_peer_cfg_answer(2, p->id);
    EXPECT_EQ(f.link.sent, std::vector<bytes>{bytes("\x0D\x09" "111222333", 11)});
    shared_peer_cfg engine;
    engine.mask = 0x80;
    engine.block_mask = 0;
    get_peer_cfg_answer(p->id, engine);
    EXPECT_EQ(text_of(s, SE_TRAFFIC), "allow all");
}

TEST_F(peer_window, counters_reset_and_a_tunnel_that_started_again)
{
    win32_peer* p = make_peer("111222333", 2);
    CDialogPeer* w = open(p->id);
    CDialogPeerStatus* st = w->status_page();
    stats(p->id, 1000, 250, 0, 0, {{600, 100}, {400, 50}});
    w->UpdateStats(p);
    EXPECT_EQ(text_of(st, ST_BYTES_OUT), "1000 B");
    EXPECT_EQ(text_of(st, ST_SAVING_OUT), "75 %");
    EXPECT_TRUE(shown(st, CDialogPeerStatus::IDC_STAT_RESET));

    // The tunnel list shows the links' bytes.
    st->ShowTunnelLinks();
    CDialogTunLinks* links = st->tunnel_list();
    ASSERT_NE(links, nullptr);
    QTreeWidget* list = links->list();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(4), "600 B");
    EXPECT_EQ(list->topLevelItem(1)->text(5), "50 B");
    EXPECT_EQ(list->columnCount(), 6);
    EXPECT_EQ(list->viewport()->width(), 445);

    QTest::mouseClick(ui_control_by_id(st, CDialogPeerStatus::IDC_STAT_RESET), Qt::LeftButton);
    EXPECT_EQ(text_of(st, ST_BYTES_OUT), "0 B");
    EXPECT_FALSE(shown(st, CDialogPeerStatus::IDC_STAT_RESET));
    EXPECT_EQ(list->topLevelItem(0)->text(4), "0 B");
    EXPECT_EQ(list->topLevelItem(1)->text(5), "0 B");
    EXPECT_TRUE(f.link.sent.size() == 1u); // only the opening's req_stats

    // Counters of a new tunnel, below the baselines: counted from 0.
    stats(p->id, 100, 90, 0, 0, {{10, 20}, {0, 0}});
    w->UpdateStats(p);
    EXPECT_EQ(text_of(st, ST_BYTES_OUT), "100 B");
    EXPECT_EQ(list->topLevelItem(0)->text(4), "10 B");

    // Escape destroys the list; the next request makes it again.
    QPointer<CDialogTunLinks> gone(links);
    QTest::keyClick(links, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }));
    EXPECT_EQ(st->tunnel_list(), nullptr);
    w->UpdateStats(p);
    st->ShowTunnelLinks();
    ASSERT_NE(st->tunnel_list(), nullptr);
    EXPECT_EQ(st->tunnel_list()->list()->topLevelItemCount(), 2);
}

TEST_F(peer_window, a_ghost_tunnel_explains_itself_and_opens_the_list_above)
{
    win32_peer* p = make_peer("111222333", 1);
    p->tunnel.links[0]->active = true;
    net->online = false;
    p->update_state();
    ASSERT_EQ(p->state, 5u);
    CDialogPeer* w = open(p->id);
    CDialogPeerStatus* st = w->status_page();
    EXPECT_EQ(colour_of(st, ST_CONNECTION), row_red_colorref);
    EXPECT_TRUE(shown(st, ST_CONNECTION_WARNING));

    // The window at the bottom of the work area.
    const QRect area = w->screen()->availableGeometry();
    w->move(area.left() + 20, area.bottom() - w->frameGeometry().height() + 1);
    QTest::mouseClick(ui_control_by_id(st, CDialogPeerStatus::IDC_TUNNEL_LINK), Qt::LeftButton);
    ASSERT_TRUE(st->balloon().isVisible());
    EXPECT_EQ(st->balloon().shown_text().toStdString(), lng_text(1, IDS_TREE_W_GHOST, 0));
    EXPECT_EQ(st->last_balloon_text(), uint32_t(IDS_TREE_W_GHOST));

    QTest::mouseClick(&st->balloon(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return st->tunnel_list() && st->tunnel_list()->isVisible(); }));
    CDialogTunLinks* links = st->tunnel_list();
    EXPECT_EQ(links->row_image(0), 1);
    EXPECT_LE(links->frameGeometry().bottom(), w->frameGeometry().top());
    EXPECT_EQ(links->frameGeometry().left(), w->frameGeometry().left());
}

TEST_F(peer_window, a_password_mismatch_leads_to_the_password_prompt)
{
    win32_peer* p = make_peer("111222333");
    p->status_bits = 4;
    p->pc->auth_type = 2;
    CDialogPeer* w = open(p->id);
    CDialogPeerStatus* st = w->status_page();
    st->OnLink(1054);
    EXPECT_EQ(st->last_balloon_text(), uint32_t(IDS_AUTH_E_BAD_PSK));

    // The prompt gets the typed password and OK.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<CDialogSetPassword*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        for (QLineEdit* e : d->findChildren<QLineEdit*>())
            e->setText("s3cret");
        d->OnOK();
    });
    st->OnBalloonClick();
    const std::vector<bytes> sent = f.link.sent_of(IPC_set_peer_cfg);
    ASSERT_EQ(sent.size(), 1u);
    shared_peer_cfg pc = record_of(sent[0]);
    EXPECT_EQ(pc.auth_type, 2u);
    EXPECT_EQ(pc.auth_pass, "s3cret");
    EXPECT_TRUE(pc.mask & 0x2);

    // Managed: the short text, and a click does nothing.
    f.sta.bits2 = 1;
    st->OnLink(1054);
    EXPECT_EQ(st->last_balloon_text(), uint32_t(IDS_AUTH_E_BAD_PSK2));
    st->OnBalloonClick();
    EXPECT_EQ(f.link.sent_of(IPC_set_peer_cfg).size(), 1u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The VPN status balloon leads to the settings page.
    st->OnLink(CDialogPeerStatus::IDC_VPN_LINK);
    st->OnBalloonClick();
    EXPECT_EQ(w->current_page(), w->settings_page());
}

TEST_F(peer_window, the_label_menu_and_the_stored_place)
{
    win32_peer* p = make_peer("111222333");
    CDialogPeer* w = open(p->id);
    choose_in_next_menu(ID_LABEL_NICK);
    QTest::mouseClick(ui_control_by_id(w, CDialogPeer::IDC_LABEL_LINK), Qt::LeftButton);
    EXPECT_EQ(p->cfg->label_type, 2u);
    EXPECT_TRUE(f.cfg.changed);
    EXPECT_EQ(main.calls, std::vector<std::string>{"refresh label 111222333 0 forced"});
    EXPECT_EQ(w->item<QLineEdit>(CDialogPeer::IDC_PEER_LABEL)->text(), "bob");

    // The marked "Name" again does nothing.
    std::unique_ptr<QMenu> menu(w->BuildLabelMenu());
    QAction* nick = cx_menu_find(menu.get(), cx_menu_item::command(ID_LABEL_NICK));
    ASSERT_NE(nick, nullptr);
    EXPECT_TRUE(nick->isChecked());
    menu.reset();
    w->OnLabelCommand(ID_LABEL_NICK);
    EXPECT_EQ(main.calls.size(), 1u);

    // A move is stored once it settles; a new window opens there, inside
    // the work area.
    const QRect area = w->screen()->availableGeometry();
    w->move(area.left() + 40, area.top() + 30);
    // The move has reached the window and waits for its rest.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->settle().pending(); }, 5000));
    w->settle().flush();
    EXPECT_EQ(p->sta->peer_left, uint32_t(w->frameGeometry().left()));
    EXPECT_EQ(p->sta->peer_top, uint32_t(w->frameGeometry().top()));
    EXPECT_TRUE(f.sta.changed);
    const QPoint stored = w->frameGeometry().topLeft();
    delete w;
    CDialogPeer* again = open(p->id);
    EXPECT_EQ(again->frameGeometry().topLeft(), stored);
}

} // namespace

namespace {

// Ends the next modal dialog of type D with `act`; `seen` tells it came.
template <class D>
void act_on_next_modal(bool& seen, std::function<void(D*)> act)
{
    QTimer::singleShot(0, [&seen, act] {
        ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<D*>(QApplication::activeModalWidget()) != nullptr; }));
        seen = true;
        act(qobject_cast<D*>(QApplication::activeModalWidget()));
    });
}

struct peer_settings_page : peer_window_fixture {
    win32_peer* p = make_peer("111222333");
    win32_peer* q = make_peer("444555666");
    CDialogPeer* w = nullptr;
    CDialogPeerSettings* s = nullptr;

    peer_settings_page()
    {
        auto d = std::make_unique<ui_domain>();
        d->name = "Tarnell";
        d->kind = 11;
        d->cfg.l2 = false;
        f.u.adopt_domain(std::move(d));
        p->vpn_domain = q->vpn_domain = "Tarnell";
        p->vip4_addr = 0x0A000002;
        q->vip4_addr = 0x0A000002;
        p->pc->mask = 0x800;
        p->pc->alias_addr = 0x0A000063;
        w = open(p->id);
        s = w->settings_page();
    }
};

} // namespace

// The alias dialog answered with Reset removes the alias; every peer's
// items and labels are refreshed.
TEST_F(peer_settings_page, the_alias_removed_and_the_main_window_refreshed)
{
    EXPECT_EQ(text_of(s, 1188), "10.0.0.99");
    bool seen = false;
    act_on_next_modal<CDialogAliasAddress>(seen, [](CDialogAliasAddress* d) { d->item<QPushButton>(IDC_RESET)->click(); });
    QTest::mouseClick(ui_control_by_id(s, CDialogPeerSettings::IDC_ALIAS_ADDR_LINK), Qt::LeftButton);
    EXPECT_TRUE(seen);
    const std::vector<bytes> sent = f.link.sent_of(IPC_set_peer_cfg);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(record_of(sent[0]).mask & 0x800);
    EXPECT_EQ(text_of(s, 1188), "not set");
    EXPECT_EQ(main.calls, (std::vector<std::string>{"update items 111222333", "refresh label 111222333 0 forced",
                                                    "update items 444555666", "refresh label 444555666 0 forced"}));
}

// A conflict names the other peer at the link and over the image; domain
// events of the peer's own domain refresh the page, others do not.
TEST_F(peer_settings_page, address_warnings_and_domain_events)
{
    p->pc->mask = 0;
    p->status_bits = 0x80000;
    w->tabs()->SetCurSel(1);
    s->UpdatePage(p);
    ASSERT_TRUE(shown(s, CDialogPeerSettings::IDC_ADDR_WARNING));
    EXPECT_EQ(colour_of(s, 1181), row_red_colorref);
    QTest::mouseClick(ui_control_by_id(s, CDialogPeerSettings::IDC_ADDR_PEER_LINK), Qt::LeftButton);
    ASSERT_TRUE(s->balloon().isVisible());
    EXPECT_EQ(s->balloon().shown_text(), "This address is also used by the 'bob' peer");
    s->balloon().Hide();
    s->OnHover(CDialogPeerSettings::IDC_ADDR_WARNING);
    EXPECT_TRUE(s->balloon().isVisible());
    s->balloon().Hide();

    // The domain goes down: only an event about the peer's domain refreshes.
    f.u.find_domain("Tarnell")->kind = 7;
    ui_domain other;
    other.name = "Other";
    s->on_ev_set_domain(&other, false);
    EXPECT_EQ(text_of(s, 1005), "operational");
    s->on_ev_set_domain(f.u.find_domain("Tarnell"), false);
    EXPECT_EQ(text_of(s, 1005), "network adapter error");
    QTest::mouseClick(ui_control_by_id(s, CDialogPeerSettings::IDC_STATUS_LINK), Qt::LeftButton);
    EXPECT_EQ(s->balloon().shown_text().toStdString(), lng_text(1, IDS_VPN_E_DOWN, 0));
}

// The password prompt of the Authentication menu: nothing is sent when the
// peer goes while it is open.
TEST_F(peer_settings_page, a_peer_gone_during_the_password_prompt_gets_nothing)
{
    bool seen = false;
    act_on_next_modal<CDialogSetPassword>(seen, [this](CDialogSetPassword* d) {
        bytes m(1, char(IPC_del_peer));
        msg_put_string(m, p->id);
        ui_ipc_dispatch(f.u, m);
        if (d->isVisible())
            d->OnOK();
    });
    s->OnOptionCommand(peer_opt_menu::auth, ID_TUN_AUTH_PSK);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(f.link.sent_of(IPC_set_peer_cfg).empty());
}

namespace {

// The two key problems lead to their prompts for the peer.
TEST_F(peer_window, key_balloons_open_the_key_prompts)
{
    win32_peer* p = make_peer("111222333");
    CDialogPeer* w = open(p->id);
    CDialogPeerStatus* st = w->status_page();
    struct tcase {
        uint32_t error;
        const char* prompt;
    } cases[] = {{16, "CDialogKeyMismatch"}, {8, "CDialogAuthPeer"}};
    for (const tcase& c : cases) {
        p->status_bits = c.error;
        st->OnLink(1054);
        std::string seen;
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
            auto* d = static_cast<ui_dialog*>(QApplication::activeModalWidget());
            seen = d->metaObject()->className();
            d->EndDialog(IDCANCEL);
        });
        st->OnBalloonClick();
        EXPECT_EQ(seen, c.prompt);
    }
    // Each asked the engine for the stored key of the peer.
    EXPECT_EQ(f.link.sent_of(IPC_get_peer_key).size(), 2u);
}

} // namespace
