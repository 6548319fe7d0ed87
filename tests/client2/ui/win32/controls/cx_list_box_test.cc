/*
 * Covers the item heights, painting and guarded row changes of CxListBox. Painting is judged by
 * single pixels of the grabbed viewport, so the icon strip has cells that are told apart by
 * colour. Row changes go through a callback that receives the current and the proposed row and can
 * refuse, whether the change comes from mouse, keyboard or code.
 */
#include "client2/ui/win32/controls/cx_list_box.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "client2/ui/png/png_decode.h"
#include "client2/ui/win32/controls/gdi.h"
#include "png_of_image.h"

namespace {

// The Preferences window's colours.
const uint32_t background = 0x665954, text = 0xC5BCB8, fill = 0x7C706C, frame = 0x584C48, selected_text = 0xFFFFFF;

// A strip of four 32-pixel cells: red, green, blue, yellow.
std::unique_ptr<png_image> four_cells()
{
    QImage strip(128, 32, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&strip);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (int i = 0; i < 4; ++i)
        p.fillRect(i * 32, 0, 32, 32, colours[i]);
    // Painting must end before the image is read for encoding.
    p.end();
    return png_of_image(strip);
}

struct list_box : ::testing::Test {
    list_box()
    {
        list.resize(120, 300);
        list.SetColors(background, text, fill, frame, selected_text);
        for (const char* t : {"Info", "Security", "Settings"})
            list.addItem(t);
    }
    CxListBox list;
};

TEST_F(list_box, item_heights_with_and_without_icons)
{
    const int text_height = QFontMetrics(list.font()).height();
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_EQ(list.visualItemRect(list.item(0)).height(), text_height + 5);
    std::unique_ptr<png_image> strip = four_cells();
    list.SetImage(&strip);
    // With a text height of 16, say, a row grows from 21 to 58: the 32-pixel cell and another 5
    // pixels. The view may lay its items out later, so the height is polled.
    QTRY_COMPARE(list.visualItemRect(list.item(1)).height(), text_height + 5 + 32 + 5);
}

TEST_F(list_box, icons_by_item_data_or_position_and_the_selected_frame)
{
    std::unique_ptr<png_image> strip = four_cells();
    list.SetImage(&strip);
    // Row 1 names cell 3. Row 2 has no data, which counts as 0, and so gets the cell of its
    // position, 2, rather than cell 0.
    list.item(1)->setData(Qt::UserRole, 3);
    list.setCurrentRow(0);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QImage img = list.viewport()->grab().toImage();

    auto icon_centre = [&](int row) {
        QRect r = list.visualItemRect(list.item(row));
        // The icon starts 5 pixels below the row's top, and 16 more reach the middle of the
        // 32-pixel cell.
        return img.pixelColor(r.left() + r.width() / 2, r.top() + 5 + 16);
    };
    EXPECT_EQ(icon_centre(0), QColor(Qt::red)) << "item data 0: the cell of its position";
    EXPECT_EQ(icon_centre(1), QColor(Qt::yellow)) << "item data 3: cell 3";
    EXPECT_EQ(icon_centre(2), QColor(Qt::blue));

    QRect sel = list.visualItemRect(list.item(0));
    EXPECT_EQ(img.pixelColor(sel.topLeft()), gdi_color(background)) << "a gap of background around the frame";
    EXPECT_EQ(img.pixelColor(sel.topLeft() + QPoint(1, 1)), gdi_color(frame));
    EXPECT_EQ(img.pixelColor(sel.topLeft() + QPoint(2, 2)), gdi_color(fill));
    QRect other = list.visualItemRect(list.item(2));
    EXPECT_EQ(img.pixelColor(other.topLeft() + QPoint(2, 2)), gdi_color(background));
}

TEST_F(list_box, leave_check_keeps_the_row_until_it_allows)
{
    bool allow = false;
    std::vector<std::pair<int, int>> asked;
    // Done before the check is installed and before the spies exist, so this first selection is
    // neither asked about nor counted.
    list.setCurrentRow(0);
    list.set_leave_check([&](int current, int proposed) {
        asked.emplace_back(current, proposed);
        return allow;
    });
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.setFocus();
    QSignalSpy row_changed(&list, &QListWidget::currentRowChanged);
    QSignalSpy selection_changed(&list, &QListWidget::itemSelectionChanged);
    const QPoint row2 = list.visualItemRect(list.item(2)).center();

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row2);
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_FALSE(list.SetCurSel(1));
    EXPECT_EQ(list.currentRow(), 0);
    EXPECT_TRUE(list.item(0)->isSelected());
    EXPECT_FALSE(list.item(2)->isSelected());
    EXPECT_EQ(row_changed.count(), 0);
    EXPECT_EQ(selection_changed.count(), 0);
    // One question per attempt: the click on row 2, the Down key and SetCurSel(1). Asking twice
    // for one attempt would fail here, and a change made and then undone would show in the signal
    // counts above.
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{0, 2}, {0, 1}, {0, 1}}));

    allow = true;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row2);
    EXPECT_EQ(list.currentRow(), 2);
    EXPECT_TRUE(list.item(2)->isSelected());
    EXPECT_EQ(row_changed.count(), 1);
    EXPECT_EQ(selection_changed.count(), 1);

    QTest::keyClick(&list, Qt::Key_Up);
    EXPECT_EQ(list.currentRow(), 1);
    EXPECT_EQ(row_changed.count(), 2);
    EXPECT_EQ(selection_changed.count(), 2);
    EXPECT_EQ(asked.back(), std::make_pair(2, 1));

    // The user cannot leave the list without a selection.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, list.visualItemRect(list.item(1)).center());
    // Ctrl with a click on the selected row would normally deselect it.
    EXPECT_TRUE(list.item(1)->isSelected());
}

} // namespace
