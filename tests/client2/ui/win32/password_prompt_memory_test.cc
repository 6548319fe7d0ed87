// A password typed over the current one in "Set a Password" (Ctrl+A, then
// the new text), in the peer window and in Preferences, and the peers'
// default password laid under a peer's own longer one, leave no block
// given back with either password in any form (password_forms.h: six
// characters of it in UTF-8, UTF-16 or UTF-32, as a string or one in each
// record of up to 64 bytes), and once the prompt has gone no copy in the
// program's memory but the test's own strings.
//
// Qt's line edit kept each typed character in its undo history, one in
// each 16-byte record, and gave the history's arrays back as they grew;
// selecting the current password and typing handed the removed text to an
// accessibility event and grew the edit's text past its block; the peer's
// options laid over the defaults, and Preferences' copies, moved a
// password to a larger block and gave the old one back as it was.
//
// The prompt runs in this program, driven with Qt's key events as a user's
// keys reach it; the test keeps its own copies of the passwords until the
// watch is off.

#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/peer_window/peer_options.h"
#include "client2/ui/preferences/cfg_item_custom.h"
#include "client2/ui/requests/net_dialogs.h"
#include "client2/ui/win32/peer_window/dialog_peer_settings.h"
#include "client2/ui/win32/peer_window/dialog_set_password.h"
#include "client2/ui/win32/preferences/dialog_page.h"
#include "client2/ui/win32/preferences/page_settings.h"
#include "common/buf_wipe.h"
#include "peer_window/peer_window_fixture.h"
#include "request_dialog_fixture.h"
#include "support/box_watcher.h"
#include "support/freed_watch.h"
#include "support/main_window_fixture.h"
#include "support/password_forms.h"
#include "support/process_memory.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Longer each than the one before, so that a copy that takes the next one
// outgrows its block.
const std::string default_pass = "Dflt-Rk4Wq8Zt2Yn6Xv";                              // 20
const std::string old_pass = "Old-Mz7Kq2Wd9Xr4Tn8Vb3Hc6Jf5Lp1Sg0Ya";                 // 36
const std::string new_pass = "New-Pw3Ej8Uq5Zm2Kx7Rb4Tc9Nv6Hd1Gy0Lf-Qs5Wa8Dk";        // 46
const std::string own_pass = "Own-Tq9Bn2Xw6Zk4Ry8Mc3Vh7Pj5Dg1Sf0La-Ue6Yi2Oz4Cx8Nb"; // 51

// The prompt's edit takes Ctrl+A and the new password one key a character,
// as a user types over the current one, then Set.
void type_over(CDialogSetPassword& d, const QString& typed)
{
    QWidget* edit = d.GetDlgItem(IDC_PASS);
    ASSERT_NE(edit, nullptr);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, typed);
    d.OnOK();
}

// Runs `act` on the next modal prompt once it shows.
void on_next_prompt(bool& seen, std::function<void(CDialogSetPassword&)> act)
{
    QTimer::singleShot(0, [&seen, act] {
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return qobject_cast<CDialogSetPassword*>(QApplication::activeModalWidget()) != nullptr; }));
        seen = true;
        act(*qobject_cast<CDialogSetPassword*>(QApplication::activeModalWidget()));
    });
}

// The test's own UTF-16 copy, wiped once it has been typed.
void wipe_own(QString& s)
{
    if (s.isDetached())
        buf_wipe(const_cast<QChar*>(s.constData()), size_t(s.size()) * sizeof(QChar));
    s = QString();
}

// No copy of the password in this program's memory but the test's own
// strings of UTF-8: none in UTF-16 or UTF-32, none a character a record.
void expect_no_utf16(const std::string& password, const std::string& what)
{
    const std::vector<size_t> found = password_copies_in_memory(getpid(), password);
    for (size_t form = 0; form < found.size(); form++)
        if (form != password_form(password_encoding::utf8, 1)) {
            EXPECT_EQ(found[form], 0u) << what << ": copies in form " << form << " (password_forms.h)";
        }
}

struct prompt_memory_peer : peer_window_fixture {
    win32_peer* p = make_peer("111222333");
};

TEST_F(prompt_memory_peer, typing_over_the_peers_password_leaves_no_copy)
{
    p->pc->mask |= PC_auth;
    p->pc->auth_type = 2;
    p->pc->auth_pass = old_pass;
    CDialogPeer* w = open(p->id);
    CDialogPeerSettings* s = w->settings_page();
    QString typed = QString::fromStdString(new_pass);
    bool seen = false;
    std::vector<size_t> old_forms, new_forms;
    {
        freed_watch watch({old_pass, new_pass});
        on_next_prompt(seen, [&typed](CDialogSetPassword& d) { type_over(d, typed); });
        s->OnOptionCommand(peer_opt_menu::auth, ID_TUN_AUTH_PSK);
        old_forms = watch.forms(0);
        new_forms = watch.forms(1);
    }
    wipe_own(typed);
    ASSERT_TRUE(seen);
    const std::vector<bytes> sent = f.link.sent_of(IPC_set_peer_cfg);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(record_of(sent[0]).auth_pass, new_pass);
    EXPECT_EQ(old_forms, std::vector<size_t>{}) << "blocks given back with the old password, by form";
    EXPECT_EQ(new_forms, std::vector<size_t>{}) << "blocks given back with the new password, by form";
    expect_no_utf16(old_pass, "the old password");
    expect_no_utf16(new_pass, "the new password");
}

