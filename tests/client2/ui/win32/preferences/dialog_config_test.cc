// The Preferences window on the recording link, opened through the main
// window's Preferences entry: its page list in both modes, the switch
// between the two settings forms carrying the seven shared values, OK's
// store order and the record that the Preferences command then sends,
// Cancel, Escape, and the ends on engine events.

#include "client2/ui/win32/preferences/dialog_config.h"

#include <QComboBox>
#include <QListWidget>

#include "client2/shared/ipc_types.h"
#include "client2/ui/preferences/cfg_item_check.h"
#include "client2/ui/preferences/cfg_item_edit.h"
#include "client2/ui/preferences/cfg_item_enum.h"
#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/preferences/settings_editor.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/win32/controls/cx_link.h"
#include "client2/ui/win32/controls/cx_list_box.h"
#include "client2/ui/win32/app/main_dialogs_widgets.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "../request_dialog_fixture.h"
#include "support/log_capture.h"
#include "support/recording_main_dialogs.h"

namespace {

using B = CDialogConfigBasic;

// The member order matters: `main` takes the address of `window`. Tests set f.cfg and f.sta before
// run_entry and look at the same two afterwards for what was stored.
struct config_window : request_dialog_fixture {
    QWidget window;
    recording_main_window_ops main{&window};
    main_dialogs_widgets dialogs{f.u};

    config_window()
    {
        load_english();
        f.cfg.show_splash = true;
        f.cfg.hide_offlines = false;
        f.cfg.core_bits |= CORE_chat;
        f.sta.bits |= CORE_chat;
        f.cfg.update_auto = true;
        f.cfg.disable_upnp = false;
        // Encryption starts at 1 and compression at 4; 0x100 belongs to neither setting and has to
        // survive OK. The start value is therefore 0x105, and each test that edits the two
        // settings moves them away from it, so that a lost edit shows.
        f.cfg.peer_defaults.sa_options = 0x100 | 1 | 4;
        f.sta.ipv6_level = 3;
    }
    ~config_window() override { lng_parse(""); }

