// The join-network dialog on the recording link: its check, the request
// with and without a password, the answers at their controls and the
// membership request of a network that approves its members by hand.

#include "client2/ui/win32/requests/dialog_join_net.h"

#include <QWidget>

#include "client2/ui/text/lng.h"
#include "client2/ui/requests/net_dialogs.h"
#include "client2/ui/win32/requests/dialog_create_net.h"
#include "client2/ui/win32/app/main_dialogs_widgets.h"
#include "../request_dialog_fixture.h"
#include "support/hex.h"
#include "support/recording_main_dialogs.h"

namespace {

using join_net = request_dialog_fixture;

// The expected join request: type 06, the id and the password each behind a one-byte length, then
// the flag. For home-net, pw and 0 that is 06 08, the id, 02, pw, 00. An empty password still
// leaves its length byte 00. Each string has to stay below 256 bytes.
bytes join_bytes(const std::string& id, const std::string& pass, uint8_t flag)
{
    return hex_bytes("06") + char(id.size()) + id + char(pass.size()) + pass + char(flag);
}

TEST_F(join_net, manual_approval_asked_then_submitted_ends_with_the_pending_notice)
{
    CDialogJoinNet d(f.u, nullptr);
    std::string question, notice;
    int result = run(d, [&] {
        type(d, IDC_NAME, "home-net");
        type(d, IDC_PASS, "pw");
        press_ok(d);
        // The reply to the box is arranged first, because the answer below opens the box and does
        // not return until it is closed.
        answer_next_box(1, &question); // Yes
        // The same result 231 arrives twice. With request_flag 0 it raises the question, and with
        // the flag at 1 it means the request is in, so the notice follows and the dialog ends with
        // IDOK.
        answer(IPC_join_net, 231);
        // Yes sends the second request from inside the first answer, so it is already on the link
        // here and the dialog is waiting again.
        ASSERT_EQ(f.link.sent.size(), 2u);
        EXPECT_TRUE(d.waiting());
        answer_next_box(1, &notice);
        answer(IPC_join_net, 231);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(d.request_flag, 1);
    ASSERT_EQ(f.link.sent.size(), 2u);
    EXPECT_EQ(to_hex(f.link.sent[0]), to_hex(join_bytes("home-net", "pw", 0)));
    // The repeat differs from the first request in its last byte alone: id and password are sent
    // again and the flag is now 1.
    EXPECT_EQ(to_hex(f.link.sent[1]), to_hex(join_bytes("home-net", "pw", 1)));
    EXPECT_EQ(question, QString::fromStdString(lng_text(1, IDS_JOIN_REQ_REQUIRED, 0)).toStdString());
    EXPECT_EQ(notice.rfind("Request submitted.", 0), 0u) << notice;
}

TEST_F(join_net, no_to_the_question_leaves_it_open_with_ok_enabled)
{
    CDialogJoinNet d(f.u, nullptr);
    int result = run(d, [&] {
        type(d, IDC_NAME, "home-net");
        press_ok(d);
        answer_next_box(2, nullptr); // No
        answer(IPC_join_net, 231);
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.waiting());
        EXPECT_TRUE(ok_enabled(d));
        // The flag stays 0 after No, so another press of OK would start with a plain request and
        // not a membership request.
        EXPECT_EQ(d.request_flag, 0);
        d.OnCancel();
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(f.link.sent.size(), 1u);
}

TEST_F(join_net, a_state_change_during_the_question_sends_nothing_more)
{
    CDialogJoinNet d(f.u, nullptr);
    int result = run(d, [&] {
        type(d, IDC_NAME, "home-net");
        press_ok(d);
        // The timer fires in the event loop of the question that answer() opens below. The session
        // goes offline while the question is still up, and only then is Yes clicked, so the late
        // Yes must not send the second request.
        QTimer::singleShot(0, [&] {
            set_state(2, 0);
            QTest::mouseClick(qobject_cast<CMessageBoxEx*>(QApplication::activeModalWidget())->button(1),
                              Qt::LeftButton);
        });
        answer(IPC_join_net, 231);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(f.link.sent.size(), 1u);
}

TEST_F(join_net, answers_at_their_controls_and_an_empty_password_is_sent_empty)
{
    // Result 24 stands in two rows on purpose: its words depend on whether a password was sent.
    // With an empty one the dialog says that a password is required, with "wrong" that it was
    // rejected.
    struct row {
        const char* pass;
        uint8_t result;
        shown_balloon want;
    } rows[] = {
        {"", 24, {IDC_PASS, "A password is required for joining this network"}},
        {"wrong", 24, {IDC_PASS, "Password rejected"}},
        {"", 20, balloon_of(IDC_NAME, IDS_JOIN_E_NOT_FOUND)},
        {"", 233, balloon_of(IDC_NAME, IDS_JOIN_E_LOCKED)},
        {"", 99, balloon_of(IDC_NAME, IDS_JOIN_E_HMM)},
    };
    for (const row& r : rows) {
        f.link.sent.clear();
        CDialogJoinNet d(f.u, nullptr);
        run(d, [&] {
            type(d, IDC_NAME, "home-net");
            type(d, IDC_PASS, r.pass);
            press_ok(d);
            answer(IPC_join_net, r.result);
            EXPECT_EQ(balloon(d), r.want) << int(r.result);
            EXPECT_TRUE(ok_enabled(d));
            d.OnCancel();
        });
        // The request is checked after the run; at() throws if nothing was sent instead of reading
        // past the end. Flag 0 shows that a plain join was asked for.
        EXPECT_EQ(to_hex(f.link.sent.at(0)), to_hex(join_bytes("home-net", r.pass, 0)));
    }
}

TEST_F(join_net, checks_the_id_and_follows_its_own_permission_bit)
{
    CDialogJoinNet d(f.u, nullptr);
    int result = run(d, [&] {
        EXPECT_FALSE(ok_enabled(d));
        EXPECT_EQ(d.windowTitle(), "Join Network");
        type(d, IDC_NAME, "abc");
        press_ok(d);
        // The rule for the id and its words are those of the create dialog, under the same string
        // id.
        EXPECT_EQ(balloon(d), balloon_of(IDC_NAME, IDS_CREATE_E_NAME));
        // Joining hangs on bit 8 and creating on bit 4. In managed mode 1 | 8 keeps this dialog
        // open and 1 | 4 ends it, while the create dialog stays open on 1 | 4.
        set_state(17, 1 | 8); // managed, joining allowed
        EXPECT_TRUE(d.isVisible());
        set_state(17, 1 | 4); // managed, only creating allowed
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(f.link.sent.empty());
}

} // namespace

namespace {

TEST_F(join_net, the_english_texts_fit_the_template)
{
    ASSERT_TRUE(load_english());
    CDialogJoinNet d(f.u, nullptr);
    run(d, [&] {
        expect_texts_fit(d);
        d.OnCancel();
    });
    // The language table is shared by all tests of the program, so it is emptied again here.
    lng_parse("");
}

} // namespace

namespace {

// The program's entry points for the main window's create and join commands
// run the real dialogs over the main window and hand their results back,
// 1025 included.
using net_dialog_entries = request_dialog_fixture;

TEST_F(net_dialog_entries, run_the_dialogs_over_the_main_window_and_return_their_results)
{
    struct row {
        const char* entry;
        uint8_t type;
        uint8_t result;
        int want;
    } rows[] = {
        {"create", IPC_create_net, 1, dlg_ok},
        {"create", IPC_create_net, 167, dlg_attach_needed},
        {"join", IPC_join_net, 1, dlg_ok},
        {"join", IPC_join_net, 167, dlg_attach_needed},
    };
    QWidget window;
    recording_main_window_ops main(&window);
    main_dialogs_widgets dialogs(f.u);
    for (const row& r : rows) {
        f.link.sent.clear();
        const bool create = r.entry == std::string("create");
        // The entry point below blocks in the dialog's own event loop, and this timer runs inside
        // it. The lambda may hold references to the row and to create because the call returns
        // before this pass of the loop ends.
        QTimer::singleShot(0, [&] {
            // Casting to the common base first lets one block drive either dialog; the check after
            // it makes sure that the right one was opened.
            auto* d = qobject_cast<request_dialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(d) << r.entry;
            EXPECT_TRUE(create ? qobject_cast<CDialogCreateNet*>(d) != nullptr
                               : qobject_cast<CDialogJoinNet*>(d) != nullptr);
            // The parent must be the window behind the operations object that was passed in, or
            // the dialog would not be modal over it.
            EXPECT_EQ(d->parentWidget(), &window);
            type(*d, IDC_NAME, "home-net");
            if (create) {
                type(*d, IDC_PASS, "pw");
                type(*d, IDC_PASS2, "pw");
            }
            press_ok(*d);
            answer(r.type, r.result);
        });
        const int rc = create ? dialogs.create_network(main) : dialogs.join_network(main);
        // Result 1 comes back as dlg_ok and 167 as dlg_attach_needed, for both commands alike.
        EXPECT_EQ(rc, r.want) << r.entry << " " << int(r.result);
        ASSERT_EQ(f.link.sent.size(), 1u) << r.entry;
        // The first byte of a request is its type, which shows that the entry point ran its own
        // dialog's request.
        EXPECT_EQ(uint8_t(f.link.sent[0].at(0)), r.type);
    }
}

} // namespace
