// The client name, online status and About dialogs: the name dialog's
// opening with the current name, its refusal of an empty one and its
// request; the status dialog's OK rule; the About box's lines and banner;
// and the main window's entry points that run them.

#include "client2/ui/win32/requests/dialog_set_nick.h"

#include <QWidget>

#include "client2/ui/requests/client_dialogs.h"
#include "client2/ui/requests/net_dialogs.h"
#include "client2/ui/png/png_decode.h"
#include "client2/ui/win32/app/dialog_about.h"
#include "client2/ui/win32/requests/dialog_cust_status.h"
#include "client2/ui/win32/app/main_dialogs_widgets.h"
#include "client2/ui/win32/controls/png_resource.h"
#include "../request_dialog_fixture.h"
#include "support/hex.h"
#include "support/recording_main_dialogs.h"

namespace {

struct client_windows : request_dialog_fixture {
    QWidget window;
    // Takes the address of window, so it has to stay declared after it.
    recording_main_window_ops main{&window};
    main_dialogs_widgets dialogs{f.u};

    static QLineEdit* edit(ui_dialog& d, uint32_t id) { return d.item<QLineEdit>(id); }
    static void click(ui_dialog& d, uint32_t id) { QTest::mouseClick(d.item<QPushButton>(id), Qt::LeftButton); }
    // DoModal blocks, so the script is queued first and runs from the dialog's event loop. The
    // script has to end the dialog itself, or this call does not return.
    static int run_plain(ui_dialog& d, const std::function<void()>& script)
    {
        QTimer::singleShot(0, script);
        return d.DoModal();
    }
};

TEST_F(client_windows, name_opens_with_the_current_name_and_sends_it_even_unchanged)
{
    f.sta.nickname = "K\xc3\xb6nig";
    CDialogSetNick d(f.u, &window);
    int result = run_plain(d, [&] {
        EXPECT_EQ(edit(d, IDC_NICK_CURRENT)->text(), QString::fromUtf8("K\xc3\xb6nig"));
        EXPECT_TRUE(edit(d, IDC_NICK_CURRENT)->isReadOnly());
        EXPECT_EQ(edit(d, IDC_NICK_NEW)->text(), QString::fromUtf8("K\xc3\xb6nig"));
        expect_texts_fit(d);
        click(d, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(f.link.sent.size(), 1u);
    // The type byte 0x13, then the length in bytes and the name in UTF-8. The name has five
    // characters, but its second takes two bytes, so the length is 6.
    EXPECT_EQ(to_hex(f.link.sent[0]), to_hex(hex_bytes("13 06") + "K\xc3\xb6nig"));
}

TEST_F(client_windows, name_refuses_an_empty_one_and_takes_64_units)
{
    CDialogSetNick d(f.u, nullptr);
    int result = run_plain(d, [&] {
        // No nickname was set, so the field opens empty. OK must leave the dialog open here, as
        // the rest of the script types into it.
        click(d, IDOK);
        // The extra parentheses keep the macro from splitting its argument at the comma inside the
        // braces.
        EXPECT_EQ((std::pair<uint32_t, std::string>{d.balloon().shown_id(), d.balloon().shown_text().toStdString()}),
                  balloon_of(IDC_NICK_NEW, IDS_NICK_E_EMPTY));
        EXPECT_TRUE(f.link.sent.empty());
        // One key more than the field takes: of 65 letters 64 stay.
        QTest::keyClicks(edit(d, IDC_NICK_NEW), QString(65, 'n'));
        EXPECT_EQ(edit(d, IDC_NICK_NEW)->text().size(), 64);
        click(d, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(f.link.sent.size(), 1u);
    // Type byte and length byte, then 64 letters of one byte each in UTF-8.
    EXPECT_EQ(f.link.sent[0].size(), 2u + 64u);
}

TEST_F(client_windows, status_needs_a_text_and_hands_it_back)
{
    struct row {
        const char* preset;
        bool ok_at_opening;
    } rows[] = {{"", false}, {"at lunch", true}};
    for (const row& r : rows) {
        std::string text = r.preset;
        // Queued before custom_status opens the dialog and blocks. The captured references stay
        // valid because the script runs before that call returns, within the same round of the
        // loop.
        on_dialog<CDialogCustStatus>([&](CDialogCustStatus& d) {
            EXPECT_EQ(d.parentWidget(), &window);
            EXPECT_EQ(edit(d, IDC_STATUS)->text().toStdString(), r.preset);
            EXPECT_EQ(d.item<QPushButton>(IDOK)->isEnabled(), r.ok_at_opening) << r.preset;
            edit(d, IDC_STATUS)->clear();
            EXPECT_FALSE(d.item<QPushButton>(IDOK)->isEnabled());
            // Enter must not get round the disabled OK button: with the field empty the dialog
            // stays open.
            QTest::keyClick(&d, Qt::Key_Enter);
            EXPECT_TRUE(d.isVisible());
            // Typing is ASCII only in QTest; the rest is inserted as a paste.
            edit(d, IDC_STATUS)->insert(QString::fromUtf8("d\xc3\xa9j\xc3\xa0 vu"));
            click(d, IDOK);
        });
        EXPECT_EQ(dialogs.custom_status(main, text), dlg_ok);
        EXPECT_EQ(text, "d\xc3\xa9j\xc3\xa0 vu");
    }
    std::string kept = "kept";
    // Escape cancels, and the caller's string must then come back untouched.
    on_dialog<CDialogCustStatus>([](CDialogCustStatus& d) { QTest::keyClick(&d, Qt::Key_Escape); });
    EXPECT_EQ(dialogs.custom_status(main, kept), dlg_cancel);
    EXPECT_EQ(kept, "kept");
    // Neither OK nor Cancel sends a request; the text is only handed back to the caller.
    EXPECT_TRUE(f.link.sent.empty());
}

TEST_F(client_windows, about_shows_the_version_in_its_translated_line_and_the_banner)
{
    f.cfg.own_version = {2, 3, 1, 7};
    // Only the first %s takes the version. Any later placeholder stays as written, and a
    // translation without one shows no version at all.
    struct row {
        const char* language;
        const char* want;
    } rows[] = {
        {"", "Version 2.3.1.7"},
        {"IDD_ABOUT.IDC_VERSION = \"Ausgabe %s %n %s\"\n", "Ausgabe 2.3.1.7 %n %s"},
        {"IDD_ABOUT.IDC_VERSION = \"Ausgabe\"\n", "Ausgabe"},
    };
    for (const row& r : rows) {
        // The empty table of the first row is let through whatever the parser returns; the other
        // rows must parse.
        ASSERT_TRUE(lng_parse(r.language) || !*r.language);
        on_dialog<CDialogAbout>([&](CDialogAbout& d) {
            EXPECT_EQ(d.parentWidget(), &window);
            EXPECT_EQ(d.windowTitle(), "About Tarnell");
            EXPECT_EQ(d.item<QLabel>(IDC_VERSION)->text().toStdString(), r.want);
            EXPECT_TRUE(d.item<QLabel>(IDC_NAME)->font().bold());
            auto* banner = d.findChild<QLabel*>("banner");
            ASSERT_TRUE(banner);
            EXPECT_EQ(banner->pixmap().height(), 64);
            // With the banner at the dialog's top edge, this keeps it from covering the name
            // below.
            EXPECT_LE(banner->height(), d.item<QLabel>(IDC_NAME)->y());
            expect_texts_fit(d);
            click(d, IDOK);
        });
        EXPECT_EQ(dialogs.about(main), dlg_ok);
    }
    // The last row's translation would otherwise stay loaded for later tests.
    lng_parse("");

    // The banner is the program's own drawing, in the form its decoder reads.
    std::unique_ptr<png_image> png = load_png_resource(IDB_ABOUT);
    // Stops the test when the picture cannot be loaded, before the pointer is used below.
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 640u);
    EXPECT_EQ(png->height, 64u);
}

} // namespace
