/*
 * Checks the free functions that ui_window.h offers on plain widgets: the muted text colour,
 * moving and fitting into the work area, the taskbar button, the bold font and the clipboard. Each
 * test makes its own widgets, but the palette and the clipboard are shared by the whole program.
 */
#include "client2/ui/win32/controls/ui_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <gtest/gtest.h>

#include "client2/ui/layout/ui_color.h"

namespace {

TEST(ui_window, muted_text_color_from_the_palette)
{
    // The palette belongs to the application, so it is put back at the end for the tests that
    // follow.
    QPalette saved = QApplication::palette();
    QPalette p = saved;
    p.setColor(QPalette::Active, QPalette::Base, Qt::white);
    p.setColor(QPalette::Active, QPalette::Button, QColor(240, 240, 240));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(109, 109, 109));
    QApplication::setPalette(p);
    EXPECT_EQ(ui_muted_text_color(), make_colorref(115, 115, 115));
    // With a black button colour the disabled text colour must come back as it is, 109, and not
    // lightened to 115 as above.
    p.setColor(QPalette::Active, QPalette::Button, Qt::black);
    QApplication::setPalette(p);
    EXPECT_EQ(ui_muted_text_color(), make_colorref(109, 109, 109));
    QApplication::setPalette(saved);
}

TEST(ui_window, windows_keep_to_the_work_area)
{
    QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget w;
    w.resize(200, 100);

    // Overlapping by one pixel: stays. Wholly left: to the left edge.
    QPoint pos(a.left() - 199, a.top() + 10);
    // `pos` goes in as the wish and comes out as the place used. At 200 wide and left - 199, the
    // last column is exactly the area's first, so nothing moves. At left - 201 it ends two columns
    // short, so x becomes the left edge and y stays.
    ASSERT_TRUE(ui_move_window_into_work_area(&w, pos));
    EXPECT_EQ(pos, QPoint(a.left() - 199, a.top() + 10));
    EXPECT_EQ(w.pos(), pos);
    pos = QPoint(a.left() - 201, a.top() + 10);
    ASSERT_TRUE(ui_move_window_into_work_area(&w, pos));
    EXPECT_EQ(pos, QPoint(a.left(), a.top() + 10));
    EXPECT_EQ(w.pos(), pos);

    // Taller than the area: as high as the area.
    ui_placement p{a.left() + 10, a.top(), 300, a.height() + 500};
    ASSERT_TRUE(ui_fit_window_into_work_area(&w, p, 100, 100));
    EXPECT_EQ(p.height, a.height());
    EXPECT_EQ(w.size(), QSize(300, a.height()));
}

TEST(ui_window, taskbar_button_and_bold_font)
{
    QWidget w;
    w.show();
    EXPECT_TRUE(ui_window_has_taskbar_button(&w));
    ui_set_window_taskbar_button(&w, false);
    EXPECT_FALSE(ui_window_has_taskbar_button(&w));
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    // Changing window flags hides a widget in Qt, so a visible window has to be shown again after
    // the change.
    EXPECT_TRUE(w.isVisible());
    ui_set_window_taskbar_button(&w, true);
    EXPECT_TRUE(ui_window_has_taskbar_button(&w));
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);

    QLabel heading("Heading");
    ui_set_bold_font(&heading);
    EXPECT_EQ(heading.font().weight(), QFont::Bold);
    EXPECT_EQ(heading.font().family(), QApplication::font().family());
}

TEST(ui_window, clipboard_round_trip)
{
    // Ends in a two-byte UTF-8 character, so a conversion that took each byte for a character
    // would not give the same text back.
    std::string text = "090-123-456 \xC3\xA9";
    ASSERT_TRUE(ui_clipboard_set_text(nullptr, text));
    std::string got;
    ASSERT_TRUE(ui_clipboard_get_text(nullptr, got));
    EXPECT_EQ(got, text);
    EXPECT_EQ(ui_wide_to_utf8(QString::fromUtf8("\xC3\xA9t\xC3\xA9")), "\xC3\xA9t\xC3\xA9");
}

} // namespace