// The settings page lays the peer's own options over the defaults at each
// refresh while its window is open.
TEST_F(prompt_memory_peer, the_peers_default_under_a_longer_own_password_leaves_no_copy)
{
    f.cfg.peer_defaults.auth_type = 2;
    f.cfg.peer_defaults.auth_pass = default_pass;
    p->pc->mask |= PC_auth;
    p->pc->auth_type = 2;
    p->pc->auth_pass = own_pass;
    CDialogPeer* w = open(p->id);
    std::vector<size_t> forms;
    {
        freed_watch watch({default_pass});
        for (int i = 0; i < 3; i++)
            w->settings_page()->UpdatePage(p);
        forms = watch.forms(0);
    }
    EXPECT_EQ(forms, std::vector<size_t>{}) << "blocks given back with the peers' default password, by form";
}

struct prompt_memory_prefs : request_dialog_fixture {
    ui_dialog sheet{9999, nullptr};
    std::unique_ptr<CDialogConfigSettings> page;
    page_sheet pages;

    prompt_memory_prefs()
    {
        load_english();
        f.cfg.conn_mask = 7; // "Use proxy" on: the proxy password can be set
        f.cfg.pxy_pass = old_pass;
        page = std::make_unique<CDialogConfigSettings>(f.u, [] {}, f.cfg, f.sta, "/opt/tarnell", &sheet);
        pages.add(page.get(), QRect(0, 0, 540, 440));
        pages.show(0);
        sheet.resize(560, 460);
        sheet.show();
    }
    ~prompt_memory_prefs() override
    {
        pages.destroy();
        lng_parse("");
    }
};

// Set on the proxy password's row, as the page's button runs it, then OK.
TEST_F(prompt_memory_prefs, typing_over_the_proxy_password_leaves_no_copy)
{
    cfg_item_custom* pass = nullptr;
    for (const auto& g : page->tree().groups)
        for (const auto& it : g->children)
            if (auto* c = dynamic_cast<cfg_item_custom*>(it.get()); c && c->first_field() == &f.cfg.pxy_pass)
                pass = c;
    ASSERT_NE(pass, nullptr);
    QString typed = QString::fromStdString(new_pass);
    bool seen = false;
    std::vector<size_t> old_forms, new_forms;
    {
        freed_watch watch({old_pass, new_pass});
        on_next_prompt(seen, [&typed](CDialogSetPassword& d) { type_over(d, typed); });
        EXPECT_TRUE(pass->edit());
        page->OnOK();
        old_forms = watch.forms(0);
        new_forms = watch.forms(1);
    }
    wipe_own(typed);
    ASSERT_TRUE(seen);
    EXPECT_EQ(f.cfg.pxy_pass, new_pass);
    EXPECT_EQ(old_forms, std::vector<size_t>{}) << "blocks given back with the old password, by form";
    EXPECT_EQ(new_forms, std::vector<size_t>{}) << "blocks given back with the new password, by form";
    expect_no_utf16(old_pass, "the old password");
    expect_no_utf16(new_pass, "the new password");
}

struct prompt_memory_main : ::testing::Test, main_window_fixture {};

// The main window keeps a copy of what Preferences may change, the peers'
// password with it, from before the run to after it; a run that sets a
// longer one replaces the settings' copy.
TEST_F(prompt_memory_main, preferences_copies_of_the_peers_password_leave_no_copy)
{
    f.cfg.peer_defaults.auth_type = 2;
    f.cfg.peer_defaults.auth_pass = default_pass;
    dialogs.answers["preferences"] = dlg_ok;
    dialogs.during = [this](const std::string&) { f.cfg.peer_defaults.auth_pass = own_pass; };
    box_watcher boxes;
    std::vector<size_t> default_forms, own_forms;
    {
        freed_watch watch({default_pass, own_pass});
        main.OnCommand(ID_SYS_PREFS);
        default_forms = watch.forms(0);
        own_forms = watch.forms(1);
    }
    EXPECT_EQ(boxes.boxes.size(), 1u) << "the peer connection's change is explained";
    EXPECT_EQ(default_forms, std::vector<size_t>{}) << "blocks given back with the old default, by form";
    EXPECT_EQ(own_forms, std::vector<size_t>{}) << "blocks given back with the new default, by form";
}

// The watch finds what it looks for: a plain edit's undo history keeps
// one character in each 16-byte record and gives its arrays back as it
// grows.
TEST(prompt_memory, the_watch_finds_a_plain_edits_characters_one_a_record)
{
    const std::string text = "Plain-Xk5Rw9Tq2Zm7Vn4Bc8Hd3Jf6Lg1Sp0Ya";
    QString typed = QString::fromStdString(text);
    std::vector<size_t> forms;
    {
        auto edit = std::make_unique<QLineEdit>();
        freed_watch watch({text});
        QTest::keyClicks(edit.get(), typed);
        edit.reset();
        forms = watch.forms(0);
    }
    wipe_own(typed);
    const size_t per_record = password_form(password_encoding::utf16, 16);
    EXPECT_NE(std::find(forms.begin(), forms.end(), per_record), forms.end()) << testing::PrintToString(forms);
}

} // namespace
