// The network access and password dialogs and the password prompt on the
// recording link: the boxes from the network's bits and permissions, the
// refill on set_network, set_net_bits and set_net_pass as sent and logged,
// and the ends on engine events; the prompt's mask, length and peer rules.

#include "client2/ui/win32/requests/dialog_net_access.h"

#include <QCheckBox>
#include <QWidget>

#include "client2/shared/shared_network.h"
#include "client2/ui/requests/net_access_dialogs.h"
#include "client2/ui/win32/requests/dialog_net_password.h"
#include "client2/ui/win32/controls/password_edit.h"
#include "client2/ui/win32/peer_window/dialog_set_password.h"
#include "client2/ui/win32/app/main_dialogs_widgets.h"
#include "../request_dialog_fixture.h"
#include "support/hex.h"
#include "support/log_capture.h"
#include "support/recording_main_dialogs.h"
#include "support/ui_messages.h"

namespace {

// Drives the dialogs as the engine would: networks and their changes arrive as set_network
// messages through the dispatcher, and the helpers read the boxes back as lists to compare in one
// step.
struct net_access : request_dialog_fixture {
    QWidget window;
    recording_main_window_ops main{&window};
    main_dialogs_widgets dialogs{f.u};

    // set_network for the network with these bits and permissions.
    void set_network(const std::string& id, uint32_t bits, uint32_t perm)
    {
        shared_network n;
        n.id = id;
        n.name = "net " + id;
        n.bits = bits;
        n.perm = perm;
        // The type byte comes first and the network's fields are appended behind it, the layout
        // that the dispatcher takes.
        bytes m(1, char(IPC_set_network));
        shared_network_write(m, n);
        ui_ipc_dispatch(f.u, m);
    }
    static QCheckBox* box(ui_dialog& d, uint32_t id) { return d.item<QCheckBox>(id); }
    static bool enabled(ui_dialog& d, uint32_t id) { return d.GetDlgItem(id)->isEnabled(); }
    static void click(ui_dialog& d, uint32_t id) { QTest::mouseClick(d.GetDlgItem(id), Qt::LeftButton); }
    // The order is lock, password, approve, which in the network's bits are 0x10, 0x20 and 0x40.
    static std::vector<bool> checks(ui_dialog& d)
    {
        return {box(d, IDC_LOCK)->isChecked(), box(d, IDC_PASS)->isChecked(), box(d, IDC_APPROVE)->isChecked()};
    }
    // Four entries where checks() has three, as the button that sets the password stands between
    // the password and approve boxes.
    static std::vector<bool> enabling(ui_dialog& d)
    {
        return {enabled(d, IDC_LOCK), enabled(d, IDC_PASS), enabled(d, IDC_SET_PASS), enabled(d, IDC_APPROVE)};
    }
};

TEST_F(net_access, boxes_follow_bits_and_permissions_and_ok_sends_every_box)
{
    // Bit 0x20 ticks the password box alone. Permission 0x10 frees the boxes, and the missing 0x08
    // leaves the button for the password disabled.
    set_network("900-1", 0x20, 0x10); // may change access, not the password
    log_capture logs;
    on_dialog<CDialogNetAccess>([&](CDialogNetAccess& d) {
        EXPECT_EQ(d.parentWidget(), &window);
        expect_texts_fit(d);
        EXPECT_EQ(checks(d), (std::vector<bool>{false, true, false}));
        EXPECT_EQ(enabling(d), (std::vector<bool>{true, true, false, true}));
        // Approve has to be clicked before lock, because a ticked lock disables the other boxes.
        click(d, IDC_APPROVE);
        click(d, IDC_LOCK);
        EXPECT_EQ(enabling(d), (std::vector<bool>{true, false, false, false}));
        click(d, IDOK);
    });
    EXPECT_EQ(dialogs.network_access(main, "900-1"), dlg_ok);
    ASSERT_EQ(f.link.sent.size(), 1u);
    // Disabled boxes still count: 0x20 from the network, 0x40 from approve and 0x10 from lock add
    // up to 0x70. The message carries the id behind its length 05, then two words that are both
    // 0x70 here.
    EXPECT_EQ(to_hex(f.link.sent[0]), to_hex(hex_bytes("15 05") + "900-1" + hex_bytes("00000070 00000070")));
    EXPECT_TRUE(logs.contains("ipc: sending set_net_bits, [900-1] 0x00000070 0x00000070\n"));
}

TEST_F(net_access, set_network_refills_the_boxes_and_other_networks_do_not)
{
    set_network("900-1", 0x40, 0x18);
    set_network("900-2", 0x70, 0x18);
    CDialogNetAccess d(f.u, "900-1", nullptr);
    QTimer::singleShot(0, [&] {
        // An edit not yet confirmed: the network has 0x40, so approve was ticked already and the
        // click adds the password box. The messages that follow show what may overwrite it.
        click(d, IDC_PASS);
        EXPECT_EQ(checks(d), (std::vector<bool>{false, true, true}));
        set_network("900-2", 0x10, 0x18);
        EXPECT_EQ(checks(d), (std::vector<bool>{false, true, true}));
        // The dialog's own network replaces the unconfirmed tick: 0x10 leaves lock alone ticked.
        // Without permission 0x10 everything is disabled, yet the dialog stays open.
        set_network("900-1", 0x10, 0x08);
        EXPECT_EQ(checks(d), (std::vector<bool>{true, false, false}));
        EXPECT_EQ(enabling(d), (std::vector<bool>{false, false, false, false}));
        // No bits and both permissions: with lock gone and the permission back, all four controls
        // are enabled again.
        set_network("900-1", 0x00, 0x18);
        EXPECT_EQ(enabling(d), (std::vector<bool>{true, true, true, true}));
        click(d, IDCANCEL);
    });
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    EXPECT_TRUE(f.link.sent.empty());
}

TEST_F(net_access, ends_without_sending_on_the_events_of_its_closing_table)
{
    struct row {
        const char* what;
        std::function<void(net_access&)> event;
    } rows[] = {
        {"deleted", [](net_access& t) { ui_ipc_dispatch(t.f.u, id_msg(IPC_del_network, "900-1")); }},
        {"offline", [](net_access& t) { t.set_state(2, 0); }},
        {"managed 2", [](net_access& t) { t.set_state(STATE_online, 2); }},
        {"access permission lost",
         [](net_access& t) {
             // Losing the permission does not close the dialog at once, as the refill test shows.
             // The state event sent after it makes the dialog look at the permission again and
             // end.
             t.set_network("900-1", 0, 0x08);
             t.set_state(STATE_online, 0);
         }},
    };
    for (const row& r : rows) {
        // Earlier rows may have left the session offline or deleted the network, so each pass sets
        // the state and both networks anew.
        set_state(STATE_online, 0);
        set_network("900-1", 0, 0x18);
        set_network("900-2", 0, 0x18);
        CDialogNetAccess d(f.u, "900-1", nullptr);
        QTimer::singleShot(0, [&] {
            // Deleting another network must pass by without effect, so that the end which follows
            // can be put down to the row's own event.
            ui_ipc_dispatch(f.u, id_msg(IPC_del_network, "900-2"));
            EXPECT_TRUE(d.isVisible()) << r.what;
            r.event(*this);
        });
        EXPECT_EQ(d.DoModal(), IDCANCEL) << r.what;
        EXPECT_EQ(f.u.listener_count(), 0u) << r.what;
    }
    EXPECT_TRUE(f.link.sent.empty());

    // A network that is not there: no window at all.
    CDialogNetAccess gone(f.u, "900-9", nullptr);
    // No timer is set to close anything, so this call has to return by itself.
    EXPECT_EQ(gone.DoModal(), IDCANCEL);
}

TEST_F(net_access, set_password_from_the_access_dialog)
{
    set_network("900-1", 0, 0x18);
    on_dialog<CDialogNetAccess>([&](CDialogNetAccess& d) {
        // The inner handler is registered before the click below, which opens the second dialog
        // and does not return until that one is closed.
        on_dialog<CDialogNetPassword>([&](CDialogNetPassword& p) {
            EXPECT_EQ(p.parentWidget(), &d);
            expect_texts_fit(p);
            auto* net = p.item<QLineEdit>(IDC_NET_TEXT);
            EXPECT_EQ(net->text(), "900-1");
            EXPECT_TRUE(net->isReadOnly());
            QTest::mouseClick(p.item<QPushButton>(IDOK), Qt::LeftButton);
            EXPECT_EQ((shown_balloon{p.balloon().shown_id(), p.balloon().shown_text().toStdString()}),
                      balloon_of(IDC_PASS, IDS_NET_PASS_E_EMPTY));
            // The copies differ in case only, and that is enough for a refusal at the
            // confirmation's edit.
            QTest::keyClicks(p.item<QLineEdit>(IDC_PASS), "Pw");
            QTest::keyClicks(p.item<QLineEdit>(IDC_CONFIRM), "pw");
            QTest::mouseClick(p.item<QPushButton>(IDOK), Qt::LeftButton);
            EXPECT_EQ((shown_balloon{p.balloon().shown_id(), p.balloon().shown_text().toStdString()}),
                      balloon_of(IDC_CONFIRM, IDS_NET_PASS_E_DIFF));
            EXPECT_TRUE(f.link.sent.empty());
            p.item<QLineEdit>(IDC_CONFIRM)->setText("Pw");
            QTest::mouseClick(p.item<QPushButton>(IDOK), Qt::LeftButton);
        });
        click(d, IDC_SET_PASS);
        EXPECT_TRUE(d.isVisible());
        // The request went out when the inner dialog took OK, while the access dialog is still
        // open.
        ASSERT_EQ(f.link.sent.size(), 1u);
        // The password stands whatever the access dialog does next.
        click(d, IDCANCEL);
    });
    log_capture logs;
    EXPECT_EQ(dialogs.network_access(main, "900-1"), dlg_cancel);
    ASSERT_EQ(f.link.sent.size(), 1u);
    // Type 14, the id behind length 05, and the password behind length 02. It is the only request,
    // so cancelling the access dialog neither withdrew it nor sent any bits.
    EXPECT_EQ(to_hex(f.link.sent[0]), to_hex(hex_bytes("14 05") + "900-1" + hex_bytes("02") + "Pw"));
    EXPECT_TRUE(logs.contains("ipc: sending set_net_pass, [900-1]\n"));
}

TEST_F(net_access, password_dialog_ends_when_its_permission_or_network_goes)
{
    set_network("900-1", 0, 0x18);
    struct row {
        const char* what;
        std::function<void(net_access&)> event;
    } rows[] = {
        {"password permission lost",
         [](net_access& t) {
             // This dialog depends on 0x08, the opposite half of what the access dialog needs:
             // 0x10 alone is not enough to keep it open. Here too the state event follows the
             // change.
             t.set_network("900-1", 0, 0x10);
             t.set_state(STATE_online, 0);
         }},
        {"deleted", [](net_access& t) { ui_ipc_dispatch(t.f.u, id_msg(IPC_del_network, "900-1")); }},
    };
    for (const row& r : rows) {
        set_network("900-1", 0, 0x18);
        CDialogNetPassword d(f.u, "900-1", nullptr);
        QTimer::singleShot(0, [&] {
            // Both edits hold a valid pair when the event arrives, so the empty link at the end
            // shows that closing this way does not submit them.
            QTest::keyClicks(d.item<QLineEdit>(IDC_PASS), "pw");
            QTest::keyClicks(d.item<QLineEdit>(IDC_CONFIRM), "pw");
            r.event(*this);
        });
        EXPECT_EQ(d.DoModal(), IDCANCEL) << r.what;
    }
    EXPECT_TRUE(f.link.sent.empty());
}

TEST_F(net_access, password_prompt_masks_takes_256_units_and_follows_its_peer)
{
    f.add_peer("100-1");
    CDialogSetPassword d(f.u, nullptr);
    d.text = u"preset";
    d.peer_id = "100-1";
    QTimer::singleShot(0, [&] {
        auto* edit = d.item<QLineEdit>(IDC_PASS);
        // Qt holds a mask for each code unit; shown, the password itself.
        const QString masks(6, QChar(password_edit::mask));
        // While the password is hidden, the edit's text is six masks for the six letters of
        // preset. Code that needs the password must not take it from text() in this state.
        EXPECT_EQ(edit->text(), masks);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        expect_texts_fit(d);
        click(d, IDC_SHOW_PASS);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(edit->text(), "preset");
        // Hiding it again brings the masks back, so the switch works both ways without losing the
        // password.
        click(d, IDC_SHOW_PASS);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(edit->text(), masks);
        edit->clear();
        // One unit more than the limit: of 257 letters the edit keeps 256.
        QTest::keyClicks(edit, QString(257, 'p'));
        EXPECT_EQ(edit->text().size(), 256);
        edit->clear();
        click(d, IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    // The cleared edit replaces the preset, and OK accepts it, unlike the network password dialog,
    // which refuses an empty password.
    EXPECT_EQ(d.text, u""); // an empty text is a result too

    struct row {
        const char* what;
        std::string peer;
        std::function<void(net_access&)> event;
    } rows[] = {
        {"its peer leaves", "100-1", [](net_access& t) { ui_ipc_dispatch(t.f.u, id_msg(IPC_del_peer, "100-1")); }},
        {"managed mode", "", [](net_access& t) { t.set_state(STATE_online, 1); }},
    };
    // A row may have deleted its peer or put the session into managed mode, so peers and state are
    // restored before each prompt.
    for (const row& r : rows) {
        f.add_peer("100-1");
        f.add_peer("100-2");
        set_state(STATE_online, 0);
        CDialogSetPassword p(f.u, nullptr);
        // The second row leaves this empty, which makes a prompt bound to no peer: it ends on
        // managed mode and not on a peer leaving.
        p.peer_id = r.peer;
        QTimer::singleShot(0, [&] {
            // A peer other than the prompt's own goes first, and the prompt has to stay open in
            // both rows.
            ui_ipc_dispatch(f.u, id_msg(IPC_del_peer, "100-2"));
            EXPECT_TRUE(p.isVisible()) << r.what;
            r.event(*this);
        });
        EXPECT_EQ(p.DoModal(), IDCANCEL) << r.what;
    }

    // Bound to a peer that is already gone: no window.
    CDialogSetPassword gone(f.u, nullptr);
    gone.peer_id = "100-9";
    EXPECT_EQ(gone.DoModal(), IDCANCEL);
}

} // namespace
