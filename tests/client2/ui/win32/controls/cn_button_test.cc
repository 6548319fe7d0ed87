/*
 * Sends simulated keys and mouse events to a button and checks that its notify signal arrives
 * before the button's own reaction. Both signals append to one list, so the order of its entries
 * is the order of the calls.
 */
#include "client2/ui/win32/controls/cn_button.h"

#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client2/ui/win32/controls/ui_dialog.h"

namespace {

TEST(cn_button, tells_the_owner_of_keys_and_mouse_before_handling_them)
{
    QWidget owner;
    auto* button = new CnButton("OK", &owner);
    ui_set_control_id(button, 1);
    auto* other = new CnButton("Cancel", &owner);
    other->move(100, 0);
    std::vector<std::string> seen;
    std::vector<cn_button_notify> notes;
    QObject::connect(button, &CnButton::notify, [&](const cn_button_notify& n) {
        notes.push_back(n);
        seen.push_back("notify " + std::to_string(int(n.type)));
    });
    QObject::connect(button, &QPushButton::pressed, [&] { seen.push_back("pressed"); });
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    button->setFocus();

    QTest::keyPress(button, Qt::Key_Space);
    // An ASSERT, because the lines below index into both lists.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "notify " + std::to_string(int(QEvent::KeyPress)));
    EXPECT_EQ(seen[1], "pressed");
    EXPECT_EQ(notes[0].control_id, 1u);
    EXPECT_EQ(notes[0].code, 1125u);
    EXPECT_EQ(notes[0].key, int(Qt::Key_Space));
    QTest::keyRelease(button, Qt::Key_Space);

    // Tab moves the focus on, and is reported first.
    notes.clear();
    QTest::keyClick(button, Qt::Key_Tab);
    ASSERT_FALSE(notes.empty());
    // The first note must be the Tab itself, while the focus has already moved once keyClick
    // returns.
    EXPECT_EQ(notes[0].key, int(Qt::Key_Tab));
    EXPECT_TRUE(other->hasFocus());

    seen.clear();
    notes.clear();
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 6));
    // At least two, since further events may be noted; the first two entries settle the order.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], "notify " + std::to_string(int(QEvent::MouseButtonPress)));
    EXPECT_EQ(seen[1], "pressed");
    EXPECT_EQ(notes[0].button, Qt::LeftButton);
    EXPECT_EQ(notes[0].pos, QPoint(5, 6));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 6));

    // Moves without a button held count too.
    notes.clear();
    QTest::mouseMove(button, QPoint(8, 8));
    // The move may be delivered late, so this keeps running the event loop until a note arrives.
    QTRY_VERIFY(!notes.empty());
    EXPECT_EQ(notes.back().type, QEvent::MouseMove);
}

} // namespace
