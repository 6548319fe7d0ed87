/*
 * Drives ui_dialog through small subclasses that count the calls to its hooks and build their
 * controls in OnInitDialog. Modal cases go through run(), which queues an action and then blocks
 * in DoModal until that action, a key or a click ends the dialog. The rest call OnInitDialog or
 * Create directly and look at the window without a modal loop. Controls are found by id, and only
 * once OnInitDialog has made them. The later tests feed BuildFromTemplate with small templates and
 * compare the widgets it makes, in kind, place and style, with the entries.
 */
#include "client2/ui/win32/controls/ui_dialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "client2/ui/layout/dialog_template.h"
#include "client2/ui/win32/controls/cx_frame.h"
#include "client2/ui/win32/controls/cx_link.h"
#include "client2/ui/win32/controls/cx_list_ctrl.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/controls/cx_tab_ctrl.h"

namespace {

// A dialog with an edit field (id 1001), a button (id 1025) that ends it
// with the attach result, and a nested child that must not count as a
// control of the dialog.
class test_dialog final : public ui_dialog {
public:
    explicit test_dialog(QWidget* parent = nullptr, ui_window_type type = ui_window_type::dialog)
        : ui_dialog(145, parent, type)
    {
    }
    bool OnInitDialog() override
    {
        ui_dialog::OnInitDialog();
        ++inits;
        edit = new QLineEdit(this);
        ui_set_control_id(edit, 1001);
        auto* attach = new QPushButton("Attach", this);
        ui_set_control_id(attach, 1025);
        // A push button inside a QDialog is auto-default from the start, so Enter in the edit
        // would press it and end the dialog with 1025. Switched off, Enter is left to OnOK, which
        // the modal results test relies on.
        attach->setAutoDefault(false);
        connect(attach, &QPushButton::clicked, this, [this] { EndDialog(1025); });
        auto* inner = new QWidget(this);
        // The id sits on a grandchild of the dialog, so a search that went deeper than the direct
        // children would find 1030 and fail the lookup test.
        ui_set_control_id(new QWidget(inner), 1030);
        // Ends the dialog before it was ever shown. The flag has to be set before DoModal or
        // OnInitDialog is called.
        if (end_at_init)
            EndDialog(IDCANCEL);
        return true;
    }
    void OnOK() override
    {
        // Counted before the flag is looked at, so a call that leaves the window open is counted
        // too.
        ++oks;
        if (ok_ends)
            ui_dialog::OnOK();
    }
    void OnCancel() override
    {
        ++cancels;
        if (cancel_ends)
            ui_dialog::OnCancel();
    }

    // Keeps the visibility at the moment of the call, because afterwards the test could not tell
    // whether the window was hidden before or after this hook.
    void OnDestroy() override
    {
        ++destroys;
        visible_at_destroy = isVisible();
    }

