#include "client2/ui/win32/controls/cx_menu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/gdi.h"
#include "../text_contrast.h"

namespace {

const CxMenuLook& look = cx_default_skin.popup_look;

// A popup with each kind of item: plain, separator, default, checked radio,
// checked plain, and a submenu; the texts that are compared start alike.
struct sample_menu {
    QMenu menu;
    QAction* plain;
    QAction* separator;
    QAction* by_default;
    QAction* same_plain;
    QAction* radio;
    QAction* check;
    QAction* sub;

    sample_menu()
    {
        plain = cx_menu_insert(&menu, -1, 1, "Xplain");
        separator = cx_menu_insert_separator(&menu, -1);
        by_default = cx_menu_insert(&menu, -1, 2, "Same");
        same_plain = cx_menu_insert(&menu, -1, 3, "Same");
        radio = cx_menu_insert(&menu, -1, 4, "Xradio");
        check = cx_menu_insert(&menu, -1, 5, "Xcheck");
        auto* submenu = new QMenu("Xmore");
        cx_menu_insert(submenu, -1, 6, "Inner");
        sub = cx_menu_insert_popup(&menu, -1, submenu);
        cx_menu_set_default(&menu, cx_menu_item::command(2));
        cx_menu_radio_check(&menu, cx_menu_item::command(4), cx_menu_item::command(4), cx_menu_item::command(4));
        cx_menu_check(&menu, cx_menu_item::command(5), true);
    }
};

// The image as the look blends it over the background colour.
QImage over_background(const CxAlphaBitmap& bmp, int sx, int w, int h)
{
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.fill(gdi_color(look.background_color));
    QPainter p(&out);
    bmp.Draw(p, 0, 0, w, h, sx, 0);
    return out;
}

// The pixels of `want` at `at` in the shot, each channel within 1: scaled
// drawing rounds by the target's pixel format.
bool same_pixels(const QImage& shot, QPoint at, const QImage& want)
{
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 &&
               std::abs(qBlue(a) - qBlue(b)) <= 1;
    };
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (!near(shot.pixel(at.x() + x, at.y() + y), want.pixel(x, y))) {
                ADD_FAILURE() << "at " << at.x() + x << "," << at.y() + y << std::hex << " got "
                              << shot.pixel(at.x() + x, at.y() + y) << " want " << want.pixel(x, y);
                return false;
            }
    return true;
}

// A pixel of the (white) text, its edges' smoothing included: far
// brighter than the greys behind it.
bool text_pixel(QRgb p)
{
    return qGray(p) > 200;
}

// The left-most column right of the mark cell that holds text, or -1.
int text_left(const QImage& shot, const QRect& row, int cell)
{
    for (int x = row.left() + cell; x <= row.right(); ++x)
        for (int y = row.top(); y <= row.bottom(); ++y)
            if (text_pixel(shot.pixel(x, y)))
                return x;
    return -1;
}

int text_pixels(const QImage& shot, const QRect& row)
{
    int n = 0;
    for (int x = row.left(); x <= row.right(); ++x)
        for (int y = row.top(); y <= row.bottom(); ++y)
            n += text_pixel(shot.pixel(x, y));
    return n;
}

TEST(cx_menu, measures_items_as_the_look_says)
{
    sample_menu s;
    CxMenu m(look, &s.menu);
    CxAlphaBitmap marks;
    ASSERT_TRUE(marks.Load(look.mark_strip));
    int cell = marks.width / 3;
    EXPECT_EQ(cell, 17);
    EXPECT_EQ(m.MeasureItem(&s.menu, s.separator), QSize(1, 4));

    QFont normal = gdi_create_font(static_cast<const QWidget*>(nullptr), look.normal_font);
    QFont bold = gdi_create_font(static_cast<const QWidget*>(nullptr), look.default_font);
    EXPECT_EQ(bold.weight(), QFont::Bold);
    QFontMetrics fn(normal), fb(bold);
    EXPECT_EQ(m.MeasureItem(&s.menu, s.same_plain), QSize(cell + fn.horizontalAdvance("Same"), 20));
    EXPECT_EQ(m.MeasureItem(&s.menu, s.by_default).width(), cell + fb.horizontalAdvance("Same"));
    // The arrow cell is added for a submenu; ampersands count as stored.
    EXPECT_EQ(m.MeasureItem(&s.menu, s.sub).width(), 2 * cell + fn.horizontalAdvance("Xmore"));
    s.plain->setText("&Xplain");
    EXPECT_EQ(m.MeasureItem(&s.menu, s.plain).width(), cell + fn.horizontalAdvance("&Xplain"));
}

