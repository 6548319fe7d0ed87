// The Settings page on a real X display, in a sheet of the Preferences
// window's page size: every kind's editors lie on the row of Reset and
// show their captions whole, the three columns fit the list, and the error
// balloon points at the box. With TARNELL_KEEP_SCREENSHOT=DIR the page is
// saved there with each editor.

#include "client2/ui/win32/preferences/page_settings.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "client2/ui/preferences/cfg_item_addr.h"
#include "client2/ui/preferences/cfg_item_check.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/preferences/settings_editor.h"
#include "client2/ui/win32/app/ui_app.h"
#include "client2/ui/settings/win32_config.h"
#include "support/test_paths.h"
#include "support/ui_fixture.h"

using namespace settings_ids;

namespace {

// The page is declared last, so it is destroyed before the sheet it was built on and before the
// fixture whose settings it refers to.
struct settings_screen : ::testing::Test {
    ui_fixture f;
    ui_dialog sheet{9999, nullptr};
    page_sheet pages;
    std::unique_ptr<CDialogConfigSettings> page;

    settings_screen()
    {
        // Captions are measured against their controls, so the real English strings have to be
        // loaded before a page is built. EXPECT is used because a constructor cannot hold gtest's
        // ASSERT macros.
        std::ifstream in(std::string(test_paths::source_dir) + "/client2/ui/tarnell_en.lng");
        std::stringstream s;
        s << in.rdbuf();
        EXPECT_TRUE(lng_parse(s.str()));
        ui_palette_init();
        f.sta.ipv6_level = 3;
        f.cfg.colors.msg_back = 0x123456;
        // With presence off the auto-away seconds are disabled, and select_kind() passes over
        // disabled items.
        f.cfg.presence = true;
    }
    ~settings_screen() override
    {
        // The page sheet holds a plain pointer to the page, so it lets go of it while the page
        // still exists.
        pages.destroy();
        lng_parse("");
    }

    // Settings a test needs must be in f.cfg before this call, because the page works on copies. A
    // failed ASSERT in here returns from open() alone, not from the test.
    void open()
    {
        page = std::make_unique<CDialogConfigSettings>(f.u, [] {}, f.cfg, f.sta, "/opt/tarnell", &sheet);
        sheet.setWindowTitle("Preferences");
        page->OnInitDialog(); // sized to its template
        pages.add(page.get(), QRect(QPoint(10, 10), page->size()));
        pages.show(0);
        // The page sits at (10, 10), so 20 extra pixels leave a margin of 10 on each side.
        sheet.resize(page->width() + 20, page->height() + 20);
        sheet.Create();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    }

    // Selects the first row of that kind.
    void select_kind(uint32_t kind)
    {
        for (const auto& g : page->tree().groups)
            for (const auto& it : g->children)
                if (it->type() == kind && it->is_enabled()) {
                    page->select_item(it.get());
                    return;
                }
        // This marks the test failed but does not stop it: the caller goes on with the row
        // selected before.
        ADD_FAILURE() << "no item of kind " << kind;
    }

    void shoot(const std::string& name)
    {
        if (const char* dir = getenv("TARNELL_KEEP_SCREENSHOT")) {
            // The grab below copies pixels from the screen, so pending layout and paint work must
            // be finished first. Whatever lies over the sheet, such as the balloon, gets into the
            // picture too.
            QCoreApplication::processEvents();
            sheet.repaint();
            const QRect r = sheet.frameGeometry();
            QGuiApplication::primaryScreen()
                ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                .save(QString::fromLocal8Bit(dir) + "/settings_" + QString::fromStdString(name) + ".png");
        }
    }
};

TEST_F(settings_screen, each_kinds_editors_share_the_row_of_reset_and_show_their_captions)
{
    open();
    // Reset is still hidden here, but a hidden widget keeps its geometry, so it can serve as the
    // reference for each kind.
    const QRect reset = page->GetDlgItem(settings_ids::IDC_RESET)->geometry();
    // The kind's number is the index, with blanks at 0 and 1. A kind added to the loop needs its
    // name at its own number, or names[kind] reads the wrong entry or past the end.
    const char* names[] = {"", "", "const", "check", "edit", "enum", "addr", "color", "custom"};
    for (uint32_t kind : {CIT_const, CIT_check, CIT_edit, CIT_enum, CIT_addr, CIT_color, CIT_custom}) {
        select_kind(kind);
        const settings_editor_row row = settings_editor_of(kind);
        std::vector<uint32_t> ids = row.controls;
        for (uint32_t id : {settings_ids::IDC_VALUE, settings_ids::IDC_SET, settings_ids::IDC_RESET})
            ids.push_back(id);
        std::vector<QRect> shown;
        for (uint32_t id : ids) {
            QWidget* w = page->GetDlgItem(id);
            if (!w->isVisible())
                continue;
            // Centres are compared because boxes, buttons and labels may differ in height.
            EXPECT_LE(std::abs(w->geometry().center().y() - reset.center().y()), 2) << names[kind] << " " << id;
            // Comparing with the controls already seen covers each visible pair once.
            for (const QRect& other : shown)
                EXPECT_FALSE(other.intersects(w->geometry())) << names[kind] << " " << id << " overlaps";
            shown.push_back(w->geometry());
            if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                // The ampersand marks the shortcut letter and is not drawn, so it must not count
                // towards the width.
                const QString caption = b->text().remove('&');
                EXPECT_LE(b->fontMetrics().horizontalAdvance(caption) + 8, b->width()) << caption.toStdString();
            }
            if (auto* l = qobject_cast<QLabel*>(w)) {
                EXPECT_LE(l->sizeHint().width(), l->width()) << l->text().toStdString();
            }
        }
        // The loop skips hidden controls, so this count catches one that should have been shown. A
        // row with two controls of its own that uses the value label and Reset but not Set must
        // show 2 + 3 - 1 = 4.
        EXPECT_EQ(shown.size(), ids.size() - (row.value ? 0 : 1) - (row.set ? 0 : 1) - (row.reset ? 0 : 1))
            << names[kind];
        shoot(names[kind]);
    }
    auto* link = page->item<QLabel>(IDC_SWITCH_MODE);
    EXPECT_LE(link->sizeHint().width(), link->width());
}

TEST_F(settings_screen, the_columns_fit_the_list_and_the_balloon_points_at_the_address)
{
    f.cfg.conn_mask = 3;
    open();
    QTreeWidget* list = page->list();
    // Together the columns may fall at most 4 pixels short of the viewport: at a width of 500
    // their sum must lie between 496 and 500. A larger sum would need horizontal scrolling.
    EXPECT_LE(list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2), list->viewport()->width());
    EXPECT_GE(list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2), list->viewport()->width() - 4);

    // The copy is set directly, without the Yes button, since this test is about the leave check
    // that reads it.
    for (const auto& g : page->tree().groups)
        for (const auto& it : g->children)
            if (auto* m = dynamic_cast<cfg_item_mask*>(it.get()); m && m->field() == &f.cfg.conn_mask)
                m->copy = true; // "Use proxy" ticked, no address
    EXPECT_FALSE(page->can_leave());
    EXPECT_EQ(page->balloon().shown_id(), uint32_t(IDC_ADDR));
    // The balloon's target is known at once, but its window may take a moment to appear, and the
    // screenshot needs it on screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->balloon().isVisible(); }, 2000));
    shoot("balloon");
}

} // namespace