    QLineEdit* edit = nullptr;
    int inits = 0, oks = 0, cancels = 0, destroys = 0;
    bool ok_ends = true, cancel_ends = true, end_at_init = false, visible_at_destroy = false;
};

// Runs the dialog modally and hands it, once shown, to `act`.
int run(test_dialog& d, const std::function<void(test_dialog&)>& act)
{
    // The timer is queued before DoModal blocks and fires from the event loop that DoModal runs.
    // `act` is copied into the lambda, while `d` is held by reference and must outlive the call.
    // `act` has to bring about the end of the dialog, or DoModal does not return.
    QTimer::singleShot(0, [&d, act] {
        if (!d.isVisible()) {
            ADD_FAILURE() << "not shown";
            return;
        }
        act(d);
    });
    return d.DoModal();
}

TEST(ui_dialog, controls_by_id_after_init)
{
    test_dialog d;
    EXPECT_EQ(d.property("template_id").toUInt(), 145u);
    // The edit is made in OnInitDialog, so its id is unknown until then.
    EXPECT_EQ(d.GetDlgItem(1001), nullptr);
    d.OnInitDialog();
    EXPECT_EQ(d.item<QLineEdit>(1001), d.edit);
    EXPECT_EQ(ui_control_id(d.edit), 1001u);
    EXPECT_NE(d.item<QPushButton>(1025), nullptr);
    EXPECT_EQ(d.item<QPushButton>(1001), nullptr) << "wrong type";
    EXPECT_EQ(d.GetDlgItem(1030), nullptr) << "only direct children are the dialog's controls";
    // The dialog has a direct child, `inner`, that was given no id; asking for 0 must not return
    // it.
    EXPECT_EQ(d.GetDlgItem(0), nullptr);
}

TEST(ui_dialog, modal_results_and_the_hooks)
{
    // Each row is an action, the result DoModal must return, and how often OnOK and OnCancel must
    // have run. The Attach row expects 0 and 0, since its button calls EndDialog itself and passes
    // by both hooks.
    struct row {
        const char* what;
        std::function<void(test_dialog&)> act;
        int want;
        int oks, cancels;
    } rows[] = {
        {"a dialog's own result", [](test_dialog& d) { QTest::mouseClick(d.item<QPushButton>(1025), Qt::LeftButton); },
         1025, 0, 0},
        {"Enter without a default button runs OnOK", [](test_dialog& d) { QTest::keyClick(d.edit, Qt::Key_Return); },
         IDOK, 1, 0},
        {"Escape runs OnCancel", [](test_dialog& d) { QTest::keyClick(d.edit, Qt::Key_Escape); }, IDCANCEL, 0, 1},
        {"the close button runs OnCancel", [](test_dialog& d) { d.close(); }, IDCANCEL, 0, 1},
        {"accept() runs OnOK", [](test_dialog& d) { d.accept(); }, IDOK, 1, 0},
    };
    for (const row& r : rows) {
        // A new dialog for each row, so that the counters start at zero and no earlier result is
        // left over.
        test_dialog d;
        EXPECT_EQ(run(d, r.act), r.want) << r.what;
        EXPECT_EQ(d.inits, 1) << r.what;
        EXPECT_EQ(d.oks, r.oks) << r.what;
        EXPECT_EQ(d.cancels, r.cancels) << r.what;
        EXPECT_FALSE(d.isVisible()) << r.what;
    }
}

TEST(ui_dialog, hooks_that_do_not_end_keep_the_window_open)
{
    // With both flags off the hooks only count. Return gives one OnOK; Escape and close() give one
    // OnCancel each, hence two. EndDialog(7) uses neither hook, so it still ends the run, and with
    // a result that no hook would give.
    test_dialog d;
    d.ok_ends = false;
    d.cancel_ends = false;
    int result = run(d, [](test_dialog& d) {
        QTest::keyClick(d.edit, Qt::Key_Return);
        QTest::keyClick(d.edit, Qt::Key_Escape);
        d.close();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.oks, 1);
        EXPECT_EQ(d.cancels, 2);
        d.EndDialog(7);
    });
    EXPECT_EQ(result, 7);
}

TEST(ui_dialog, ended_during_init_returns_without_showing)
{
    test_dialog d;
    d.end_at_init = true;
    bool shown = false;
    // Queued before DoModal, so it would see the window if a modal loop ran. If none ran, the
    // processEvents call below delivers it while `d` and `shown` are still in scope.
    QTimer::singleShot(0, [&] { shown = d.isVisible(); });
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
    EXPECT_EQ(d.inits, 1);
}

TEST(ui_dialog, initialised_once_and_modeless)
{
    test_dialog d;
    // Initialised by hand first: Create must notice this and not run OnInitDialog again, or the
    // controls would exist twice and `inits` would be 2.
    d.OnInitDialog();
    d.Create();
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.isModal());
    EXPECT_EQ(d.inits, 1);
    d.EndDialog(IDOK);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), IDOK);
}