TEST(cx_menu, draws_marks_separator_default_and_frame)
{
    sample_menu s;
    auto m = std::make_unique<CxMenu>(look, &s.menu);
    s.menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.menu));
    QImage shot = s.menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* keep = getenv("TARNELL_KEEP_SCREENSHOT"))
        shot.save(QString::fromLocal8Bit(keep));

    // A one-pixel frame in the frame colour over the background.
    EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFF, gdi_color(look.frame_color).rgb() & 0xFFFFFF);
    EXPECT_EQ(shot.pixel(shot.width() - 1, shot.height() - 1) & 0xFFFFFF,
              gdi_color(look.frame_color).rgb() & 0xFFFFFF);
    EXPECT_EQ(shot.pixel(1, 1) & 0xFFFFFF, gdi_color(look.background_color).rgb() & 0xFFFFFF);

    // The separator row: 4 pixels of image 492, stretched across.
    QRect sep = s.menu.actionGeometry(s.separator);
    EXPECT_EQ(sep.height(), 4);
    CxAlphaBitmap separator;
    ASSERT_TRUE(separator.Load(look.separator_image));
    ASSERT_EQ(separator.height, 4);
    QImage sep_want = separator.image.scaled(sep.width(), 4);
    EXPECT_TRUE(same_pixels(shot, sep.topLeft(), sep_want));

    // The bullet cell for the radio item, the check cell for the plain one,
    // nothing for an unchecked item; texts at one indent either way.
    CxAlphaBitmap marks;
    ASSERT_TRUE(marks.Load(look.mark_strip));
    int cell = marks.width / 3;
    QRect radio = s.menu.actionGeometry(s.radio), check = s.menu.actionGeometry(s.check),
          plain = s.menu.actionGeometry(s.plain);
    auto cell_at = [&](const QRect& r) { return QPoint(r.left(), r.top() + (r.height() - marks.height) / 2); };
    EXPECT_TRUE(same_pixels(shot, cell_at(radio), over_background(marks, cell, cell, marks.height)));
    EXPECT_TRUE(same_pixels(shot, cell_at(check), over_background(marks, 0, cell, marks.height)));
    QImage empty(cell, marks.height, QImage::Format_RGB32);
    empty.fill(gdi_color(look.background_color));
    EXPECT_TRUE(same_pixels(shot, cell_at(plain), empty));
    int indent = text_left(shot, plain, cell);
    EXPECT_GE(indent, plain.left() + cell);
    EXPECT_LE(indent, plain.left() + cell + 2);
    EXPECT_EQ(text_left(shot, radio, cell), indent);
    EXPECT_EQ(text_left(shot, check, cell), indent);

    // The default item in bold: more of its text's pixels than the same text
    // plain.
    EXPECT_GT(text_pixels(shot, s.menu.actionGeometry(s.by_default)),
              text_pixels(shot, s.menu.actionGeometry(s.same_plain)));

    // The submenu's arrow cell at the right.
    QRect sub = s.menu.actionGeometry(s.sub);
    EXPECT_TRUE(same_pixels(shot, QPoint(sub.right() + 1 - cell, cell_at(sub).y()),
                            over_background(marks, 2 * cell, cell, marks.height)));
    s.menu.hide();

    // The CxMenu goes, the menu stays with its own style.
    m.reset();
    EXPECT_EQ(s.menu.style(), QApplication::style());
    EXPECT_EQ(s.menu.actions().size(), 7);
}

// A greyed item reads (4.5:1 against the menu's background, and against the
// selection's should it be highlighted) and stays fainter than an item that
// can be chosen.
TEST(cx_menu, greyed_items_read_and_stay_greyed)
{
    QMenu menu;
    QAction* plain = cx_menu_insert(&menu, -1, 1, "Open the chat window");
    QAction* greyed = cx_menu_insert(&menu, -1, 2, "Open the chat window");
    greyed->setEnabled(false);
    CxMenu m(look, &menu);
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    auto row_contrast = [&](QAction* a) {
        return drawn_text_contrast(menu.grab(menu.actionGeometry(a)).toImage());
    };
    const double plain_ratio = row_contrast(plain), greyed_ratio = row_contrast(greyed);
    EXPECT_GE(greyed_ratio, 4.5);
    EXPECT_GT(plain_ratio, greyed_ratio + 1);
    EXPECT_GE(color_contrast_ratio(look.greyed_text_color, look.selected_background_color), 4.5);
    menu.setActiveAction(plain);
    EXPECT_GT(row_contrast(plain), greyed_ratio);
    menu.hide();
}

// Presses keys on the popup once it shows.
void keys_when_shown(std::vector<Qt::Key> keys)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, keys] {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            return;
        timer->stop();
        timer->deleteLater();
        for (Qt::Key k : keys)
            QTest::keyClick(popup, k);
    });
    timer->start(10);
}

TEST(cx_menu, track_returns_the_chosen_command_or_0)
{
    sample_menu s;
    s.plain->setEnabled(true);
    {
        CxMenu m(look, &s.menu);
        keys_when_shown({Qt::Key_Down, Qt::Key_Enter});
        EXPECT_EQ(m.Track(nullptr, QPoint(50, 50)), 1u);
    }
    {
        CxMenu m(look, &s.menu);
        keys_when_shown({Qt::Key_Escape});
        EXPECT_EQ(m.Track(nullptr, QPoint(50, 50)), 0u);
    }
    // The menu is still there to be shown again.
    QPointer<QMenu> alive(&s.menu);
    EXPECT_TRUE(alive);
}

} // namespace
