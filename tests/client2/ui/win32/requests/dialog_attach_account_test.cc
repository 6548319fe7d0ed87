// The attach dialog on the recording link: its offline rule, the request
// with the check box's flag, the answers, and the texts shown once it has
// ended, filled with the typed address as plain text.

#include "client2/ui/win32/requests/dialog_attach_account.h"

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include "client2/ui/requests/account_dialogs.h"
#include "client2/ui/win32/app/main_dialogs_widgets.h"
#include "../request_dialog_fixture.h"
#include "support/hex.h"
#include "support/recording_main_dialogs.h"

namespace {

using attach_account = request_dialog_fixture;

bytes attach_bytes(const std::string& email, uint8_t flag)
{
    return hex_bytes("20") + char(email.size()) + email + char(flag);
}

TEST_F(attach_account, offline_attach_shows_the_balloon_at_the_button_and_sends_once_online)
{
    f.sta.state = 2;
    CDialogAttachAccount d(f.u, nullptr);
    int result = run(d, [&] {
        EXPECT_FALSE(ok_enabled(d));
        EXPECT_TRUE(d.item<QCheckBox>(IDC_ATTACH_NETS)->isChecked());
        expect_texts_fit(d);
        type(d, IDC_EMAIL, "ann@host.example");
        press_ok(d);
        EXPECT_EQ(balloon(d), balloon_of(IDOK, IDS_E_ATTACH_NOT_ONLINE));
        EXPECT_TRUE(f.link.sent.empty());
        set_state(STATE_online, 0);
        EXPECT_TRUE(d.isVisible());
        press_ok(d);
        ASSERT_EQ(f.link.sent.size(), 1u);
        EXPECT_TRUE(d.waiting());
        // The wait says what it waits for and how long the engine gives the
        // servers (its Conn.Timeout, 300000 ms unless set).
        EXPECT_EQ(d.item<QLabel>(IDC_TEXT1)->text(), "Waiting for the server's answer (at most 5 minutes)...");
        expect_texts_fit(d);
        // Leaving online while waiting: the balloon, OK again, still open.
        set_state(2, 0);
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.waiting());
        EXPECT_TRUE(ok_enabled(d));
        EXPECT_EQ(d.item<QLabel>(IDC_TEXT1)->text(), "");
        EXPECT_EQ(balloon(d), balloon_of(IDOK, IDS_E_ATTACH_NOT_ONLINE));
        set_state(STATE_online, 0);
        d.item<QCheckBox>(IDC_ATTACH_NETS)->setChecked(false);
        press_ok(d);
        answer(IPC_cli_attach, 252);
        EXPECT_EQ(balloon(d), balloon_of(IDC_EMAIL, IDS_ATTACH_E_NOT_FOUND));
        press_ok(d);
        answer(IPC_cli_attach, 9);
        EXPECT_EQ(balloon(d), balloon_of(IDC_EMAIL, IDS_ATTACH_E_HMM));
        d.OnCancel();
    });
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(f.link.sent.size(), 3u);
    EXPECT_EQ(to_hex(f.link.sent[0]), to_hex(attach_bytes("ann@host.example", 1)));
    EXPECT_EQ(to_hex(f.link.sent[1]), to_hex(attach_bytes("ann@host.example", 0)));
}

TEST_F(attach_account, an_empty_address_sends_nothing_and_the_edit_takes_70_units)
{
    CDialogAttachAccount d(f.u, nullptr);
    run(d, [&] {
        auto* edit = d.item<QLineEdit>(IDC_EMAIL);
        type(d, IDC_EMAIL, std::string(71, 'a').c_str());
        EXPECT_EQ(edit->text().size(), 70);
        edit->clear();
        EXPECT_FALSE(ok_enabled(d));
        d.OnOK(); // Enter with the field empty
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(balloon(d).first, 0u);
        d.OnCancel();
    });
    EXPECT_TRUE(f.link.sent.empty());
}

TEST_F(attach_account, the_ending_answers_show_their_box_after_the_dialog_has_ended)
{
    struct row {
        const char* language; // a translation of IDS_E_ATTACH_MULTIPLE, or null
        uint8_t result;
        std::string want;
        int ended = dlg_ok;
    } rows[] = {
        {nullptr, 1, lng_text(1, IDS_ATTACH_OK, 0)},
        {nullptr, 168,
         "Unable to attach client.\nann@host.example is associated with multiple web accounts\nand has no account "
         "owner profile.\nUse the email of the account to which the client should be attached."},
        {"IDS_E_ATTACH_MULTIPLE = \"%n %s\"\n", 168, "%n ann@host.example"},
        // The engine's own answer once the servers left the request
        // unanswered for its Conn.Timeout: the wait ends, nothing attached.
        {nullptr, IPCR_no_answer,
         "The server did not answer the attach request within 5 minutes.\nThe client is not attached yet. Please try "
         "again later.",
         dlg_cancel},
    };
    QWidget window;
    recording_main_window_ops main(&window);
    main_dialogs_widgets dialogs(f.u);
    for (const row& r : rows) {
        lng_parse(r.language ? r.language : "");
        f.link.sent.clear();
        std::string shown;
        bool ended_before_box = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<CDialogAttachAccount*>(QApplication::activeModalWidget());
            ASSERT_TRUE(d);
            EXPECT_EQ(d->parentWidget(), &window);
            type(*d, IDC_EMAIL, "ann@host.example");
            press_ok(*d);
            QTimer::singleShot(0, [&, d] { ended_before_box = !d->isVisible(); });
            answer_next_box(1, &shown);
            answer(IPC_cli_attach, r.result);
        });
        EXPECT_EQ(dialogs.attach_account(main), r.ended) << int(r.result);
        EXPECT_TRUE(ended_before_box);
        EXPECT_EQ(shown, r.want);
        EXPECT_EQ(to_hex(f.link.sent.at(0)), to_hex(attach_bytes("ann@host.example", 1)));
    }
    lng_parse("");
}

} // namespace