    // Runs the window through the main window's entry; `script` runs once
    // it shows.
    int run_entry(const std::function<void(CDialogConfig&)>& script)
    {
        // The script has to be registered first: preferences() returns only when the window has
        // ended, so nothing after it could act on the open window. Each script therefore brings
        // the window to an end, and the result tells how, by IDOK or IDCANCEL.
        on_dialog<CDialogConfig>(script);
        return dialogs.preferences(main);
    }
    static std::vector<std::string> entries(CDialogConfig& d)
    {
        std::vector<std::string> out;
        for (int i = 0; i < d.list()->count(); ++i)
            out.push_back(d.list()->item(i)->text().toStdString());
        return out;
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    // The settings records sent (the Security page pages the keys when it
    // opens).
    size_t set_configs() const
    {
        return size_t(std::count_if(f.link.sent.begin(), f.link.sent.end(),
                                    [](const bytes& m) { return !m.empty() && uint8_t(m[0]) == IPC_set_config; }));
    }
};

TEST_F(config_window, lists_its_pages_and_shows_the_basic_form_in_a_page_area_the_pages_fit)
{
    const int rc = run_entry([&](CDialogConfig& d) {
        EXPECT_EQ(d.parentWidget(), &window);
        EXPECT_EQ(d.windowTitle().toStdString(), "Preferences");
        EXPECT_EQ(entries(d), (std::vector<std::string>{"Info", "Security", "Settings"}));
        // The settings entry keeps the settings icon.
        EXPECT_EQ(d.list()->item(2)->data(Qt::UserRole).toInt(), 2);
        // Four page objects exist but three are in use: the two settings forms share the last
        // place, and settings_advanced decides which of them holds it.
        ASSERT_EQ(d.pages().size(), 3u);
        EXPECT_EQ(d.pages()[2], static_cast<CDialogPage*>(&d.basic_page()));
        EXPECT_EQ(d.current_index(), 0);
        EXPECT_TRUE(d.info_page().isVisible());
        EXPECT_FALSE(d.basic_page().isVisible());
        // Both settings forms exist; the other one waits hidden.
        EXPECT_TRUE(d.settings_page().initialised());
        EXPECT_FALSE(d.settings_page().isVisible());

        // The least page size is given in dialog units, which scale with the font, so 264 by 200
        // is turned into pixels with the base units of the window's own font.
        int32_t bx = 0, by = 0;
        dlg_base_units(d.font(), bx, by);
        const QRect need = to_qrect(dlu_rect(0, 0, 264, 200, bx, by));
        EXPECT_GE(d.basic_page().width(), need.width());
        EXPECT_GE(d.basic_page().height(), need.height());

        ASSERT_TRUE(d.list()->SetCurSel(2));
        EXPECT_TRUE(d.basic_page().isVisible());
        EXPECT_FALSE(d.info_page().isVisible());
        EXPECT_FALSE(d.info_page().isEnabled());
        click(d.item<QPushButton>(IDCANCEL));
    });
    EXPECT_EQ(rc, IDCANCEL);
    // The window has taken itself off the listeners by the time the entry returns; one left behind
    // would still get events after its window is gone.
    EXPECT_EQ(f.u.listener_count(), 0u);
}

TEST_F(config_window, managed_settings_leave_the_security_page_out)
{
    // With bit 0x1 set before opening, the Security page gets no entry and Settings moves from row
    // 2 to row 1. Its icon number stays 2, so icons go by page and not by row.
    f.sta.bits2 = 0x1;
    f.sta.settings_advanced = true;
    const int rc = run_entry([&](CDialogConfig& d) {
        EXPECT_EQ(entries(d), (std::vector<std::string>{"Info", "Settings"}));
        EXPECT_EQ(d.list()->item(1)->data(Qt::UserRole).toInt(), 2);
        ASSERT_EQ(d.pages().size(), 2u);
        EXPECT_EQ(d.pages()[1], static_cast<CDialogPage*>(&d.settings_page()));
        EXPECT_FALSE(d.security_page().initialised());
        // Flipped on a page that was never initialised, so that OK would have a changed value to
        // store if it went through more than the two pages in pages().
        d.security_page().block = !d.security_page().block;
        d.OnOK();
    });
    EXPECT_EQ(rc, IDOK);
    // The Security page was neither made nor stored.
    EXPECT_TRUE(f.cfg.auto_trust);
    EXPECT_TRUE(f.cfg.changed);
}

TEST_F(config_window, basic_advanced_basic_carries_the_seven_values_and_cancel_keeps_only_the_mode)
{
    const int rc = run_entry([&](CDialogConfig& d) {
        ASSERT_TRUE(d.list()->SetCurSel(2));
        CDialogConfigBasic& basic = d.basic_page();
        // Each edit differs from its start value: encryption goes from 1 to 3 (index 2),
        // compression from 4 to 8 (index 1). A value that the switch failed to carry would show on
        // the other form as the old one.
        basic.item<QCheckBox>(B::IDC_SHOW_SPLASH)->setChecked(false);
        basic.item<QCheckBox>(B::IDC_HIDE_OFFLINES)->setChecked(true);
        basic.item<QCheckBox>(B::IDC_ENABLE_CHAT)->setChecked(false);
        basic.item<QCheckBox>(B::IDC_AUTO_UPDATE)->setChecked(false);
        basic.encryption()->setCurrentIndex(2); // any
        basic.compression()->setCurrentIndex(1); // disabled
        click(basic.GetDlgItem(B::IDC_SWITCH_MODE));

        EXPECT_TRUE(f.sta.settings_advanced);
        EXPECT_TRUE(f.sta.changed);
        CDialogConfigSettings& settings = d.settings_page();
        EXPECT_EQ(d.current_page(), static_cast<CDialogPage*>(&settings));
        EXPECT_EQ(d.pages().back(), static_cast<CDialogPage*>(&settings));
        EXPECT_EQ(d.current_index(), 2);
        settings_tree& t = settings.tree();
        EXPECT_FALSE(t.splash->copy);
        EXPECT_TRUE(t.hide_offline->copy);
        EXPECT_FALSE(t.chat->copy);
        EXPECT_FALSE(t.update->copy);
        // The Basic form has no control for UPnP and keeps the value in `values.disable_upnp`, so
        // a round trip through that form does not lose it.
        EXPECT_FALSE(t.upnp->copy);
        EXPECT_EQ(t.encryption->copy, 3u);
        EXPECT_EQ(t.compression->copy, 8u);

        // Changed on the Settings page, the hidden UPnP value among them.
        t.splash->copy = true;
        t.upnp->copy = true;
        t.encryption->copy = 2;
        t.compression->copy = 12;
        // The copies were written directly and not through the edit controls, so the rows have to
        // be told to show the new values.
        for (cfg_item* i : std::initializer_list<cfg_item*>{t.splash, t.upnp, t.encryption, t.compression})
            settings.refresh_row(i);
        click(settings.GetDlgItem(B::IDC_SWITCH_MODE));

        EXPECT_FALSE(f.sta.settings_advanced);
        EXPECT_EQ(d.current_page(), static_cast<CDialogPage*>(&basic));
        EXPECT_TRUE(basic.item<QCheckBox>(B::IDC_SHOW_SPLASH)->isChecked());
        EXPECT_TRUE(basic.item<QCheckBox>(B::IDC_HIDE_OFFLINES)->isChecked());
        EXPECT_FALSE(basic.item<QCheckBox>(B::IDC_ENABLE_CHAT)->isChecked());
        EXPECT_FALSE(basic.item<QCheckBox>(B::IDC_AUTO_UPDATE)->isChecked());
        EXPECT_EQ(basic.values.disable_upnp, 1);
        EXPECT_EQ(basic.encryption()->currentData().toUInt(), 2u);
        EXPECT_EQ(basic.compression()->currentData().toUInt(), 12u);

        // Once more to the full list, then Cancel.
        click(basic.GetDlgItem(B::IDC_SWITCH_MODE));
        EXPECT_TRUE(f.sta.settings_advanced);
        click(d.item<QPushButton>(IDCANCEL));
    });
    EXPECT_EQ(rc, IDCANCEL);
    EXPECT_TRUE(f.sta.settings_advanced);
    EXPECT_TRUE(f.sta.changed);
    EXPECT_TRUE(f.cfg.show_splash);
    EXPECT_FALSE(f.cfg.hide_offlines);
    EXPECT_TRUE(f.cfg.core_bits & CORE_chat);
    EXPECT_TRUE(f.cfg.update_auto);
    EXPECT_FALSE(f.cfg.disable_upnp);
    // The start value 0x100 | 1 | 4. Had the values last carried between the forms been stored, it
    // would be 0x100 | 2 | 12 = 0x10E.
    EXPECT_EQ(f.cfg.peer_defaults.sa_options, 0x105u);
    EXPECT_FALSE(f.cfg.changed);
    EXPECT_EQ(set_configs(), 0u);
}

// OK with the Basic form on show: its values win over the Settings page's
// copies of the same settings; the record the command then sends carries
// exactly the edits.
TEST_F(config_window, ok_stores_the_form_on_show_last_and_the_sent_record_holds_the_edits)
{
    shared_config expected = f.cfg;
    const int rc = run_entry([&](CDialogConfig& d) {
        ASSERT_TRUE(d.list()->SetCurSel(2));
        settings_tree& t = d.settings_page().tree();
        // These two contradict the Basic form below: splash true against false, compression 12
        // against 8. Both forms are stored on OK, so the order decides. If Settings came last, the
        // splash would stay on and sa_options would be 0x10D instead of 0x109.
        t.splash->copy = true;
        t.compression->copy = 12;
        CDialogConfigBasic& basic = d.basic_page();
        basic.item<QCheckBox>(B::IDC_SHOW_SPLASH)->setChecked(false);
        basic.item<QCheckBox>(B::IDC_ENABLE_CHAT)->setChecked(false);
        basic.compression()->setCurrentIndex(1);
        d.OnOK();
    });
    ASSERT_EQ(rc, IDOK);
    EXPECT_TRUE(f.cfg.changed);
    EXPECT_FALSE(f.cfg.show_splash);
    EXPECT_EQ(f.cfg.peer_defaults.sa_options, 0x100u | 1 | 8);
    EXPECT_EQ(f.cfg.core_bits & CORE_chat, 0u);

    ui_ipc_send_set_config(f.u);
    ASSERT_EQ(set_configs(), 1u);
    parser p(f.link.sent.back());
    ASSERT_EQ(msg_get_u8(p), IPC_set_config);
    shared_config got;
    shared_config_read(p, got);
    p.expect_end();
    // The splash edit has no line here: the byte comparison at the end holds without it, so that
    // setting is not part of the record.
    expected.core_bits &= ~CORE_chat;
    expected.peer_defaults.sa_options = 0x100 | 1 | 8;
    EXPECT_EQ(got.core_bits, expected.core_bits);
    EXPECT_EQ(got.peer_defaults, expected.peer_defaults);
    EXPECT_EQ(got.update_auto, expected.update_auto);
    EXPECT_EQ(got.disable_upnp, expected.disable_upnp);
    EXPECT_EQ(got.conn_mask, expected.conn_mask);
    EXPECT_EQ(got.pxy_addr, expected.pxy_addr);
    EXPECT_EQ(got.pxy_port, expected.pxy_port);
    // Every other field as it was: the two records write the same bytes.
    bytes a, b;
    shared_config_write(a, got);
    shared_config_write(b, expected);
    EXPECT_EQ(a, b);
}

TEST_F(config_window, a_managed_state_or_new_settings_close_it_and_nothing_is_sent)
{
    // The window closes when bit 0x1 or 0x2 changes while it is open, or when a settings record
    // arrives. So 0x1 to 0x1 stays open although managed, 0x1 to 0x3 closes, and the last row
    // closes with no bit changed.
    const struct {
        uint32_t bits2_before, bits2_after;
        bool config_event;
        bool closes;
    } rows[] = {
        {0, 0, false, false}, {0, 0x1, false, true}, {0, 0x2, false, true},
        {0x1, 0x1, false, false}, {0x1, 0x3, false, true}, {0, 0, true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.bits2_before << " -> " << r.bits2_after << " " << r.config_event);
        f.sta.bits2 = r.bits2_before;
        f.link.sent.clear();
        bool open_after = false;
        const int rc = run_entry([&](CDialogConfig& d) {
            if (r.config_event) {
                bytes m(1, char(IPC_ev_set_config));
                shared_config_write(m, f.cfg);
                ui_ipc_dispatch(f.u, m);
            } else {
                set_state(STATE_online, r.bits2_after);
            }
            // Read before the click, since OK hides the window too. A window that stayed open is
            // ended by OK, so that its IDOK can be told from the IDCANCEL that an engine event
            // leaves.
            open_after = d.isVisible();
            if (open_after)
                click(d.item<QPushButton>(IDOK));
        });
        EXPECT_EQ(open_after, !r.closes);
        EXPECT_EQ(rc, r.closes ? IDCANCEL : IDOK);
        EXPECT_EQ(set_configs(), 0u);
        EXPECT_EQ(f.u.listener_count(), 0u);
    }
}

TEST_F(config_window, escape_in_a_page_cancels_and_a_bad_index_changes_nothing)
{
    log_capture logs;
    const int rc = run_entry([&](CDialogConfig& d) {
        // There are three pages, so 3 is the first index past the end and -1 the last before the
        // start. Each is refused with one log entry, hence the count of 2.
        d.select_page(3);
        d.select_page(-1);
        EXPECT_EQ(d.current_index(), 0);
        EXPECT_EQ(logs.count("0 <= index && index < m_pages.size()"), 2u) << logs.text();
        ASSERT_TRUE(d.list()->SetCurSel(2));
        d.basic_page().item<QCheckBox>(B::IDC_SHOW_SPLASH)->setChecked(false);
        // Escape is pressed in a check box on the page, not in the window itself, and still has to
        // end the whole window and drop the splash edit.
        QTest::keyClick(d.basic_page().item<QCheckBox>(B::IDC_HIDE_OFFLINES), Qt::Key_Escape);
    });
    EXPECT_EQ(rc, IDCANCEL);
    EXPECT_TRUE(f.cfg.show_splash);
}

// A number the Settings page refuses keeps it selected in the list and the
// window open on OK, with the balloon at the edit box.
TEST_F(config_window, a_refused_edit_keeps_the_settings_page_and_the_window)
{
    f.sta.settings_advanced = true;
    f.cfg.presence = true; // enables the idle interval, a number
    const int rc = run_entry([&](CDialogConfig& d) {
        ASSERT_TRUE(d.list()->SetCurSel(2));
        CDialogConfigSettings& page = d.settings_page();
        // The `!number` test keeps the first enabled number found; the loops run on but change
        // nothing more.
        cfg_item_number* number = nullptr;
        for (auto& g : page.tree().groups)
            for (auto& c : g->children)
                if (auto* n = dynamic_cast<cfg_item_number*>(c.get()); n && !number && n->is_enabled())
                    number = n;
        ASSERT_TRUE(number);
        page.select_item(number);
        page.item<QLineEdit>(settings_ids::IDC_EDIT)->setText("12x");

        // Leaving the page checks the edit first. "12x" is not a number, so SetCurSel returns
        // false and the list stays on row 2, in step with the page still shown.
        EXPECT_FALSE(d.list()->SetCurSel(0));
        EXPECT_EQ(d.list()->currentRow(), 2);
        EXPECT_EQ(d.current_page(), static_cast<CDialogPage*>(&page));
        EXPECT_EQ(page.balloon().shown_id(), settings_ids::IDC_EDIT);
        click(d.item<QPushButton>(IDOK));
        EXPECT_TRUE(d.isVisible());
        // Cancel ends the window without checking the edit, so a refused text cannot hold the user
        // in.
        click(d.item<QPushButton>(IDCANCEL));
    });
    EXPECT_EQ(rc, IDCANCEL);
    EXPECT_FALSE(f.cfg.changed);
}

} // namespace
