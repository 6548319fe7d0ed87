/*
 * Checks the tab control through its geometry, its painted pixels and the question it asks before
 * a page change. The fixture builds a fresh 400 x 300 control with three pages for each test, and
 * pal() turns palette entries into the colours expected in a grabbed image. Tests that depend on
 * real layout or input first show the window and wait until it is exposed. The last test needs no
 * fixture, as it looks at a list control.
 */
#include "client2/ui/win32/controls/cx_tab_ctrl.h"

#include <QFontMetrics>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "client2/ui/win32/controls/cx_list_ctrl.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/controls/cx_tab_page.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/app/ui_app.h"

namespace {

// Reads the palette at the time of the call, so ui_palette_init() has to run first; the fixture's
// constructor does that before a test body starts.
QColor pal(int entry) { return gdi_color(ui_palette().colour[entry]); }

struct tab_ctrl : ::testing::Test {
    tab_ctrl()
    {
        ui_palette_init();
        tabs.resize(400, 300);
        // The first page added becomes the current one, so a test starts at index 0 unless it
        // selects another.
        for (const char* t : {"General", "Subnets", "More"})
            tabs.addTab(new CxTabPage(591, &tabs), t);
    }
    // The rectangle is in the tab bar's coordinates. The pixel tests use it on an image of the
    // whole control, so they count on the bar starting at the control's top left corner.
    QRect tab(int i) const { return tabs.tabBar()->tabRect(i); }

