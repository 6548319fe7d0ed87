// The gateway settings dialog on the recording link, opened through the
// main window's gateway-settings entry: its two pages, the tab change that
// a failing pool page refuses, the record that OK sends (and that the
// model only takes from the engine's ev_set_domain), the engine's own check
// before sending, Cancel, and the ends on engine events.

#include "client2/ui/win32/preferences/dialog_gateway.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "client2/shared/domain_info.h"
#include "client2/shared/ipc_types.h"
#include "client2/ui/requests/gateway_settings.h"
#include "client2/ui/win32/controls/cx_tab_ctrl.h"
#include "client2/ui/win32/app/main_dialogs_widgets.h"
#include "../request_dialog_fixture.h"
#include "support/recording_main_dialogs.h"

namespace {

const std::string dom = "Tarnell - 900-000-077";

// `cfg` is the test's own copy of the settings that the engine is taken to hold. The fixture gives
// it to the model through the dispatcher, so comparing the model with `cfg` shows whether the
// dialog changed anything by itself.
struct gateway : request_dialog_fixture {
    QWidget window;
    recording_main_window_ops main{&window};
    main_dialogs_widgets dialogs{f.u};
    vpn_domain_cfg cfg;

    gateway()
    {
        load_english();
        cfg.l2 = false;
        cfg.lan_dhcp = false;
        cfg.start_ip = 0x0A090010;
        cfg.end_ip = 0x0A090020;
        cfg.netmask = 0xFFFFFF00;
        cfg.def_gateway = 0x0A090001;
        cfg.dns_servers = {0x0A090001};
        cfg.subnets = {{0xAC100400, 0xFFFFFF00}};
        set_domain(cfg);
    }
    ~gateway() override { lng_parse(""); }

    // A second call replaces the settings that the model holds for the domain, which is how a test
    // plays the engine's confirmation. A `gw` of 0 makes a domain without a gateway, for which the
    // entry opens no dialog.
    void set_domain(const vpn_domain_cfg& c, uint8_t gw = 1)
    {
        domain_info d;
        d.name = dom;
        d.roaming = 1;
        d.gateway = gw;
        d.network = "900-000-077";
        d.cfg = c;
        bytes m(1, char(IPC_ev_set_domain));
        domain_info_write(m, d);
        ui_ipc_dispatch(f.u, m);
    }
    void del_domain()
    {
        bytes m(1, char(IPC_ev_del_domain));
        msg_put_string(m, dom);
        ui_ipc_dispatch(f.u, m);
    }
    // Looks the domain up at each call, so it gives the settings last dispatched. The domain has
    // to be in the model, which it is not after del_domain.
    const vpn_domain_cfg& model() { return f.u.find_domain(dom)->cfg; }

    // The one mod_domain sent, read back.
    vpn_domain_cfg sent_record()
    {
        // EXPECT and not ASSERT, because ASSERT cannot leave a function that returns a value. The
        // empty check below is therefore needed before back(), and the caller then gets a default
        // record to compare.
        EXPECT_EQ(f.link.sent.size(), 1u);
        vpn_domain_cfg r;
        if (f.link.sent.empty())
            return r;
        parser p(f.link.sent.back());
        EXPECT_EQ(msg_get_u8(p), IPC_mod_domain);
        EXPECT_EQ(msg_get_string(p), dom);
        vpn_domain_cfg_read(p, r);
        p.expect_end();
        return r;
    }

