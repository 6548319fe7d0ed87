/*
 * Drives a CxDialog through a subclass that records close events, commands and popup preparations,
 * so tests can compare the records with what the window did. Geometry and hit tests are read from
 * a window that is never shown. The mask, mouse and keyboard tests show it first and wait for
 * exposure, and those for the popup and F10 also wait for activation. Coordinates are worked out
 * for the 300 x 400 size the subclass sets.
 */
#include "client2/ui/win32/controls/cx_dialog.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/gdi.h"
#include "support/log_capture.h"

namespace {

class test_window : public CxDialog {
public:
    explicit test_window(bool skinned, QMenu* bar = nullptr) : CxDialog(0, nullptr)
    {
        if (skinned)
            SetSkin(&cx_default_skin);
        if (bar)
            SetMenu(bar);
        resize(300, 400);
    }

    int closes = 0;
    std::vector<uint32_t> commands;
    std::vector<std::pair<int, bool>> inits; // bar index, popup visible then

protected:
    void closeEvent(QCloseEvent* e) override
    {
        ++closes;
        CxDialog::closeEvent(e);
    }
    void OnCommand(uint32_t id) override { commands.push_back(id); }
    // Visibility is read during the call, since it changes soon after: false shows that the popup
    // can still be altered before the user sees it.
    void OnInitMenuPopup(QMenu* popup, int index, bool window_menu) override
    {
        EXPECT_TRUE(window_menu);
        inits.emplace_back(index, popup->isVisible());
    }
};

// Runs the event loop in slices of 10 ms until the condition holds, or returns false once ms have
// passed. The condition is called repeatedly, and at least once even when ms is 0, so it should
// only read state.
bool wait_until(const std::function<bool()>& done, int ms = 5000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QTest::qWait(10);
    }
    return true;
}

