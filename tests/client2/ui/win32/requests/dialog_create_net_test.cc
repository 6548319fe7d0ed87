// The create-network dialog on the recording link, and through it the
// request-dialog pattern that every request dialog shares: checks before
// sending, the waiting state, the answers, the state rule and the
// registration with the `ui`.

#include "client2/ui/win32/requests/dialog_create_net.h"

#include <QLabel>

#include "client2/ui/text/lng.h"
#include "client2/ui/requests/net_dialogs.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "../recording_launcher.h"
#include "../request_dialog_fixture.h"
#include "support/hex.h"
#include "support/log_capture.h"

namespace {

using create_net = request_dialog_fixture;

// A free function, so it reaches the fixture's static type() through the alias. It stops short of
// OK, which leaves each test free to look at the dialog between filling and pressing.
void fill(CDialogCreateNet& d, const char* name, const char* pass, const char* confirm)
{
    create_net::type(d, IDC_NAME, name);
    create_net::type(d, IDC_PASS, pass);
    create_net::type(d, IDC_PASS2, confirm);
}

TEST_F(create_net, a_short_name_is_refused_at_its_edit_and_nothing_is_sent)
{
    CDialogCreateNet d(f.u, nullptr);
    // The callback runs while the dialog is open and has to end it itself. Here OnCancel does so,
    // and run() hands back its IDCANCEL.
    int result = run(d, [&] {
        // Three letters are too few for a name. The two passwords agree, so the name is the one
        // thing left to object to.
        fill(d, "abc", "pw", "pw");
        press_ok(d);
        EXPECT_EQ(balloon(d), balloon_of(IDC_NAME, IDS_CREATE_E_NAME));
        EXPECT_FALSE(d.waiting());
        EXPECT_TRUE(ok_enabled(d));
        d.OnCancel();
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(f.link.sent.empty());
}

TEST_F(create_net, sends_the_request_waits_and_words_a_taken_name)
{
    log_capture logs;
    CDialogCreateNet d(f.u, nullptr);
    int result = run(d, [&] {
        fill(d, "home-net", "pw", "pw");
        press_ok(d);
        ASSERT_EQ(f.link.sent.size(), 1u);
        // On the wire: type byte 05, a length byte 08 with the eight letters of home-net, then
        // length 02 with pw. The confirmation is compared in the dialog and not sent, so the
        // password appears once.
        EXPECT_EQ(to_hex(f.link.sent[0]), to_hex(hex_bytes("05 08") + "home-net" + hex_bytes("02") + "pw"));
        EXPECT_TRUE(d.waiting());
        EXPECT_FALSE(ok_enabled(d));
        // The edits stay usable while it waits.
        EXPECT_TRUE(d.item<QLineEdit>(IDC_NAME)->isEnabled());

        // Result 15 keeps the dialog open and ends the waiting state. The expected words are
        // written out here instead of looked up by id, which pins the text the user reads.
        answer(IPC_create_net, 15);
        EXPECT_EQ(balloon(d), shown_balloon(IDC_NAME, "This network ID has been taken."));
        EXPECT_FALSE(d.waiting());
        EXPECT_TRUE(ok_enabled(d));

        // Corrected and sent again; the balloon goes as the name changes,
        // and this time the network is created.
        d.item<QLineEdit>(IDC_NAME)->setText("home-net-2");
        // An id of 0 in the pair stands for no balloon. Setting the text from code counts as a
        // change of the name just as typing does.
        EXPECT_EQ(balloon(d).first, 0u);
        press_ok(d);
        answer(IPC_create_net, 1);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(f.link.sent.size(), 2u);
    // The member is read after the run: OK has copied the edit's text back into it, so it holds
    // the corrected name and not the first one.
    EXPECT_EQ(d.name, u"home-net-2");
    EXPECT_TRUE(logs.contains("ipc: sending create_net, [home-net]\n")) << logs.text();
    // The search covers the whole captured log, so no name or other text used in this test may
    // contain the letters pw, or the check fails for the wrong reason.
    EXPECT_FALSE(logs.contains("pw")) << "the password reached the log";
}

// The name's edit stops at 64 units; the passwords' take a network
// password's 255 bytes, so 70 letters go in whole.
TEST_F(create_net, ok_follows_the_name_whose_edit_takes_64_units)
{
    CDialogCreateNet d(f.u, nullptr);
    run(d, [&] {
        EXPECT_FALSE(ok_enabled(d)) << "disabled at opening";
        type(d, IDC_NAME, "n");
        EXPECT_TRUE(ok_enabled(d));
        // A real key press empties the edit again, which shows that OK follows the text both ways
        // and is not merely switched on by the first letter.
        QTest::keyClick(d.item<QLineEdit>(IDC_NAME), Qt::Key_Backspace);
        EXPECT_FALSE(ok_enabled(d));
        // Seventy lies between the two limits, so one string tests both: the name keeps 64 and
        // drops 6, while each password edit keeps all 70.
        for (auto [id, kept] : {std::pair{IDC_NAME, 64}, {IDC_PASS, 70}, {IDC_PASS2, 70}}) {
            type(d, id, std::string(70, 'x').c_str());
            EXPECT_EQ(d.item<QLineEdit>(id)->text().size(), kept) << id;
        }
        EXPECT_EQ(d.item<QLineEdit>(IDC_PASS)->echoMode(), QLineEdit::Password);
        EXPECT_EQ(d.item<QLineEdit>(IDC_PASS2)->echoMode(), QLineEdit::Password);
        d.OnCancel();
    });
}

TEST_F(create_net, presets_are_loaded_and_read_back)
{
    CDialogCreateNet d(f.u, nullptr);
    // Members set before the run are the presets. The dialog loads them into its edits at opening
    // and writes the edits back on OK.
    d.name = u"preset-net";
    d.password = u"p";
    d.confirmation = u"p";
    int result = run(d, [&] {
        EXPECT_EQ(d.item<QLineEdit>(IDC_NAME)->text(), "preset-net");
        press_ok(d); // the template keeps OK disabled until the name changes
        EXPECT_TRUE(f.link.sent.empty());
        // The keys go in behind the preset, giving preset-netx. This first change of the name is
        // what enables OK.
        QTest::keyClicks(d.item<QLineEdit>(IDC_NAME), "x");
        press_ok(d);
        answer(IPC_create_net, 1);
    });
    EXPECT_EQ(result, IDOK);
    // The length byte is 0b because preset-netx has 11 letters. The password p, which was not
    // touched in the dialog, goes out from its preset with length 01.
    EXPECT_EQ(to_hex(f.link.sent.at(0)), to_hex(hex_bytes("05 0b") + "preset-netx" + hex_bytes("01") + "p"));
}

// How a waiting dialog ends: each row starts from a sent request.
TEST_F(create_net, endings_while_waiting)
{
    struct row {
        const char* what;
        // The lambdas in the table capture nothing, so the fixture and the dialog of the current
        // row are handed to them as arguments.
        std::function<void(create_net&, CDialogCreateNet&)> act;
        int want;
    } rows[] = {
        {"attach needed", [](create_net& t, CDialogCreateNet&) { t.answer(IPC_create_net, 167); }, ID_ATTACH_NEEDED},
        {"OK again", [](create_net&, CDialogCreateNet& d) { d.OnOK(); }, IDCANCEL},
        {"Escape", [](create_net&, CDialogCreateNet& d) { QTest::keyClick(&d, Qt::Key_Escape); }, IDCANCEL},
        {"offline", [](create_net& t, CDialogCreateNet&) { t.set_state(2, 0); }, IDCANCEL},
        {"managed without the permission", [](create_net& t, CDialogCreateNet&) { t.set_state(17, 1); }, IDCANCEL},
        {"managed mode's closing value", [](create_net& t, CDialogCreateNet&) { t.set_state(17, 2 | 4); },
         IDCANCEL},
        {"a refusal is no answer",
         [](create_net& t, CDialogCreateNet& d) {
             // The refusal carries 5, the same value as the type byte of the request that is
             // waiting, and still does not end the wait. Neither does the message after it, nor a
             // managed state that keeps bit 4. Only the create_net answer closes the dialog, with
             // IDOK.
             ui_ipc_dispatch(t.f.u, msg_of({IPC_req_refused, 5, 0, 0, 0, 0}));
             ui_ipc_dispatch(t.f.u, msg_of({IPC_fn_modify, 1, 0, 0, 0, 0}));
             t.set_state(17, 1 | 4); // managed, with the permission to create
             EXPECT_TRUE(d.waiting());
             t.answer(IPC_create_net, 1);
         },
         IDOK},
    };
    for (const row& r : rows) {
        // Rows share one fixture. Without the clearing, the count below would include earlier
        // requests, and without the state reset, a row after "offline" would open its dialog in
        // state 2.
        f.link.sent.clear();
        f.sta.state = STATE_online;
        CDialogCreateNet d(f.u, nullptr);
        int result = run(d, [&] {
            fill(d, "home-net", "pw", "pw");
            press_ok(d);
            ASSERT_TRUE(d.waiting());
            r.act(*this, d);
        });
        EXPECT_EQ(result, r.want) << r.what;
        // Still one request: the ending itself sends nothing, and a second OK while waiting
        // cancels instead of sending again.
        EXPECT_EQ(f.link.sent.size(), 1u) << r.what;
        // Both registrations must be gone, the listener and the answer callback. One left behind
        // would point at a dialog that is destroyed at the end of this pass.
        EXPECT_EQ(f.u.listener_count(), 0u) << r.what;
        EXPECT_EQ(f.u.ack_cb(), nullptr) << r.what;
    }
}

TEST_F(create_net, registers_at_opening_and_an_answer_after_the_end_is_only_logged)
{
    log_capture logs;
    {
        // The inner scope keeps the dialog alive after its run has ended, so the checks can tell
        // what the end of the run cleans up from what the destructor would.
        CDialogCreateNet d(f.u, nullptr);
        int result = run(d, [&] {
            EXPECT_TRUE(f.u.has_listener(&d));
            // The `ui` holds a pointer to the dialog's ui_ack_cb base, whose address may differ
            // from that of the dialog itself, hence the cast before comparing.
            EXPECT_EQ(f.u.ack_cb(), static_cast<ui_ack_cb*>(&d));
            fill(d, "home-net", "pw", "pw");
            press_ok(d);
            set_state(6, 0);
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(f.u.ack_cb(), nullptr) << "cleared when the run ended, before the object goes";
        EXPECT_EQ(f.u.listener_count(), 0u);
        // With no callback registered, the answer reaches no dialog. The object still exists, so a
        // changed result() would show if it did.
        answer(IPC_create_net, 1);
        EXPECT_EQ(d.result(), IDCANCEL);
    }
    EXPECT_TRUE(logs.contains("ui: set ack_cb 00000000\n")) << logs.text();
    EXPECT_TRUE(logs.contains("ipc: received create_net, rc 1, arg 0\n")) << logs.text();
}

// Gives the info texts and the label known contents through the language table. TearDown empties
// the table again, because it outlives a test and other tests here expect those texts to be
// missing.
struct create_net_texts : create_net {
    void SetUp() override
    {
        ASSERT_TRUE(lng_parse("IDD_CREATE_NET.IDC_LABEL2 = \"Upper [l]text[/].\"\n"
                              "IDD_CREATE_NET.IDC_LABEL1 = \"See [l page=nets]the page[/] or [l]why[/].\"\n"
                              "IDD_NET_PASS.IDC_LABEL3 = \"Once more:\"\n"));
    }
    void TearDown() override { lng_parse(""); }

    // Clicks the character at index pos of the plain text, with the markup not counted. The x is
    // midway between the cursor positions before and after it, and the y comes from the first, so
    // both must lie on one line. The point is in viewport coordinates, as cursorRect gives them.
    static void click_link(CxRichEditCtrl* m, int pos)
    {
        QTextCursor c(m->document());
        c.setPosition(pos);
        QRect r0 = m->cursorRect(c);
        c.setPosition(pos + 1);
        QRect r1 = m->cursorRect(c);
        QTest::mouseClick(m->viewport(), Qt::LeftButton, {}, QPoint((r0.center().x() + r1.center().x()) / 2, r0.center().y()));
    }
};

TEST_F(create_net_texts, info_texts_come_from_the_language_file_and_their_links_open_the_redirect)
{
    recording_launcher rec;
    f.sta.redirect_base = "https://www.example.test/r.asp?";
    CDialogCreateNet d(f.u, nullptr);
    std::string info_upper, info_lower;
    run(d, [&] {
        auto* upper = d.item<CxRichEditCtrl>(IDC_LABEL2);
        auto* lower = d.item<CxRichEditCtrl>(IDC_LABEL1);
        EXPECT_EQ(upper->toPlainText(), "Upper text.");
        EXPECT_EQ(lower->toPlainText(), "See the page or why.");
        // This label has no key of its own dialog: its text is the IDD_NET_PASS.IDC_LABEL3 entry
        // from SetUp.
        EXPECT_EQ(d.item<QLabel>(IDC_LABEL6)->text(), "Once more:");
        EXPECT_TRUE(upper->isReadOnly());
        EXPECT_EQ(upper->textInteractionFlags(), Qt::LinksAccessibleByMouse) << "no caret, no selection";

        // In "See the page or why." index 5 is the h of "the", inside the first link, whose markup
        // names a target.
        click_link(lower, 5); // "the page": the redirect address and its target
        // Set up before the click, since the box is modal and the click does not return until
        // something has answered it.
        answer_next_box(1, &info_lower);
        click_link(lower, 18); // "why": no target
        answer_next_box(1, &info_upper);
        // Index 7 is the e of "text" in "Upper text.". This link has no target either, so it
        // brings up the same explanation.
        click_link(upper, 7);
        d.OnCancel();
    });
    // Three links were clicked and one program started: the target page=nets is appended to the
    // redirect base, and the links without a target open a box instead.
    EXPECT_EQ(rec.started,
              (std::vector<std::vector<std::string>>{{"xdg-open", "https://www.example.test/r.asp?page=nets"}}));
    // The answer to "How do the two kinds differ?" names both kinds.
    for (const std::string& info : {info_lower, info_upper}) {
        EXPECT_EQ(info.rfind("A network created here is yours", 0), 0u) << info;
        EXPECT_NE(info.find("A network managed on the web page belongs to your web account"), std::string::npos)
            << info;
    }
}

TEST_F(create_net_texts, a_redirect_that_is_no_web_address_opens_nothing)
{
    recording_launcher rec;
    // Joined with the link's target this would make the local path /usr/bin/page=nets, which the
    // launcher must not be asked to open.
    f.sta.redirect_base = "/usr/bin/";
    CDialogCreateNet d(f.u, nullptr);
    run(d, [&] {
        click_link(d.item<CxRichEditCtrl>(IDC_LABEL1), 5);
        d.OnCancel();
    });
    EXPECT_TRUE(rec.started.empty());
}

TEST_F(create_net, without_the_language_files_keys_the_info_texts_and_the_label_are_empty)
{
    CDialogCreateNet d(f.u, nullptr);
    run(d, [&] {
        EXPECT_TRUE(d.item<CxRichEditCtrl>(IDC_LABEL1)->toPlainText().isEmpty());
        EXPECT_TRUE(d.item<CxRichEditCtrl>(IDC_LABEL2)->toPlainText().isEmpty());
        EXPECT_TRUE(d.item<QLabel>(IDC_LABEL6)->text().isEmpty());
        // The title and the button text are there without any language entries, unlike the info
        // texts and the label above.
        EXPECT_EQ(d.windowTitle(), "Create Network");
        EXPECT_EQ(d.item<QPushButton>(IDOK)->text(), "&Create");
        d.OnCancel();
    });
}

} // namespace

namespace {

TEST_F(create_net, the_english_texts_fit_the_template)
{
    ASSERT_TRUE(load_english());
    CDialogCreateNet d(f.u, nullptr);
    run(d, [&] {
        // An empty text would fit anywhere, so the info texts are first shown to be filled before
        // the fit is measured.
        EXPECT_FALSE(d.item<CxRichEditCtrl>(IDC_LABEL1)->toPlainText().isEmpty());
        EXPECT_FALSE(d.item<CxRichEditCtrl>(IDC_LABEL2)->toPlainText().isEmpty());
        EXPECT_EQ(d.item<QLabel>(IDC_LABEL6)->text(), "Confirm password:");
        expect_texts_fit(d);
        d.OnCancel();
    });
    // Empties the shared language table, so that tests which run later do not see the English
    // texts.
    lng_parse("");
}

} // namespace
