/*
 * Checks a button drawn from image strips, and the functions that apply a stored look to a button
 * or a static. The expected pixels are not stored: the fixture loads the same strips by the same
 * ids, draws the row for a state over white and compares it with a grab of the button. Events are
 * sent straight to the button, so no test here has to show a window or move a real pointer.
 */
#include "client2/ui/win32/controls/cx_text_button.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "client2/ui/win32/controls/cx_alpha_bitmap.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/gdi_look.h"

namespace {

// The main window's "Create a new network" button: white on white, the
// skin's strips of three 26-pixel rows.
const CxButtonLook create_look = [] {
    CxButtonLook l;
    l.anchor = 148;
    // This margin comes back as the 20 in the expected best width.
    l.margins[1] = 20;
    l.transparent = 0;
    l.background = 0xFFFFFF;
    l.text = 0xFFFFFF;
    l.font.points = 10;
    snprintf(l.font.face, sizeof l.font.face, "Arial");
    l.font.weight = 700;
    // The tests take the first strip as the button's left end and the last as its right end.
    l.image_ids[0] = 605;
    l.image_ids[1] = 607;
    l.image_ids[2] = 610;
    return l;
}();

struct text_button : ::testing::Test {
    text_button()
    {
        button.setText("Create a new network");
        gdi_apply_button_look(button, create_look);
        // A failed load is recorded but the constructor goes on; the ASSERT forms contain a
        // return, which a constructor does not allow.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(strips[i].Load(create_look.image_ids[i]));
    }
    // The left strip's row for the state, over the background, as the
    // button's first pixels show it.
    QColor left_row_pixel(int state, QPoint at) const
    {
        QImage img(strips[0].width, 26, QImage::Format_ARGB32_Premultiplied);
        // White stands for the look's background, 0xFFFFFF. The strips have alpha, so the row has
        // to be blended over the same colour as on the button before pixels can be compared.
        img.fill(Qt::white);
        QPainter p(&img);
        // The last argument is the first source line: 0 for state 0, 26 for state 1 and 52 for
        // state 2.
        strips[0].Draw(p, 0, 0, strips[0].width, 26, 0, state * 26);
        return img.pixelColor(at);
    }
    QColor shown(QPoint at) { return button.grab().toImage().pixelColor(at); }

    CxTextButton button;
    CxAlphaBitmap strips[3];
};

TEST_F(text_button, best_size_from_the_text_and_the_strips)
{
    QSize best;
    button.GetBestSize(best);
    // The text has to be measured in the font the look produces, bold and 10 points, or the width
    // would not match.
    const QFont font = gdi_create_font(button.font(), create_look.font);
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_EQ(best.width(), QFontMetrics(font).horizontalAdvance("Create a new network") + 20 + 4 + 4);
    // A strip is 78 pixels high and holds three rows, so one row, 26 pixels, is the button's
    // height.
    EXPECT_EQ(best.height(), 78 / 3);
}

TEST_F(text_button, state_rows_and_a_disabled_button_without_its_row)
{
    button.resize(200, 26);
    // A point of the left end where the rows differ.
    QPoint at(-1, -1);
    // Rows 0 and 1 have to differ at the point, and rows 1 and 2 as well, or a button that missed
    // a state change could still match. The break leaves only the inner loop; the outer one ends
    // because at.x() is no longer negative.
    for (int y = 0; y < 26 && at.x() < 0; ++y)
        for (int x = 0; x < strips[0].width; ++x)
            if (left_row_pixel(0, {x, y}) != left_row_pixel(1, {x, y}) &&
                left_row_pixel(1, {x, y}) != left_row_pixel(2, {x, y})) {
                at = {x, y};
                break;
            }
    ASSERT_GE(at.x(), 0);

    EXPECT_EQ(shown(at), left_row_pixel(0, at));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(shown(at), left_row_pixel(1, at));
    // The pointer still counts as inside from the enter event, so this also shows that pressed
    // wins over hovered.
    button.setDown(true);
    EXPECT_EQ(shown(at), left_row_pixel(2, at));
    button.setDown(false);

    button.setEnabled(false);
    EXPECT_EQ(shown(at), QColor(Qt::white)) << "no row 3: the background only";
    EXPECT_EQ(button.state(), 3);
}

TEST_F(text_button, the_right_end_follows_the_width)
{
    button.resize(200, 26);
    // Painting once at the old width makes the button work out its layout for 200 pixels; after
    // the resize the right end has to move to 260 - rw.
    button.grab();
    button.resize(260, 26);
    QImage img = button.grab().toImage();
    const int rw = strips[2].width;
    QImage right(rw, 26, QImage::Format_ARGB32_Premultiplied);
    right.fill(Qt::white);
    {
        // The block ends the painter before the pixels are read.
        QPainter p(&right);
        strips[2].Draw(p, 0, 0, rw, 26, 0, 0);
    }
    for (int x = 0; x < rw; ++x)
        EXPECT_EQ(img.pixelColor(260 - rw + x, 13), right.pixelColor(x, 13)) << x;
}

TEST_F(text_button, a_double_click_is_two_clicks)
{
    button.resize(200, 26);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // Qt delivers the second press of a double click as MouseButtonDblClick in place of a press,
    // so the button has to treat it as a press for the second release to count as a click.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        // The buttons still held at the time of the event: a release no longer includes the button
        // it lets go.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(20, 13), QPointF(20, 13), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&button, &e);
    }
    EXPECT_EQ(clicked.count(), 2);
}

TEST(gdi_look, a_static_takes_the_whole_look_and_its_font_from_the_window_font)
{
    CxStatic address(nullptr, SS_LEFT);
    // A font of its own set earlier, here with 20 points, must not survive the look, which asks
    // for 12.
    address.SetOwnFont(QFont("DejaVu Sans", 20));
    CxStaticLook look;
    look.anchor = 135;
    look.transparent = 1;
    look.background = 0xFFFFFF;
    look.text = 0x63523D;
    look.shadow = 0xFAF9F8;
    look.font.points = 12;
    snprintf(look.font.face, sizeof look.font.face, "Segoe");
    look.font.weight = 700;
    gdi_apply_static_look(address, look);

    EXPECT_TRUE(address.transparent());
    EXPECT_EQ(address.saved_style(), uint32_t(SS_LEFT));
    EXPECT_EQ(address.background_color(), 0xFFFFFFu);
    EXPECT_EQ(address.text_color(), 0x63523Du);
    EXPECT_EQ(address.shadow_color(), 0xFAF9F8u);
    ASSERT_TRUE(address.own_font().has_value());
    EXPECT_EQ(address.own_font()->pointSize(), 12);
    EXPECT_EQ(address.own_font()->weight(), QFont::Bold);

    // Only the described fields change, from the window font.
    gdi_font_desc bold_only;
    bold_only.weight = 700;
    // The own font has 12 points by now. That the size returns to the window font's shows that
    // each call starts from the window font and not from the last own font.
    gdi_set_static_font(address, bold_only);
    EXPECT_EQ(address.own_font()->pointSize(), address.font().pointSize());
    EXPECT_EQ(address.own_font()->weight(), QFont::Bold);

    // Turning transparency off has to leave the type bits at SS_LEFT, the style the static was
    // created with.
    look.transparent = 0;
    gdi_apply_static_look(address, look);
    EXPECT_FALSE(address.transparent());
    EXPECT_EQ(address.window_style() & SS_TYPEMASK, uint32_t(SS_LEFT));
}

} // namespace