    CxTabCtrl tabs;
};

TEST_F(tab_ctrl, tabs_are_padded_and_pages_fill_the_frame)
{
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    const QFontMetrics fm(tabs.font());
    // 12 pixels beside the text, 3 above and below; the ends make room
    // for the slants.
    EXPECT_EQ(tab(1).width(), fm.horizontalAdvance("Subnets") + 24);
    EXPECT_EQ(tab(0).width(), fm.horizontalAdvance("General") + 24 + 2);
    EXPECT_EQ(tab(2).width(), fm.horizontalAdvance("More") + 24 + 6);
    EXPECT_EQ(tab(1).height(), fm.height() + 6);
    EXPECT_EQ(tabs.tab_row_bottom(), fm.height() + 6);

    const int b = tabs.tab_row_bottom();
    // The frame takes one pixel at the left, right and bottom: 400 - 2 = 398 wide and 300 - b - 1
    // high. Nothing is taken off at the top, because the line there is row b - 1, the last row of
    // the tabs.
    EXPECT_EQ(tabs.page_rect(), QRect(1, b, 398, 300 - b - 1));
    QWidget* page = tabs.currentWidget();
    EXPECT_EQ(page->mapTo(&tabs, QPoint(0, 0)), QPoint(1, b));
    EXPECT_EQ(page->size(), QSize(398, 300 - b - 1));
}

TEST_F(tab_ctrl, the_selected_tab_has_no_line_under_it)
{
    tabs.setCurrentIndex(1);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    QImage img = tabs.grab().toImage();
    const int b = tabs.tab_row_bottom();
    auto at = [&](int x, int y) { return img.pixelColor(x, y); };

    // The line between tabs and page runs along row b - 1. It is broken under the selected tab
    // only, which joins that tab to its page.
    EXPECT_EQ(at(tab(1).center().x(), b - 1), pal(pal_window)) << "under the selected tab";
    EXPECT_EQ(at(tab(0).center().x(), b - 1), pal(pal_shadow)) << "under another tab";
    EXPECT_EQ(at(tab(2).center().x(), b - 1), pal(pal_shadow));
    EXPECT_EQ(at(399, b + 20), pal(pal_shadow)) << "the frame's right side";
    EXPECT_EQ(at(200, 299), pal(pal_shadow)) << "the frame's bottom";
    EXPECT_EQ(at(tab(1).center().x(), tab(1).top()), pal(pal_shadow)) << "a tab's top edge";
    // The faces: window colour for the selected tab, button face for the
    // others (away from their text).
    EXPECT_EQ(at(tab(1).left() + 12, b - 3), pal(pal_window));
    EXPECT_EQ(at(tab(0).left() + 14, b - 3), pal(pal_button_face));
}

TEST_F(tab_ctrl, without_tabs_only_the_frame_is_painted)
{
    CxTabCtrl empty;
    empty.resize(200, 100);
    // grab() renders a widget that was never shown, so this control needs no exposed window.
    QImage img = empty.grab().toImage();
    const int b = empty.tab_row_bottom();
    // The tab row keeps a height without tabs; the frame's top line at b - 1 depends on it.
    EXPECT_GT(b, 0);
    EXPECT_EQ(img.pixelColor(100, b - 1), pal(pal_shadow));
    EXPECT_EQ(img.pixelColor(100, 50), pal(pal_window));
}

TEST_F(tab_ctrl, leave_check_keeps_the_tab_until_it_allows)
{
    bool allow = false;
    std::vector<std::pair<int, int>> asked;
    // The check gets the current and the proposed index, and its answer decides whether the change
    // happens. It holds allow by reference, so setting the variable later changes the answer
    // without a new call here.
    tabs.set_leave_check([&](int current, int proposed) {
        asked.emplace_back(current, proposed);
        return allow;
    });
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    QSignalSpy changed(&tabs, &QTabWidget::currentChanged);
    QWidget* first = tabs.widget(0);

    // Four ways to leave page 0: a click, Ctrl+Tab, an arrow key on the bar and a call. The click
    // proposes 2 and the others 1, which gives the four pairs below. The count of 0 signals shows
    // that a refusal comes before the change, not as a change that is then undone.
    QTest::mouseClick(tabs.tabBar(), Qt::LeftButton, {}, tab(2).center());
    QTest::keyClick(&tabs, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(tabs.tabBar(), Qt::Key_Right);
    EXPECT_FALSE(tabs.SetCurSel(1));
    EXPECT_EQ(tabs.currentIndex(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{0, 2}, {0, 1}, {0, 1}, {0, 1}}));

    allow = true;
    QTest::mouseClick(tabs.tabBar(), Qt::LeftButton, {}, tab(2).center());
    EXPECT_EQ(tabs.currentIndex(), 2);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(first->isVisible());
    // From the last index, 2, the next one is 0. With Shift the step goes back from 0 to 2, and
    // the check sees that as {0, 2}.
    QTest::keyClick(&tabs, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs.currentIndex(), 0) << "Ctrl+Tab wraps round";
    EXPECT_EQ(changed.count(), 2);
    QTest::keyClick(&tabs, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs.currentIndex(), 2);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(asked.back(), std::make_pair(0, 2));
}

TEST_F(tab_ctrl, a_page_stands_on_the_window_colour)
{
    auto* page = static_cast<CxTabPage*>(tabs.widget(0));
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    auto* label = new CxStatic(page);
    label->setGeometry(10, 10, 100, 20);
    label->setText("x");
    // A child made after its parent became visible stays hidden until it is shown. It covers x 10
    // to 109 and y 10 to 29, so (105, 25) below is inside it, to the right of its text, and (150,
    // 80) is on the bare page.
    label->show();
    QImage img = page->grab().toImage();
    EXPECT_EQ(img.pixelColor(150, 80), pal(pal_window));
    EXPECT_EQ(img.pixelColor(105, 25), pal(pal_window)) << "a static without a colour of its own";
}

TEST(list_ctrl, shows_no_scroll_bars_with_more_rows_than_fit)
{
    CxListCtrl list;
    list.setColumnCount(2);
    list.resize(200, 60);
    // Each item adds itself to the list, which then owns it. Fifty rows cannot fit in 60 pixels,
    // so a view with Qt's default policy would show a vertical bar.
    for (int i = 0; i < 50; ++i)
        new QTreeWidgetItem(&list, {QString("$MACRO%1").arg(i), "text"});
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_FALSE(list.verticalScrollBar()->isVisible());
    EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
}

} // namespace