TEST(ui_dialog, window_types)
{
    // Declared first and so destroyed last. The dialog and the page are on the stack too and leave
    // their parent when they are destroyed; in the other order the owner would delete them itself.
    QWidget owner;
    test_dialog dialog(&owner, ui_window_type::dialog);
    test_dialog main_window(nullptr, ui_window_type::top_level);
    // Has the same parent as the dialog above, yet must be embedded in it rather than become a
    // window of its own.
    test_dialog page(&owner, ui_window_type::child);
    EXPECT_EQ(dialog.windowType(), Qt::Dialog);
    EXPECT_EQ(main_window.windowType(), Qt::Window);
    EXPECT_TRUE(main_window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(page.isWindow());
    EXPECT_EQ(page.parentWidget(), &owner);
}

// A page inside a sheet: Enter changes nothing, Escape cancels the sheet,
// as the dialogs' pages want.
class test_page final : public ui_dialog {
public:
    explicit test_page(QWidget* sheet) : ui_dialog(591, sheet, ui_window_type::child) {}
    void OnOK() override {}
    void OnCancel() override
    {
        // Calls EndDialog rather than the sheet's OnCancel, so the sheet's own cancel count stays
        // at 0. With a parent that is no ui_dialog the cast gives null and nothing happens.
        if (auto* sheet = qobject_cast<ui_dialog*>(parentWidget()))
            sheet->EndDialog(IDCANCEL);
    }
};

TEST(ui_dialog, keys_in_a_page_reach_the_page_first)
{
    test_dialog sheet;
    test_page* page = nullptr;
    QLineEdit* field = nullptr;
    int result = run(sheet, [&](test_dialog& d) {
        // Made with new because the sheet, as its parent, deletes it; the field belongs to the
        // page in the same way.
        page = new test_page(&d);
        field = new QLineEdit(page);
        page->Create();
        field->setFocus();
        // Goes to the page's empty OnOK. If the key went on to the sheet, its OnOK would end the
        // run here and Escape would never be tried.
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.oks, 0);
        QTest::keyClick(field, Qt::Key_Escape);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(sheet.cancels, 0) << "the page ended the sheet itself";
}

// The end of a modal run is the window's destruction: OnDestroy runs once,
// right when EndDialog ends it (a listener unregisters there, so nothing
// reaches the dialog between its end and DoModal's return), also when
// OnInitDialog ended it; a modeless window's end only hides it.
TEST(ui_dialog, destroyed_once_when_a_modal_run_ends)
{
    test_dialog d;
    // Starts at -1, so an action that never ran differs from one that saw no OnDestroy call.
    int destroys_at_end = -1;
    int result = run(d, [&](test_dialog& d) {
        d.EndDialog(IDOK);
        destroys_at_end = d.destroys;
        // A second end before DoModal has returned: it replaces the result, so IDCANCEL comes back
        // and not IDOK, but must not run OnDestroy again.
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(destroys_at_end, 1);
    EXPECT_EQ(d.destroys, 1);
    EXPECT_FALSE(d.visible_at_destroy);

    test_dialog at_init;
    at_init.end_at_init = true;
    at_init.DoModal();
    EXPECT_EQ(at_init.destroys, 1);

    test_dialog modeless;
    modeless.Create();
    modeless.EndDialog(IDOK);
    EXPECT_EQ(modeless.destroys, 0);
}

// Both hooks only count and never end the dialog, so one instance can take a click on OK and then
// one on Cancel. Nothing is connected here: the clicks must reach the hooks through what the
// template builder sets up for IDOK and IDCANCEL.
class template_dialog final : public ui_dialog {
public:
    template_dialog() : ui_dialog(77, nullptr) {}
    bool OnInitDialog() override
    {
        ui_dialog::OnInitDialog();
        static const dlg_template t = {
            77,
            "Template",
            100,
            40,
            {
                {1001, dlg_kind::label, "Na&me:", 4, 4, 30, 8},
                {1002, dlg_kind::edit, "", 36, 2, 60, 12},
                {1003, dlg_kind::password, "", 36, 16, 60, 12, DLG_disabled},
                {0, dlg_kind::line, "", 4, 30, 92, 1},
                {1004, dlg_kind::rich_text, "", 4, 32, 40, 8},
                {IDOK, dlg_kind::default_button, "OK", 50, 30, 22, 10},
                {IDCANCEL, dlg_kind::button, "Cancel", 74, 30, 22, 10},
            },
        };
        BuildFromTemplate(t);
        return true;
    }
    void OnOK() override { ++oks; }
    void OnCancel() override { ++cancels; }
    int oks = 0, cancels = 0;
};

TEST(ui_dialog, built_from_a_template_in_dialog_units)
{
    template_dialog d;
    d.OnInitDialog();
    // Pixel sizes depend on the dialog's font, so the expected ones are worked out from its base
    // units and not written as fixed numbers.
    int32_t bx = 0, by = 0;
    dlg_base_units(d.font(), bx, by);
    ASSERT_GT(bx, 0);
    EXPECT_EQ(d.windowTitle(), "Template");
    EXPECT_EQ(d.size(), QSize(dlu_to_px(100, bx, 4), dlu_to_px(40, by, 8)));
    EXPECT_EQ(d.item<QLabel>(1001)->text(), "Na&me:");
    // The edges are converted first and then subtracted: 36 + 60 = 96 across and 2 + 12 = 14 down.
    // Converting the width 60 by itself could differ by a pixel through rounding.
    EXPECT_EQ(d.item<QLineEdit>(1002)->geometry(), QRect(dlu_to_px(36, bx, 4), dlu_to_px(2, by, 8),
                                                         dlu_to_px(96, bx, 4) - dlu_to_px(36, bx, 4),
                                                         dlu_to_px(14, by, 8) - dlu_to_px(2, by, 8)));
    EXPECT_EQ(d.item<QLineEdit>(1003)->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(d.item<QLineEdit>(1003)->isEnabled());
    EXPECT_TRUE(d.item<CxRichEditCtrl>(1004)->isReadOnly());
    int lines = 0;
    // QLabel is a QFrame as well, so the search also returns labels; the shape and the id 0 pick
    // out the template's one line.
    for (QFrame* f : d.findChildren<QFrame*>(Qt::FindDirectChildrenOnly))
        lines += f->frameShape() == QFrame::HLine && ui_control_id(f) == 0;
    EXPECT_EQ(lines, 1);
    EXPECT_TRUE(d.item<QPushButton>(IDOK)->isDefault());
    QTest::mouseClick(d.item<QPushButton>(IDOK), Qt::LeftButton);
    QTest::mouseClick(d.item<QPushButton>(IDCANCEL), Qt::LeftButton);
    EXPECT_EQ(d.oks, 1);
    EXPECT_EQ(d.cancels, 1);
}

// The other kinds and the style flags, in a page: its template has no
// caption, so the window keeps its own title.
class styled_template_page final : public ui_dialog {
public:
    // Set before the template is built, so the test can see whether an empty caption overwrites
    // it.
    styled_template_page() : ui_dialog(78, nullptr) { setWindowTitle("Own title"); }
    bool OnInitDialog() override
    {
        ui_dialog::OnInitDialog();
        static const dlg_template t = {
            78,
            "",
            120,
            80,
            {
                {1001, dlg_kind::label, "Wrapped text", 4, 4, 40, 16, DLG_top | DLG_wrap},
                {1002, dlg_kind::label, "Bold", 50, 4, 30, 8, DLG_top | DLG_bold},
                {1003, dlg_kind::readonly_edit, "", 4, 22, 60, 12},
                {1004, dlg_kind::box, "", 4, 36, 60, 20, DLG_disabled},
                {1005, dlg_kind::separator, "", 4, 60, 100, 3},
                {1006, dlg_kind::list, "", 66, 22, 50, 30},
                {1007, dlg_kind::tab, "", 4, 64, 50, 14},
                {1008, dlg_kind::link, "change...", 60, 64, 30, 8},
                {1009, dlg_kind::value, "value", 60, 72, 30, 8},
                {1010, dlg_kind::image, "", 96, 64, 10, 10, DLG_hidden},
                {1011, dlg_kind::frame, "", 90, 4, 28, 14},
            },
        };
        BuildFromTemplate(t);
        return true;
    }
};

TEST(ui_dialog, built_from_a_template_with_the_other_kinds_and_styles)
{
    styled_template_page d;
    d.OnInitDialog();
    int32_t bx = 0, by = 0;
    dlg_base_units(d.font(), bx, by);
    EXPECT_EQ(d.windowTitle(), "Own title");

    auto* wrapped = d.item<QLabel>(1001);
    EXPECT_TRUE(wrapped->wordWrap());
    EXPECT_EQ(wrapped->alignment(), Qt::AlignLeft | Qt::AlignTop);
    EXPECT_TRUE(d.item<QLabel>(1002)->font().bold());
    // Label 1001 has the wrap flag and 1002 the bold one. Each is checked for the other's style
    // too, so a flag that spilled over to its neighbour would show.
    EXPECT_FALSE(d.item<QLabel>(1002)->wordWrap());
    EXPECT_FALSE(wrapped->font().bold());
    EXPECT_TRUE(d.item<QLineEdit>(1003)->isReadOnly());
    auto* box = d.GetDlgItem(1004);
    ASSERT_TRUE(qobject_cast<QFrame*>(box));
    EXPECT_EQ(static_cast<QFrame*>(box)->frameShape(), QFrame::Box);
    EXPECT_FALSE(box->isEnabled());
    // A separator: one pixel at the top of its rectangle.
    EXPECT_EQ(d.GetDlgItem(1005)->geometry(),
              QRect(dlu_to_px(4, bx, 4), dlu_to_px(60, by, 8), dlu_to_px(104, bx, 4) - dlu_to_px(4, bx, 4), 1));
    auto* list = dynamic_cast<CxListCtrl*>(d.GetDlgItem(1006));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(list->header()->stretchLastSection());
    EXPECT_TRUE(d.item<CxTabCtrl>(1007));
    ASSERT_TRUE(d.item<CxLink>(1008));
    EXPECT_EQ(d.item<CxLink>(1008)->text(), "change...");
    ASSERT_TRUE(d.item<CxStatic>(1009));
    EXPECT_EQ(d.item<CxStatic>(1009)->text(), "value");
    // The dialog is never shown in this test, so isVisible() would be false for every control.
    // isHidden() tells the one with DLG_hidden from the others.
    EXPECT_TRUE(d.GetDlgItem(1010)->isHidden());
    EXPECT_TRUE(dynamic_cast<CxFrame*>(d.GetDlgItem(1011)));
    EXPECT_FALSE(d.GetDlgItem(1011)->isHidden());
}

// A check box 150 units wide with a short text, as the notification
// window's "Don't show again".
class check_box_dialog final : public ui_dialog {
public:
    check_box_dialog() : ui_dialog(79, nullptr) {}
    bool OnInitDialog() override
    {
        ui_dialog::OnInitDialog();
        static const dlg_template t = {
            79, "Check", 170, 30, {{1001, dlg_kind::check_box, "Don't show again", 7, 10, 150, 10}}};
        BuildFromTemplate(t);
        return true;
    }
};

TEST(ui_dialog, a_template_check_box_takes_a_click_anywhere_in_its_rectangle)
{
    check_box_dialog d;
    d.Create();
    d.show();
    // The clicks are given as points in the box, so the window must be on screen with its final
    // layout first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    auto* box = d.item<QCheckBox>(1001);
    ASSERT_TRUE(box);
    const QRect r = box->rect();
    // Far right of the text, and the box's bottom-right corner.
    for (QPoint at : {QPoint(r.right() - 2, r.center().y()), r.bottomRight()}) {
        // The box toggles with each click, so the state is compared with the one just before: the
        // first click checks it, the second unchecks it.
        const bool was = box->isChecked();
        QTest::mouseClick(box, Qt::LeftButton, {}, at);
        EXPECT_NE(box->isChecked(), was) << at.x() << "," << at.y();
    }
}

TEST(ui_dialog, load_limits_the_edit_in_utf16_units_and_take_reads_it_back)
{
    template_dialog d;
    d.OnInitDialog();
    // One character, but a surrogate pair of two UTF-16 units. With "ab" it makes exactly 4, the
    // limit set below, so the pair must stay whole and the typed "x" must be refused.
    const std::u16string emoji = u"\U0001F600";
    d.LoadText(1002, u"ab" + emoji, 4);
    EXPECT_EQ(d.item<QLineEdit>(1002)->text().size(), 4);
    QTest::keyClicks(d.item<QLineEdit>(1002), "x");
    std::u16string back = u"unchanged";
    d.TakeText(1002, back);
    EXPECT_EQ(back, u"ab" + emoji) << "full: no fifth unit";
    // Loading replaces the old text, and a text over the limit is cut: of six units the first four
    // stay.
    d.LoadText(1002, u"abcdef", 4);
    d.TakeText(1002, back);
    EXPECT_EQ(back, u"abcd");
    d.TakeText(1001, back); // a label is no edit
    EXPECT_EQ(back, u"abcd");
}

} // namespace