TEST(cx_dialog, the_top_strip_is_the_caption_and_the_bar_when_it_has_items)
{
    test_window plain(false);
    EXPECT_FALSE(plain.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(plain.contentsMargins().top(), 0);
    EXPECT_EQ(plain.strip_height(), 0);

    test_window caption(true);
    EXPECT_TRUE(caption.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(caption.contentsMargins().top(), 42);
    // Row 50 lies between 42 and 69: under a caption alone it is client area, and with a bar it
    // belongs to the menu.
    EXPECT_EQ(caption.HitTest(QPoint(100, 50)), HTCLIENT);

    test_window bar(true, cx_menu_load_bar(IDR_MENU_MAIN));
    EXPECT_EQ(bar.contentsMargins().top(), 69);
    EXPECT_EQ(bar.HitTest(QPoint(100, 50)), HTMENU);
    EXPECT_EQ(bar.HitTest(QPoint(280, 10)), HTCLOSE);
    EXPECT_EQ(bar.HitTest(QPoint(260, 10)), HTMINBUTTON);
    // Items side by side from the band's left cap, each its text's width
    // plus the open look's caps, from the caption's bottom to the bar's
    // last row but one.
    QFontMetrics fm(gdi_create_font(static_cast<const QWidget*>(&bar), cx_default_skin.caption_font));
    QRect first = bar.menu_item_rect(0), second = bar.menu_item_rect(1);
    EXPECT_EQ(first, QRect(4, 42, 10 + fm.horizontalAdvance("&System"), 26));
    EXPECT_EQ(second.left(), first.left() + first.width());
    EXPECT_EQ(bar.MenuItemFromPoint(first.topLeft()), 0);
    // left + width is the first pixel past the item, one more than QRect::right(), so neighbouring
    // items neither overlap nor leave a gap.
    EXPECT_EQ(bar.MenuItemFromPoint(QPoint(first.left() + first.width(), 50)), 1);
    EXPECT_EQ(bar.MenuItemFromMnemonic('H'), 3);
    QRect last = bar.menu_item_rect(3);
    EXPECT_EQ(bar.bar_width(), last.left() + last.width() + 4);

    // Taking the items away takes the bar with them.
    bar.SetMenu(new QMenu);
    EXPECT_EQ(bar.contentsMargins().top(), 42);
    EXPECT_EQ(bar.HitTest(QPoint(100, 50)), HTCLIENT);
}

TEST(cx_dialog, the_shape_has_rounded_corners_on_every_size)
{
    test_window w(true);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // At 300 x 400 the mask must span 301 x 401, and after the resize to 500 x 250 it must span
    // 501 x 251, so a mask kept from the first size would fail.
    for (QSize s : {QSize(300, 400), QSize(500, 250)}) {
        w.resize(s);
        QCoreApplication::processEvents();
        // The region reaches one pixel past the right and bottom edges, as
        // it always has, so only the top-left corner loses its pixel.
        QRegion mask = w.mask();
        EXPECT_EQ(mask.boundingRect(), QRect(QPoint(0, 0), s + QSize(1, 1)));
        EXPECT_FALSE(mask.contains(QPoint(0, 0)));
        EXPECT_TRUE(mask.contains(QPoint(s.width() / 2, 0)));
        EXPECT_TRUE(mask.contains(QPoint(0, s.height() / 2)));
        EXPECT_TRUE(mask.contains(QPoint(s.width() - 1, s.height() / 2)));
        EXPECT_TRUE(mask.contains(QPoint(3, 3)));
    }
}

TEST(cx_dialog, caption_buttons_act_only_when_released_over_them)
{
    test_window w(true);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QPoint close(280, 17), minimise(258, 17);
    // The press starts on the close button but the release lands in the client area, so no close
    // event may come.
    QTest::mousePress(&w, Qt::LeftButton, {}, close);
    QTest::mouseMove(&w, QPoint(150, 200));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(150, 200));
    EXPECT_EQ(w.closes, 0);
    EXPECT_TRUE(w.isVisible());

    QTest::mousePress(&w, Qt::LeftButton, {}, minimise);
    QTest::mouseRelease(&w, Qt::LeftButton, {}, minimise);
    // The window system may report the new state later, so it is waited for. The window is then
    // restored to let the close button be clicked.
    EXPECT_TRUE(wait_until([&] { return w.isMinimized(); }));
    w.showNormal();

    QTest::mousePress(&w, Qt::LeftButton, {}, close);
    QTest::mouseRelease(&w, Qt::LeftButton, {}, close);
    EXPECT_EQ(w.closes, 1);
}

TEST(cx_dialog, a_bar_popup_is_prepared_tracked_and_its_command_delivered)
{
    auto* bar = cx_menu_load_bar(IDR_MENU_MAIN);
    // The appended item gets index 4, after the four from the table, and has no menu of its own.
    bar->addAction("No popup");
    test_window w(true, bar);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    w.SelectMenuItem(3, true);
    ASSERT_TRUE(wait_until([&] { return QApplication::activePopupWidget() == bar->actions()[3]->menu(); }));
    EXPECT_EQ(w.inits, (std::vector<std::pair<int, bool>>{{3, false}}));
    QWidget* popup = QApplication::activePopupWidget();
    // Down goes to the first entry, which in this popup is ID_UPDATES, and Enter triggers it. The
    // command may arrive after the key call returns, hence the wait.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Enter);
    ASSERT_TRUE(wait_until([&] { return !w.commands.empty(); }));
    EXPECT_EQ(w.commands, std::vector<uint32_t>{ID_UPDATES});
    EXPECT_EQ(w.menu_bar().selection(), -1);
    EXPECT_FALSE(w.menu_bar().popup_open());

    // An item without a popup shows none.
    log_capture log;
    w.SelectMenuItem(4, true);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(log.contains("ui: bar item 4 has no popup\n"));
    EXPECT_EQ(w.menu_bar().selection(), -1);
}

TEST(cx_dialog, a_window_without_a_skin_keeps_its_keys)
{
    test_window w(false, cx_menu_load_bar(IDR_MENU_MAIN));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // F10 is the usual key for reaching a menu bar. A bar is set here, but without a skin the key
    // must neither select an item nor start keyboard mode.
    QTest::keyClick(&w, Qt::Key_F10);
    EXPECT_EQ(w.menu_bar().selection(), -1);
    EXPECT_FALSE(w.menu_bar().keyboard_mode());
}

} // namespace
