/*
 * Checks the static text controls and the widgets near them by what they draw and what they
 * signal. Drawing tests grab the widget, or its parent with the child in it, into an image and
 * read pixels, which needs no window on the screen. Click tests show the parent, wait until it is
 * exposed and read the control's command signal, whose arguments are the control id and the
 * notification code. Hover tests send enter and leave events straight to the widget. The fixture
 * sets up the palette before each test.
 */
#include "client2/ui/win32/controls/cx_static.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "client2/ui/win32/controls/cx_frame.h"
#include "client2/ui/win32/controls/cx_link.h"
#include "client2/ui/win32/controls/cx_static_link.h"
#include "client2/ui/win32/controls/cx_win_area.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/app/ui_app.h"
#include "client2/ui/win32/controls/ui_dialog.h"

namespace {

// A parent that paints itself red, as a window with an image background
// would, and counts the mouse presses that reach it.
class red_parent final : public QWidget {
public:
    red_parent() { resize(300, 120); }
    int presses = 0;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
    // A press arrives here only if the child under the pointer ignored it, as Qt then passes it on
    // to the parent; so the count tells whether a static took the click.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

struct statics : ::testing::Test {
    void SetUp() override { ui_palette_init(); }

    // Both sides are masked to their low 24 bits, so alpha does not matter. The match is exact:
    // smoothed text edges are not counted. QRect's right and bottom are inclusive, hence <=, and
    // the rectangle must lie inside the image.
    static int count_pixels(const QImage& img, const QRect& in, QRgb colour)
    {
        int n = 0;
        for (int y = in.top(); y <= in.bottom(); ++y)
            for (int x = in.left(); x <= in.right(); ++x)
                n += (img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
        return n;
    }
    static void enter(QWidget* w)
    {
        // Sent directly, the event reaches the widget before enter() returns and does not depend
        // on where the real pointer is.
        QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(w, &e);
    }
    static void leave(QWidget* w)
    {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
};

TEST_F(statics, text_format_from_the_saved_style)
{
    // The flags are compared whole, so an extra flag fails too. Only the plain SS_LEFT type goes
    // without TextSingleLine; the ellipsis bit shows in elide alone, and SS_NOTIFY and SS_NOPREFIX
    // change nothing here.
    struct row {
        uint32_t style;
        int want;
        bool elide;
    } rows[] = {
        {SS_LEFT, Qt::AlignLeft | Qt::AlignTop, false},
        {SS_CENTER, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, false},
        {SS_RIGHT, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, false},
        {SS_LEFTNOWORDWRAP, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, false},
        {SS_LEFT | SS_ENDELLIPSIS, Qt::AlignLeft | Qt::AlignTop, true},
        {SS_LEFT | SS_NOTIFY | SS_NOPREFIX, Qt::AlignLeft | Qt::AlignTop, false},
    };
    for (const row& r : rows) {
        static_text_format f = static_draw_format(r.style);
        EXPECT_EQ(f.flags, r.want) << std::hex << r.style;
        EXPECT_EQ(f.elide, r.elide) << std::hex << r.style;
    }
    // -1 stands for no format at all. It has every bit set, so code must compare with -1 before it
    // tests single flags, or each of them would seem to be on.
    EXPECT_EQ(static_default_format(SS_OWNERDRAW).flags, -1);
    EXPECT_TRUE(static_default_format(SS_LEFT).flags & Qt::TextWordWrap);
    EXPECT_TRUE(static_default_format(SS_LEFT).flags & Qt::TextShowMnemonic);
    EXPECT_FALSE(static_default_format(SS_LEFT | SS_NOPREFIX).flags & Qt::TextShowMnemonic);
}

TEST_F(statics, transparent_text_shows_the_parent_and_its_shadow)
{
    red_parent parent;
    auto* s = new CxStatic(&parent, SS_CENTER);
    s->setGeometry(10, 10, 200, 40);
    s->setText("Online");
    s->SetOwnFont(QFont("DejaVu Sans", 14, QFont::Bold));
    s->SetBkColor(0xFFFFFF);
    s->SetTextColor(0x000000);

    QImage plain = parent.grab().toImage();
    // The static starts at (10, 10), so this pixel is two in from its corner, well away from the
    // short centred text.
    EXPECT_EQ(plain.pixelColor(12, 12), QColor(Qt::white)) << "its own background";

    s->SetTransparent(true);
    EXPECT_EQ(s->window_style() & SS_TYPEMASK, SS_OWNERDRAW);
    QImage no_shadow_img = parent.grab().toImage();
    EXPECT_EQ(no_shadow_img.pixelColor(12, 12), QColor(Qt::red)) << "the parent shows through";
    EXPECT_GT(count_pixels(no_shadow_img, s->geometry(), qRgb(0, 0, 0)), 20);
    // No green yet: this is the baseline that makes the green pixels counted below the shadow's
    // own.
    EXPECT_EQ(count_pixels(no_shadow_img, s->geometry(), qRgb(0, 255, 0)), 0);

    s->SetShadowColor(0x00FF00);
    QImage shadowed = parent.grab().toImage();
    EXPECT_GT(count_pixels(shadowed, s->geometry(), qRgb(0, 255, 0)), 10);

    // Applying the look again keeps the template's style; turning it off
    // gives its type back.
    s->SetTransparent(true);
    // The type in use is SS_OWNERDRAW by now. Had the second call saved that one, turning
    // transparency off could not bring SS_CENTER back.
    EXPECT_EQ(s->saved_style(), uint32_t(SS_CENTER));
    s->SetTransparent(false);
    EXPECT_EQ(s->window_style() & SS_TYPEMASK, uint32_t(SS_CENTER));
}

TEST_F(statics, right_click_notifies_only_with_the_notify_bit)
{
    red_parent parent;
    auto* s = new CxStatic(&parent, SS_LEFT);
    ui_set_control_id(s, 1005);
    s->setGeometry(10, 10, 100, 20);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy spy(s, &CxStatic::command);

    QTest::mouseClick(s, Qt::RightButton);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(parent.presses, 1) << "a plain static lets the click through";

    s->set_window_style(SS_LEFT | SS_NOTIFY);
    QTest::mouseClick(s, Qt::RightButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toUInt(), 1005u);
    EXPECT_EQ(spy[0][1].toUInt(), uint32_t(STN_CX_RCLICK));
    QTest::mouseClick(s, Qt::LeftButton);
    // The spy keeps earlier signals, so the left click is entry 1, after the right click at 0.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[1][1].toUInt(), uint32_t(STN_CLICKED));
    // Still 1 from the first click: with SS_NOTIFY the static kept both later presses to itself.
    EXPECT_EQ(parent.presses, 1);
}

TEST_F(statics, set_bold_changes_only_what_differs)
{
    CxStatic s;
    QFont bold = s.font();
    bold.setWeight(QFont::Bold);
    s.setFont(bold);
    s.SetBold(true);
    // setFont() changes the widget's font but not the control's own one, which stays unset until
    // SetBold() has to change the weight.
    EXPECT_FALSE(s.own_font().has_value()) << "already bold: no new font";
    s.SetBold(false);
    ASSERT_TRUE(s.own_font().has_value());
    EXPECT_EQ(s.own_font()->weight(), QFont::Normal);
    s.SetBold(true);
    EXPECT_EQ(s.own_font()->weight(), QFont::Bold);
}

TEST_F(statics, links_colour_hover_cursor_and_click)
{
    QWidget parent;
    auto* link = new CxLink(&parent);
    ui_set_control_id(link, 1138);
    link->setText("change...");
    link->setGeometry(0, 0, 100, 20);
    auto* static_link = new CxStaticLink(&parent);
    static_link->setGeometry(0, 30, 100, 20);
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(static_link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(static_link->window_style() & SS_NOTIFY);

    // Colours given to gdi_color are in the GDI order, with blue in the high byte: 0xFF0000 is
    // pure blue and 0xFF6633 is red 51, green 102, blue 255.
    const QColor blue = gdi_color(0xFF0000), light = gdi_color(0xFF6633);
    EXPECT_EQ(link->text_colour(), blue);
    // The text is drawn in it (pixels of strong blue; its edges blend).
    QImage img = parent.grab().toImage();
    // The loop covers just the first link's 100 by 20 area; the other link starts at y 30. A white
    // or pale background has high red and green too, so it is not counted.
    int bluish = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x) {
            QColor c = img.pixelColor(x, y);
            bluish += c.blue() > 200 && c.red() < 120 && c.green() < 120;
        }
    EXPECT_GT(bluish, 10);
    enter(link);
    EXPECT_EQ(link->text_colour(), light);
    leave(link);
    EXPECT_EQ(link->text_colour(), blue);

    link->setEnabled(false);
    // Read after disabling, from the link's own palette. A disabled link keeps this colour even
    // while the pointer is over it.
    const QColor grey = link->palette().color(QPalette::Disabled, QPalette::WindowText);
    EXPECT_EQ(link->text_colour(), grey);
    enter(link);
    EXPECT_EQ(link->text_colour(), grey);
    leave(link);

    link->setEnabled(true);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy spy(link, &CxLink::command);
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toUInt(), 1138u);
    EXPECT_EQ(spy[0][1].toUInt(), uint32_t(STN_CLICKED));

    enter(static_link);
    EXPECT_TRUE(static_link->hover());
    leave(static_link);
    EXPECT_FALSE(static_link->hover());
}

TEST_F(statics, frame_outline_and_separator)
{
    const QRgb window = gdi_color(ui_palette().colour[pal_window]).rgb();
    const QRgb shadow = gdi_color(ui_palette().colour[pal_shadow]).rgb();
    // With equal colours the checks below could not tell the outline from the inside.
    ASSERT_NE(window, shadow);
    CxFrame frame;
    frame.resize(40, 20);
    QImage img = frame.grab().toImage();
    for (QPoint p : {QPoint(0, 0), QPoint(39, 0), QPoint(39, 19), QPoint(0, 19), QPoint(20, 0), QPoint(0, 10)})
        EXPECT_EQ(img.pixel(p) & 0xFFFFFF, shadow & 0xFFFFFF) << p.x() << "," << p.y();
    EXPECT_EQ(img.pixel(20, 10) & 0xFFFFFF, window & 0xFFFFFF);

    frame.resize(40, 1);
    img = frame.grab().toImage();
    // At a height of one pixel only the outline is left, so the frame serves as a separator line:
    // all 40 pixels are in the shadow colour.
    EXPECT_EQ(count_pixels(img, img.rect(), shadow), 40);
}

TEST_F(statics, win_area_is_lighter_inside_with_black_corner_marks)
{
    CxWinArea area;
    QPalette pal = area.palette();
    pal.setColor(QPalette::Window, QColor(240, 240, 240));
    area.setPalette(pal);
    area.resize(60, 40);
    QImage img = area.grab().toImage();
    // The inside is the face with 15 added to each channel, so 240 gives 255, which is white.
    const QRgb face = qRgb(240, 240, 240), black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    auto at = [&](int x, int y) { return img.pixel(x, y) & 0xFFFFFF; };

    EXPECT_EQ(at(30, 20), white & 0xFFFFFF);
    EXPECT_EQ(at(1, 1), white & 0xFFFFFF);
    // Each mark: two arms of 7 pixels along the border.
    for (int i = 0; i < 7; ++i) {
        // The horizontal arms take x 0 to 6 and 53 to 59, corners included. The vertical ones
        // start one pixel past the corner: y 1 to 7 at the top left, 38 down to 32 at the bottom
        // right.
        EXPECT_EQ(at(i, 0), black & 0xFFFFFF) << i;
        EXPECT_EQ(at(0, 1 + i), black & 0xFFFFFF) << i;
        EXPECT_EQ(at(59 - i, 0), black & 0xFFFFFF) << i;
        EXPECT_EQ(at(59, 39 - 1 - i), black & 0xFFFFFF) << i;
        EXPECT_EQ(at(59 - i, 39), black & 0xFFFFFF) << i;
        EXPECT_EQ(at(i, 39), black & 0xFFFFFF) << i;
    }
    // The first border pixels beyond the arms, (7, 0) and (0, 8), and the middles of two sides
    // keep the face colour.
    EXPECT_EQ(at(7, 0), face & 0xFFFFFF);
    EXPECT_EQ(at(0, 8), face & 0xFFFFFF);
    EXPECT_EQ(at(30, 0), face & 0xFFFFFF);
    EXPECT_EQ(at(59, 20), face & 0xFFFFFF);

    // A lighter face does not carry into the next channel.
    pal.setColor(QPalette::Window, QColor(250, 200, 100));
    area.setPalette(pal);
    img = area.grab().toImage();
    // Red 250 + 15 = 265 stops at 255, while green 200 becomes 215 and blue 100 becomes 115. An
    // addition on the packed value without that limit would spill out of red.
    EXPECT_EQ(img.pixelColor(30, 20), QColor(255, 215, 115));
}

} // namespace
