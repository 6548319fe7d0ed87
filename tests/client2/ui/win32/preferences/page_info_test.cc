// The Info page in a sheet on the recording link: what it sets once at
// opening, what follows the state events, the e-mail request at opening,
// and the two links: withdrawing a pending request, the name dialog.

#include "client2/ui/win32/preferences/page_info.h"

#include "client2/ui/preferences/page_info_view.h"
#include "client2/ui/win32/controls/cx_link.h"
#include "client2/ui/win32/requests/dialog_set_nick.h"
#include "../request_dialog_fixture.h"
#include "support/event_round_trip.h"

namespace {

struct info_page : request_dialog_fixture {
    ui_dialog sheet{9999, nullptr};
    CDialogConfigInfo page{f.u, &sheet};
    page_sheet pages;

    info_page()
    {
        load_english();
        f.cfg.username = "123456789";
        f.cfg.own_version = {2, 3, 1, 7};
        f.sta.nickname = "ann";
        f.sta.email = "ann@example.org";
        f.sta.conn.type = 1;
    }
    ~info_page() override { lng_parse(""); }

    // Kept out of the constructor so that a test can change f.sta first: the page reads the state
    // while it is opened, not when it is constructed.
    void open()
    {
        pages.add(&page, QRect(0, 0, 420, 340));
        pages.show(0);
        sheet.resize(440, 360);
        sheet.show();
    }
    // Reads edit fields and labels alike; the id must name one of these two.
    std::string text(uint32_t id) const
    {
        QWidget* w = page.GetDlgItem(id);
        if (auto* e = qobject_cast<QLineEdit*>(w))
            return e->text().toStdString();
        return qobject_cast<QLabel*>(w)->text().toStdString();
    }
    bool shown(uint32_t id) const { return !page.GetDlgItem(id)->isHidden(); }
    bool enabled(uint32_t id) const { return page.GetDlgItem(id)->isEnabled(); }
    QColor account_colour() const { return page.GetDlgItem(IDC_ACCOUNT_EDIT)->palette().color(QPalette::Text); }
    // Taken from the page's own palette, so the comparison doesn't depend on the colours of the
    // platform's style.
    QColor grey() const { return page.palette().color(QPalette::Disabled, QPalette::WindowText); }
};

TEST_F(info_page, a_pending_request_is_grey_and_its_link_withdraws_it_without_a_dialog)
{
    // 0x100 marks the request as pending: the address gets its "(Pending)" suffix and the link its
    // text number 2.
    f.sta.bits2 = 0x100;
    open();
    EXPECT_EQ(text(IDC_VERSION), "Tarnell VPN Client, version 2.3.1.7");
    EXPECT_EQ(text(IDC_ID_EDIT), "123456789");
    EXPECT_EQ(text(IDC_NAME_EDIT), "ann");
    EXPECT_EQ(text(IDC_ACCOUNT_EDIT), "ann@example.org (Pending)");
    EXPECT_EQ(account_colour(), grey());
    EXPECT_TRUE(shown(IDC_ACCOUNT_LINK));
    EXPECT_TRUE(enabled(IDC_ACCOUNT_LINK));
    EXPECT_EQ(text(IDC_ACCOUNT_LINK), lng_text(IDD_CONFIG_INFO, IDC_ACCOUNT_LINK, 2));
    EXPECT_EQ(text(IDC_CONN_TYPE), "native Tarnell protocol");
    expect_texts_fit(page);
    EXPECT_TRUE(f.link.sent.empty()); // not attached: no e-mail request

    bool dialog = false;
    QTimer watch;
    // A modal dialog would block inside its own event loop, so a timer looks for one every 10 ms
    // and cancels it. A wrong dialog then fails the check below instead of hanging the test.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            dialog = true;
            qobject_cast<ui_dialog*>(w)->EndDialog(IDCANCEL);
        }
    });
    watch.start(10);
    QTest::mouseClick(page.GetDlgItem(IDC_ACCOUNT_LINK), Qt::LeftButton);
    // Whatever the click posted has run: a window it opened was seen.
    ASSERT_TRUE(event_round_trip());
    EXPECT_FALSE(dialog);
    ASSERT_EQ(f.link.sent.size(), 1u);
    // The length is passed because the message holds zero bytes: read as a C string it would end
    // after the first byte.
    EXPECT_EQ(f.link.sent[0], bytes("\x20\x00\x00", 3));
}

TEST_F(info_page, state_events_refill_it_and_an_attached_client_asks_for_its_email_once)
{
    // 0x80 is the attached state, without the pending bit: opening sends the e-mail request, and
    // the address shows plain with no account link.
    f.sta.bits2 = 0x80;
    f.sta.account_flag = true;
    open();
    ASSERT_EQ(f.link.sent.size(), 1u);
    EXPECT_EQ(f.link.sent[0], bytes("\x21\x93", 2));
    EXPECT_EQ(text(IDC_ACCOUNT_EDIT), "ann@example.org");
    EXPECT_NE(account_colour(), grey());
    EXPECT_FALSE(shown(IDC_ACCOUNT_LINK));
    EXPECT_TRUE(shown(IDC_NICK_LINK));
    EXPECT_TRUE(enabled(IDC_NICK_LINK));

    // Offline, managed, not attached: the name link goes, the account link
    // shows disabled; the version and the id stay as they were set.
    shared_state s;
    s.state = 2;
    s.bits2 = 0x2;
    s.nickname = "bob";
    s.conn.proxy_name = "proxy.lan";
    s.conn.proxy_port = 8080;
    // Changed before the event, so the old id still shown at the end proves that a refill leaves
    // that field alone.
    f.cfg.username = "999999999";
    // Goes in as an encoded message through the dispatcher, so the page refills as a registered
    // listener and not by a direct call.
    ui_ipc_dispatch(f.u, state_msg(s));
    EXPECT_EQ(text(IDC_NAME_EDIT), "bob");
    EXPECT_FALSE(shown(IDC_NICK_LINK));
    EXPECT_TRUE(shown(IDC_ACCOUNT_LINK));
    EXPECT_FALSE(enabled(IDC_ACCOUNT_LINK));
    EXPECT_EQ(text(IDC_ACCOUNT_EDIT), "-");
    EXPECT_EQ(text(IDC_CONN_TYPE), "not connected");
    EXPECT_EQ(text(IDC_SERVER_ADDR), "-");
    EXPECT_EQ(text(IDC_PROXY_ADDR), "proxy.lan:8080");
    EXPECT_FALSE(shown(IDC_LABEL8));
    EXPECT_EQ(text(IDC_ID_EDIT), "123456789");
    // Still the one request from opening: a state event doesn't ask again.
    EXPECT_EQ(f.link.sent.size(), 1u);

    pages.destroy();
    // Destroying the pages must also unregister them, or a later event would be delivered to a
    // page already torn down.
    EXPECT_EQ(f.u.listener_count(), 0u);
}

TEST_F(info_page, the_name_link_opens_the_client_name_dialog_over_the_page)
{
    open();
    QWidget* parent = nullptr;
    // Queued first because OnNickLink returns only when its modal dialog has ended. The parent is
    // noted here, while the dialog still exists, and compared afterwards.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<CDialogSetNick*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        parent = d->parentWidget();
        d->EndDialog(IDCANCEL);
    });
    page.OnNickLink();
    EXPECT_EQ(parent, &page);
    // Neither opening, with the attached bit unset, nor a cancelled name dialog sends anything.
    EXPECT_TRUE(f.link.sent.empty());
}

} // namespace
