// The Info and Security pages and the gateway settings dialog on a real X
// display with the window manager's frame: every label's text fits its
// rectangle, every edit shows its whole text, and the key list's columns
// fit the list. With TARNELL_KEEP_SCREENSHOT=DIR each window is saved
// there.

#include "client2/ui/win32/preferences/dialog_gateway.h"
#include "client2/ui/win32/preferences/page_info.h"
#include "client2/ui/win32/preferences/page_security.h"
#include "client2/ui/win32/controls/cx_tab_ctrl.h"
#include "client2/ui/win32/app/ui_app.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "client2/shared/domain_info.h"
#include "client2/shared/ipc_types.h"
#include "client2/ui/requests/gateway_settings.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/preferences/page_info_view.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "support/fake_key_store.h"
#include "support/test_paths.h"
#include "support/ui_fixture.h"

namespace {

// Compares what each label, check box, button and edit under d needs, by font metrics or size
// hint, with the size it was laid out at, so the page must have its final size before the call.
// The checks do not stop at a failure, so one run reports every text that is too large.
void expect_page_texts_fit(const QWidget& d)
{
    for (const QLabel* l : d.findChildren<QLabel*>()) {
        // This asks for the label's own hiding, not that of a parent, so labels on a page that is
        // not on screen are still measured.
        if (l->isHidden())
            continue;
        const int flags = l->wordWrap() ? Qt::TextWordWrap : 0;
        // The height of 10000 lets wrapped text grow downwards freely. Without the wrap flag the
        // text stays on its line and may come out wider than the label, which the width check then
        // catches.
        QRect need = l->fontMetrics().boundingRect(QRect(0, 0, l->width(), 10000), flags, l->text());
        EXPECT_LE(need.height(), l->height()) << l->text().toStdString();
        EXPECT_LE(need.width(), l->width()) << l->text().toStdString();
    }
    for (const QCheckBox* c : d.findChildren<QCheckBox*>())
        EXPECT_LE(c->sizeHint().width(), c->width()) << c->text().toStdString();
    // A size hint includes the style's padding, so it may exceed the button by 8 pixels: a button
    // 80 wide passes with a hint of 88 and fails with 89.
    for (const QPushButton* b : d.findChildren<QPushButton*>())
        EXPECT_LE(b->sizeHint().width(), b->width() + 8) << b->text().toStdString();
    for (const QLineEdit* e : d.findChildren<QLineEdit*>()) {
        // The style needs the edit's rectangle and state to work out the area inside its frame.
        // With 100 pixels there, a text may be at most 98 wide.
        QStyleOptionFrame o;
        o.initFrom(e);
        QRect inner = e->style()->subElementRect(QStyle::SE_LineEditContents, &o, e);
        EXPECT_LE(e->fontMetrics().horizontalAdvance(e->text()), inner.width() - 2) << e->text().toStdString();
        EXPECT_LE(e->fontMetrics().height(), e->height()) << e->text().toStdString();
    }
}

// Call it once the window is shown. The assertion leaves only this function when it fails, so the
// calling test goes on. Without the environment variable the wait for exposure is all that
// happens.
void shoot_page(QWidget& d, const char* name)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    if (const char* dir = getenv("TARNELL_KEEP_SCREENSHOT")) {
        // The window manager's frame comes after the window first shows.
        (void)QTest::qWaitFor([&d] { return d.frameGeometry() != d.geometry(); }, 2000);
        QCoreApplication::processEvents();
        d.repaint();
        // The picture is cut from the screen at the outer frame's place, not rendered from the
        // widget, so the title bar and whatever lies over the window are in it too.
        QRect frame = d.frameGeometry();
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }
}

struct preferences_screen : ::testing::Test {
    ui_fixture f;

    preferences_screen()
    {
        std::ifstream in(std::string(test_paths::source_dir) + "/client2/ui/tarnell_en.lng");
        std::stringstream s;
        s << in.rdbuf();
        // An ASSERT cannot be used in a constructor, so a failed load is recorded and the test
        // body still runs.
        EXPECT_TRUE(lng_parse(s.str()));
        ui_palette_init();
    }
    // The string table outlives the fixture, so it is emptied here to keep English texts out of
    // later tests.
    ~preferences_screen() override { lng_parse(""); }
};

// A sheet as the Preferences window will hold the pages.
struct test_sheet {
    ui_dialog d{9999, nullptr};
    page_sheet pages;
    void show(CDialogPage& p)
    {
        d.setWindowTitle("Preferences");
        d.resize(560, 460);
        // In a sheet of 560 by 460 this leaves a margin of 10 on every side: 10 + 540 + 10 = 560.
        pages.add(&p, QRect(10, 10, 540, 440));
        pages.show(0);
        d.Create();
    }
};

} // namespace