    // Runs the dialog through the main window's entry; `script` runs once
    // it shows.
    int run_entry(const std::function<void(CDialogGw&)>& script)
    {
        on_dialog<CDialogGw>(script);
        return dialogs.gateway_settings(main, dom);
    }
    static void set_text(ui_dialog& page, uint32_t id, const char* text)
    {
        auto* e = page.item<QLineEdit>(id);
        e->setText(QString::fromUtf8(text));
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    static std::pair<uint32_t, std::string> shown(const CxBalloon& b)
    {
        return {b.shown_id(), b.shown_text().toStdString()};
    }
};

TEST_F(gateway, a_failing_pool_page_keeps_its_tab_and_sends_nothing)
{
    const int rc = run_entry([&](CDialogGw& d) {
        EXPECT_EQ(d.parentWidget(), &window);
        CDialogGwIpPool& pool = d.pool_page();
        EXPECT_EQ(pool.item<QLineEdit>(IDC_POOL_START)->text(), "10.9.0.16");
        EXPECT_TRUE(pool.isVisible());
        EXPECT_FALSE(d.subnet_page().isVisible());
        EXPECT_EQ(d.tabs()->tabText(0).toStdString(), lng_text(IDD_GATEWAY, IDC_TAB, 1));
        expect_texts_fit(pool);

        // Start above end: the tab change is refused at the end field.
        set_text(pool, IDC_POOL_START, "10.9.0.50");
        set_text(pool, IDC_POOL_END, "10.9.0.10");
        EXPECT_FALSE(d.tabs()->SetCurSel(1));
        EXPECT_EQ(d.tabs()->currentIndex(), 0);
        EXPECT_TRUE(pool.isVisible());
        EXPECT_EQ(shown(pool.balloon()), balloon_of(IDC_POOL_END, IDS_RANGE_ORDER));

        // An alternate DNS server without a preferred one: OK refused at the
        // preferred field.
        set_text(pool, IDC_POOL_START, "10.9.0.10");
        // The range is put right first, .10 to .50, so that the DNS rule alone can be what refuses
        // OK.
        set_text(pool, IDC_POOL_END, "10.9.0.50");
        set_text(pool, IDC_DNS1, "");
        set_text(pool, IDC_DNS2, "10.9.0.2");
        click(d.item<QPushButton>(IDOK));
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(shown(pool.balloon()), balloon_of(IDC_DNS1, IDS_DNS1_INSTEAD));
        EXPECT_TRUE(f.link.sent.empty());
        click(d.item<QPushButton>(IDCANCEL));
    });
    EXPECT_EQ(rc, IDCANCEL);
    EXPECT_TRUE(f.link.sent.empty());
    EXPECT_EQ(f.u.listener_count(), 0u);
}

TEST_F(gateway, dhcp_sends_the_earlier_pool_and_the_model_waits_for_the_engine)
{
    const int rc = run_entry([&](CDialogGw& d) {
        CDialogGwIpPool& pool = d.pool_page();
        EXPECT_TRUE(pool.GetDlgItem(IDC_POOL_START)->isEnabled());
        set_text(pool, IDC_POOL_START, "junk");
        click(pool.GetDlgItem(IDC_DHCP));
        EXPECT_FALSE(pool.GetDlgItem(IDC_POOL_START)->isEnabled());
        EXPECT_EQ(pool.item<QLineEdit>(IDC_POOL_START)->text(), "junk"); // texts stay
        click(d.item<QPushButton>(IDOK));
    });
    EXPECT_EQ(rc, IDOK);
    vpn_domain_cfg want = cfg;
    want.lan_dhcp = true;
    EXPECT_EQ(sent_record(), want);
    // The model keeps what the engine last sent until it confirms.
    EXPECT_FALSE(model().lan_dhcp);
    set_domain(want);
    EXPECT_TRUE(model().lan_dhcp);
}

TEST_F(gateway, an_overlapping_subnet_is_refused_and_cancel_keeps_the_remote_networks)
{
    const int rc = run_entry([&](CDialogGw& d) {
        ASSERT_TRUE(d.tabs()->SetCurSel(1));
        CDialogGwRemNet& nets = d.subnet_page();
        EXPECT_TRUE(nets.isVisible());
        EXPECT_FALSE(d.pool_page().isVisible());
        QTreeWidget* list = nets.list();
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(0), "172.16.4.0");
        EXPECT_EQ(list->topLevelItem(0)->text(1), "255.255.255.0");
        EXPECT_FALSE(nets.GetDlgItem(IDC_EDIT)->isEnabled());

        // Add 172.16.0.0/16: the subnet dialog refuses it at the address;
        // then 192.168.7.0/24 goes in.
        QTimer::singleShot(0, [&] {
            // This runs inside the subnet dialog's own event loop: the click on Add does not
            // return until that dialog is closed, so the steps have to be queued before it. The
            // captured references stay valid for the same reason.
            auto* s = qobject_cast<CDialogSubnet*>(QApplication::activeModalWidget());
            ASSERT_TRUE(s);
            EXPECT_EQ(nets.open_subnet(), s);
            set_text(*s, IDC_NET_ADDR, "172.16.0.0");
            set_text(*s, IDC_MASK, "255.255.0.0");
            click(s->item<QPushButton>(IDOK));
            EXPECT_TRUE(s->isVisible());
            EXPECT_EQ(shown(s->balloon()), balloon_of(IDC_NET_ADDR, IDS_SUBNET_OVERLAP));
            set_text(*s, IDC_NET_ADDR, "192.168.7.0");
            set_text(*s, IDC_MASK, "255.255.255.0");
            click(s->item<QPushButton>(IDOK));
        });
        click(nets.GetDlgItem(IDC_ADD));
        EXPECT_EQ(nets.open_subnet(), nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(list->topLevelItem(1)->text(0), "192.168.7.0");

        // Remove the first, then Cancel.
        list->setCurrentItem(list->topLevelItem(0));
        EXPECT_TRUE(nets.GetDlgItem(IDC_REMOVE)->isEnabled());
        click(nets.GetDlgItem(IDC_REMOVE));
        EXPECT_EQ(nets.working(), (std::vector<gw_subnet>{{0xC0A80700, 0xFFFFFF00}}));
        click(d.item<QPushButton>(IDCANCEL));
    });
    EXPECT_EQ(rc, IDCANCEL);
    EXPECT_TRUE(f.link.sent.empty());
    EXPECT_EQ(model().subnets, cfg.subnets);
}

TEST_F(gateway, ok_sends_the_edited_pool_and_subnets)
{
    const int rc = run_entry([&](CDialogGw& d) {
        CDialogGwIpPool& pool = d.pool_page();
        set_text(pool, IDC_POOL_START, "10.9.0.10");
        set_text(pool, IDC_POOL_END, "10.9.0.50");
        set_text(pool, IDC_DNS_SUFFIX, "office");
        ASSERT_TRUE(d.tabs()->SetCurSel(1));
        // Edit the listed subnet by a double click.
        CDialogGwRemNet& nets = d.subnet_page();
        QTimer::singleShot(0, [&] {
            auto* s = qobject_cast<CDialogSubnet*>(QApplication::activeModalWidget());
            ASSERT_TRUE(s);
            EXPECT_EQ(s->item<QLineEdit>(IDC_NET_ADDR)->text(), "172.16.4.0");
            set_text(*s, IDC_MASK, "255.255.252.0");
            click(s->item<QPushButton>(IDOK));
        });
        QTreeWidgetItem* row = nets.list()->topLevelItem(0);
        // The signal below is emitted by hand, which selects nothing, so the row is made current
        // first.
        nets.list()->setCurrentItem(row);
        emit nets.list()->itemDoubleClicked(row, 0);
        click(d.item<QPushButton>(IDOK));
    });
    EXPECT_EQ(rc, IDOK);
    vpn_domain_cfg want = cfg;
    want.start_ip = 0x0A09000A;
    want.end_ip = 0x0A090032;
    want.dns_suffix = "office";
    want.subnets = {{0xAC100400, 0xFFFFFC00}};
    EXPECT_EQ(sent_record(), want);
}

TEST_F(gateway, what_the_engine_would_refuse_is_shown_on_its_page_and_not_sent)
{
    // A DNS suffix with a dash passes the page, which takes the suffix
    // unchecked, but not the engine's check; so does a remote network of
    // address 0.
    const int rc = run_entry([&](CDialogGw& d) {
        CDialogGwIpPool& pool = d.pool_page();
        set_text(pool, IDC_DNS_SUFFIX, "my-lan");
        ASSERT_TRUE(d.tabs()->SetCurSel(1));
        click(d.item<QPushButton>(IDOK));
        EXPECT_TRUE(d.isVisible());
        // OK was pressed on the second tab, but the refused field is on the first. The sheet has
        // to change tabs, or the balloon would point at a hidden field.
        EXPECT_EQ(d.tabs()->currentIndex(), 0);
        EXPECT_TRUE(pool.isVisible());
        EXPECT_EQ(shown(pool.balloon()), balloon_of(IDC_DNS_SUFFIX, IDS_INVALID_ADDR));

        // A remote network 0.0.0.0/0.0.0.0 at the list, its row selected.
        set_text(pool, IDC_DNS_SUFFIX, "lan");
        ASSERT_TRUE(d.tabs()->SetCurSel(1));
        CDialogGwRemNet& nets = d.subnet_page();
        // The steps must not run before Add opens the dialog. The Remove click below runs no event
        // loop, so they wait until the subnet dialog runs its own.
        QTimer::singleShot(0, [&] {
            auto* s = qobject_cast<CDialogSubnet*>(QApplication::activeModalWidget());
            ASSERT_TRUE(s);
            set_text(*s, IDC_NET_ADDR, "0.0.0.0");
            set_text(*s, IDC_MASK, "0.0.0.0");
            click(s->item<QPushButton>(IDOK));
        });
        nets.list()->setCurrentItem(nets.list()->topLevelItem(0));
        click(nets.GetDlgItem(IDC_REMOVE));
        click(nets.GetDlgItem(IDC_ADD));
        ASSERT_EQ(nets.working().size(), 1u);
        click(d.GetDlgItem(IDOK));
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(shown(nets.balloon()), balloon_of(IDC_SUBNETS, IDS_INVALID_NET_ADDR));
        EXPECT_TRUE(nets.list()->topLevelItem(0)->isSelected());
        click(d.item<QPushButton>(IDCANCEL));
    });
    EXPECT_EQ(rc, IDCANCEL);
    EXPECT_TRUE(f.link.sent.empty());
}

TEST_F(gateway, the_domain_going_or_managed_settings_end_it_after_a_running_subnet_dialog)
{
    // Gone by ev_del_domain while the subnet dialog is open: the sheet ends
    // once that dialog has been closed, and nothing is sent.
    bool subnet_still_open = false;
    int rc = run_entry([&](CDialogGw& d) {
        ASSERT_TRUE(d.tabs()->SetCurSel(1));
        QTimer::singleShot(0, [&] {
            auto* s = qobject_cast<CDialogSubnet*>(QApplication::activeModalWidget());
            ASSERT_TRUE(s);
            // The event comes in while two modal loops are nested, the inner one inside the
            // sheet's own click on Add. Both dialogs are therefore still visible right after it,
            // and the sheet's end waits until that click has returned.
            del_domain();
            subnet_still_open = s->isVisible() && d.isVisible();
            set_text(*s, IDC_NET_ADDR, "192.168.9.0");
            set_text(*s, IDC_MASK, "255.255.255.0");
            click(s->item<QPushButton>(IDOK));
        });
        click(d.subnet_page().GetDlgItem(IDC_ADD));
    });
    EXPECT_TRUE(subnet_still_open);
    EXPECT_EQ(rc, IDCANCEL);
    EXPECT_TRUE(f.link.sent.empty());

    // Missing at opening, or no gateway: no dialog.
    EXPECT_EQ(dialogs.gateway_settings(main, dom), dlg_cancel);
    // The domain is back but without a gateway. No script is registered for this call or the one
    // before, since no dialog opens for it to act on.
    set_domain(cfg, 0);
    EXPECT_EQ(dialogs.gateway_settings(main, dom), dlg_cancel);

    set_domain(cfg);
    rc = run_entry([&](CDialogGw&) { set_state(STATE_online, 0x1); });
    EXPECT_EQ(rc, IDCANCEL);
    EXPECT_TRUE(f.link.sent.empty());
    EXPECT_EQ(f.u.listener_count(), 0u);
}

TEST_F(gateway, escape_in_a_page_cancels_and_enter_keeps_it_open)
{
    const int rc = run_entry([&](CDialogGw& d) {
        QLineEdit* start = d.pool_page().item<QLineEdit>(IDC_POOL_START);
        start->setFocus();
        // Enter in an edit field must not act as OK, while Escape in the same field has to end the
        // whole sheet and not only the page. The check between the two keys shows which of them
        // closed it.
        QTest::keyClick(start, Qt::Key_Return);
        EXPECT_TRUE(d.isVisible());
        QTest::keyClick(start, Qt::Key_Escape);
    });
    EXPECT_EQ(rc, IDCANCEL);
    EXPECT_TRUE(f.link.sent.empty());
}

} // namespace
