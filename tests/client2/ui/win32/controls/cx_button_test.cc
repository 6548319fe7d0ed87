/*
 * Checks how CxButton picks a cell of its image strip, fades between cells and answers clicks.
 * Expected pictures are composed from a second copy of the strip and compared with a grab of the
 * button. State changes are followed by a paint before the cells are read, and fades are advanced
 * by hand with step_animation(), so no picture depends on timing. Only the click test shows a real
 * window.
 */
#include "client2/ui/win32/controls/cx_button.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "client2/ui/win32/controls/cx_alpha_bitmap.h"
#include "client2/ui/win32/controls/gdi.h"

namespace {

constexpr uint32_t power_image = 584;

// Whether two pictures have the same size and pixels (whatever their
// format or colour space says).
bool same_pixels(const QImage& a, const QImage& b)
{
    // Must come first: the loops take their bounds from one picture and read both.
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}
// Pure green reads the same in red-green-blue and blue-green-red byte order.
constexpr uint32_t face = 0x00FF00;

// The events of a double click as the window system sends them: press,
// release, double-click press, release.
void double_click(QWidget* w, QPoint at)
{
    const QPointF global = w->mapToGlobal(QPointF(at));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        // Qt reports the buttons held after the event, so a release lists none while both kinds of
        // press list the left one.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(at), global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
}

// A parent that counts the presses that reach it.
class counting_parent final : public QWidget {
public:
    int presses = 0;

protected:
    // Does not call the base class, which would ignore the event, so a press stops here and is
    // counted once.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// The parent owns the button, so the raw pointer is not deleted here. The constructor uses EXPECT
// because fatal assertions cannot be used in one.
struct cx_button : ::testing::Test {
    cx_button()
    {
        parent.resize(200, 100);
        button = new CxButton(&parent);
        button->move(10, 10);
        button->SetBkColor(face);
        EXPECT_TRUE(button->SetImage(power_image));
        EXPECT_TRUE(cells.Load(power_image));
    }

    // What a cell looks like over the background, faded in at `alpha` over
    // the cell `from` (none for -1).
    QImage expected(int from, int to, uint8_t alpha = 255) const
    {
        QImage img(button->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(gdi_color(face));
        QPainter p(&img);
        const int w = button->cell_width(), h = button->cell_height();
        // The cells lie side by side, so cell n starts at n * w: with cells 36 wide, cell 3 starts
        // at column 108. The old cell is drawn in full and only the new one is faded in on top.
        if (from >= 0)
            cells.Draw(p, 0, 0, w, h, from * w, 0, 255);
        cells.Draw(p, 0, 0, w, h, to * w, 0, alpha);
        return img;
    }
    QImage shown() const { return button->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); }
    void finish_fade()
    {
        // Paints once so that a pending state change is taken up; otherwise animating() could be
        // false before the fade has begun.
        button->grab();
        while (button->animating())
            button->step_animation();
    }
    void enter()
    {
        // The button sits at (10, 10) in its parent, so the local point (5, 5) is (15, 15) in the
        // window.
        QEnterEvent e(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
        QApplication::sendEvent(button, &e);
    }
    void leave()
    {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(button, &e);
    }

    counting_parent parent;
    CxButton* button;
    CxAlphaBitmap cells;
};

TEST_F(cx_button, one_cell_big_showing_cell_0_and_fading_to_cell_1_on_hover)
{
    // SetImage gave the button the size of one cell and left its position alone.
    EXPECT_EQ(button->size(), QSize(36, 36));
    EXPECT_EQ(button->pos(), QPoint(10, 10));
    finish_fade();
    EXPECT_TRUE(same_pixels(shown(), expected(-1, 0)));

    enter();
    QImage first_step = shown();
    EXPECT_EQ(button->current_cell(), 1);
    EXPECT_EQ(button->previous_cell(), 0);
    EXPECT_EQ(button->animation_length(), 12);
    // Integer division: the first of 12 steps has an alpha of 255 / 12 = 21.
    EXPECT_TRUE(same_pixels(first_step, expected(0, 1, 255 / 12))) << "a cross-fade, step 1 of 12";
    // The paint above was step 1, so ten more reach step 11, still fading, and the next one ends
    // it.
    for (int i = 0; i < 10; ++i)
        button->step_animation();
    EXPECT_TRUE(button->animating());
    button->step_animation();
    EXPECT_FALSE(button->animating());
    EXPECT_TRUE(same_pixels(shown(), expected(-1, 1)));
}

TEST_F(cx_button, leaving_during_a_fade_fades_back_from_the_cell_then_current)
{
    finish_fade();
    enter();
    button->grab();
    button->step_animation();
    button->step_animation();
    // Leaves at step 3 of 12. The half-shown cell 1 becomes the one to fade from, and the count
    // starts again at 1.
    leave();
    button->grab();
    EXPECT_EQ(button->previous_cell(), 1);
    EXPECT_EQ(button->current_cell(), 0);
    EXPECT_EQ(button->animation_step(), 1);
}

TEST_F(cx_button, pressed_fades_in_7_steps_alternate_and_disabled_cells)
{
    finish_fade();
    button->setDown(true);
    button->grab();
    EXPECT_EQ(button->current_cell(), 2);
    EXPECT_EQ(button->animation_length(), 7);
    button->setDown(false);

    button->SetAlternate(true);
    finish_fade();
    EXPECT_EQ(button->current_cell(), 3);
    EXPECT_TRUE(same_pixels(shown(), expected(-1, 3)));

    // Alternate is still on here, so this also checks that the disabled state wins over it.
    button->setEnabled(false);
    finish_fade();
    EXPECT_EQ(button->current_cell(), 6);
    QImage only_background(button->size(), QImage::Format_ARGB32_Premultiplied);
    only_background.fill(gdi_color(face));
    EXPECT_TRUE(same_pixels(shown(), only_background));
}

TEST_F(cx_button, a_double_click_is_two_clicks_and_only_the_active_part_answers)
{
    // The clicks sent through windowHandle() need a native window, which exists only once the
    // parent has been shown.
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    double_click(button, QPoint(18, 18));
    // The second press arrives as a double-click event and has to count like the first.
    EXPECT_EQ(clicked.count(), 2);

    // Clicks through the window, which finds the widget under the pointer.
    auto click_at = [&](QPoint in_button) {
        QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, {}, button->mapTo(&parent, in_button));
    };
    // The left half of a button 36 wide: x = 27 lies outside it and x = 9 inside.
    button->SetActiveRect(QRect(0, 0, 18, 36));
    clicked.clear();
    click_at(QPoint(27, 18));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(parent.presses, 1) << "the right half lets the click through";
    click_at(QPoint(9, 18));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(parent.presses, 1);

    // A new image makes the whole button answer again.
    button->SetImage(power_image);
    // The spy was not cleared after the last click, so the count goes from 1 to 2.
    click_at(QPoint(27, 18));
    EXPECT_EQ(clicked.count(), 2);
}

TEST(cx_button_image, a_missing_image_draws_nothing)
{
    CxButton b;
    EXPECT_FALSE(b.SetImage(999999));
    // Without an image no cell sets the size, so the button gets one here to have something to
    // paint.
    b.resize(20, 20);
    b.grab();
    EXPECT_EQ(b.current_cell(), -1);
}

} // namespace