TEST_F(preferences_screen, info_page)
{
    f.cfg.username = "123456789";
    f.cfg.own_version = {2, 3, 10, 1234};
    f.sta.state = STATE_online;
    f.sta.bits2 = 0x100;
    f.sta.nickname = "A rather long client name";
    f.sta.email = "someone@example.org";
    f.sta.conn.type = 4;
    f.sta.conn.server_name = "srv1.tarnell.example";
    f.sta.conn.server_port = 443;
    // The highest byte comes first: 0xC0A80101 is 192.168.1.1.
    f.sta.conn.proxy_addr = 0xC0A80101;
    f.sta.conn.proxy_port = 3128;
    test_sheet s;
    // The page lives on the stack with the sheet as its parent, so it must be declared after the
    // sheet. It is then destroyed first, and the parent never tries to delete it.
    CDialogConfigInfo page(f.u, &s.d);
    s.show(page);
    expect_page_texts_fit(page);
    shoot_page(s.d, "info_page");
    // The sheet was given a pointer to the page, so it lets go of it while the page still exists.
    s.pages.destroy();
}

TEST_F(preferences_screen, security_page)
{
    f.cfg.client_pub = fake_key_store::key_of(0xABCD).key;
    f.cfg.label_defaults.compile_labels();
    f.add_peer("123-456-789", "carol");
    test_sheet s;
    shared_config edited;
    CDialogConfigSecurity page(f.u, edited, &s.d);
    s.show(page);
    fake_key_store store;
    store.keys["123-456-789"] = fake_key_store::key_of(1, 4);
    store.keys["234-567-890"] = fake_key_store::key_of(2, 1);
    size_t done = 0;
    // The size is read again on each round, so requests that the page sends in reaction to an
    // answer are answered as well.
    while (done < f.link.sent.size())
        store.answer_sent(f.u, f.link.sent, done);
    QTreeWidget* list = page.list();
    // One row for this computer and one for each of the two stored keys. The second key's id was
    // never added as a peer and still gets its row.
    ASSERT_EQ(list->topLevelItemCount(), 3);
    expect_page_texts_fit(page);
    // The four columns fill the list without a horizontal scroll bar.
    int width = 0;
    for (int c = 0; c < 4; c++)
        width += list->columnWidth(c);
    EXPECT_LE(width, list->viewport()->width());
    list->topLevelItem(1)->setSelected(true);
    shoot_page(s.d, "security_page");
    s.pages.destroy();
}

TEST_F(preferences_screen, gateway_settings)
{
    vpn_domain_cfg cfg;
    cfg.l2 = false;
    cfg.lan_dhcp = false;
    cfg.start_ip = 0xC0A80164;
    cfg.end_ip = 0xC0A801C8;
    cfg.netmask = 0xFFFFFF00;
    cfg.def_gateway = 0xC0A80101;
    cfg.dns_suffix = "office.example.org";
    cfg.dns_servers = {0xC0A80101, 0xC0A80102};
    cfg.subnets = {{0xAC100400, 0xFFFFFF00}, {0x0A000000, 0xFF000000}};
    domain_info dom;
    dom.name = "Tarnell - 900-000-077";
    dom.gateway = dom.roaming = 1;
    dom.cfg = cfg;
    // The message is the type byte followed by the written domain. It has to be dispatched before
    // the dialog is made, which is given only the domain's name.
    bytes m(1, char(IPC_ev_set_domain));
    domain_info_write(m, dom);
    ui_ipc_dispatch(f.u, m);

    CDialogGw d(f.u, dom.name, nullptr);
    d.Create();
    expect_page_texts_fit(d.pool_page());
    shoot_page(d, "gateway_pool");
    d.pool_page().item<QLineEdit>(IDC_POOL_END)->setText("192.168.2.1");
    EXPECT_FALSE(d.tabs()->SetCurSel(1));
    shoot_page(d, "gateway_pool_balloon");
    d.pool_page().item<QLineEdit>(IDC_POOL_END)->setText("192.168.1.200");
    ASSERT_TRUE(d.tabs()->SetCurSel(1));
    expect_page_texts_fit(d.subnet_page());
    // The two columns share the list's width.
    QTreeWidget* nets = d.subnet_page().list();
    // Both checks allow 4 pixels: in a viewport 300 wide the columns must total at least 296 and
    // the first must have at least 146.
    EXPECT_GE(nets->columnWidth(0) + nets->columnWidth(1), nets->viewport()->width() - 4);
    EXPECT_GE(nets->columnWidth(0), nets->viewport()->width() / 2 - 4);
    shoot_page(d, "gateway_subnets");

    bool seen = false;
    // OnAdd blocks in the subnet dialog's own event loop, so this step is queued beforehand and
    // runs inside that loop. It must end the dialog, or OnAdd would not return; seen proves that
    // it ran.
    QTimer::singleShot(0, [&] {
        auto* s = qobject_cast<CDialogSubnet*>(QApplication::activeModalWidget());
        ASSERT_TRUE(s);
        expect_page_texts_fit(*s);
        shoot_page(*s, "subnet");
        seen = true;
        s->EndDialog(IDCANCEL);
    });
    d.subnet_page().OnAdd();
    EXPECT_TRUE(seen);
    d.EndDialog(IDCANCEL);
}
