/*
 * Tests how CxLayout moves controls and plain rectangles when their owner changes size. Init()
 * comes first, AddControl() and AddRect() then add records and can place their targets at once,
 * and only Start() makes later resizes and the minimum size take effect. ShiftControl() and
 * ShiftRect() correct a record after the owner has moved its target, and OnMoving() adjusts a
 * dragged window's rectangle in place. Expected positions count from an owner of 400 x 300.
 */
#include "client2/ui/win32/controls/cx_layout.h"

#include <QGuiApplication>
#include <QListWidget>
#include <QResizeEvent>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "client2/ui/win32/controls/ui_dialog.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "support/log_capture.h"

namespace {

// An owner of 400 x 300 with two controls: 1 stretches horizontally and
// moves with the bottom, 2 is centred and wider than the client.
struct cx_layout : ::testing::Test {
    cx_layout()
    {
        owner.resize(400, 300);
        stretch = new QWidget(&owner);
        ui_set_control_id(stretch, 1);
        stretch->setGeometry(to_qrect({10, 250, 390, 290}));
        centred = new QWidget(&owner);
        ui_set_control_id(centred, 2);
        centred->setGeometry(0, 10, 500, 20);
        list = new QListWidget(&owner);
        ui_set_control_id(list, 3);
        list->setGeometry(0, 0, 50, 50);
    }

    // A shown window may take its new size only after events have run, so this waits until the
    // requested size is reached.
    void resize_shown(int w, int h)
    {
        owner.resize(w, h);
        QTRY_COMPARE(owner.size(), QSize(w, h));
    }

    QWidget owner;
    QWidget* stretch;
    QWidget* centred;
    QListWidget* list;
    // Declared last, so it is destroyed first, while the owner and its controls still exist.
    CxLayout layout{&owner};
};

TEST_F(cx_layout, resizing_lays_out_controls_and_rects_once_started)
{
    ui_rect panel = {};
    layout.Init(260, 200, false);
    ASSERT_TRUE(layout.AddControl(1, 11, {}));
    ASSERT_TRUE(layout.AddControl(2, 16 | 4, {}));
    ASSERT_TRUE(layout.AddControl(3, 143, {13, 59, 13, 13}));
    layout.AddRect(&panel, 143, {13, 59, 13, 13});
    // (400 - 500) / 2 gives -50: a control wider than the client hangs over both sides equally.
    EXPECT_EQ(centred->geometry(), to_qrect({-50, 10, 450, 30}));
    EXPECT_EQ(list->geometry(), to_qrect({13, 59, 387, 287}));
    EXPECT_EQ(panel, (ui_rect{13, 59, 387, 287}));
    EXPECT_EQ(list->frameShape(), QFrame::NoFrame) << "laid-out controls show no sunken edge";

    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    resize_shown(500, 400);
    EXPECT_EQ(stretch->geometry(), to_qrect({10, 250, 390, 290})) << "not started: nothing moves";
    EXPECT_EQ(owner.minimumSize(), QSize(0, 0)) << "not started: no minimum";

    resize_shown(400, 300);
    layout.Start();
    EXPECT_EQ(owner.minimumSize(), QSize(260, 200));
    resize_shown(700, 500);
    // The right gap of 10 is kept by widening, 700 - 10 = 690, and the bottom gap of 10 by moving,
    // 500 - 10 = 490, with the height of 40 unchanged.
    EXPECT_EQ(stretch->geometry(), to_qrect({10, 450, 690, 490}));
    EXPECT_EQ(centred->geometry(), to_qrect({100, 10, 600, 30}));
    EXPECT_EQ(list->geometry(), to_qrect({13, 59, 687, 487}));
    EXPECT_EQ(panel, (ui_rect{13, 59, 687, 487}));

    // A new Init takes the minimum back.
    layout.Init(0, 0, false);
    EXPECT_EQ(owner.minimumSize(), QSize(0, 0));
}

TEST_F(cx_layout, a_minimised_owner_is_not_laid_out_until_restored)
{
    layout.Init(0, 0, false);
    layout.AddControl(1, 11, {});
    layout.Start();
    owner.setWindowState(Qt::WindowMinimized);
    QResizeEvent e(QSize(700, 500), QSize(400, 300));
    QCoreApplication::sendEvent(&owner, &e);
    EXPECT_EQ(stretch->geometry(), to_qrect({10, 250, 390, 290}));

    owner.resize(700, 500);
    // Restoring lays out with the size the owner has by now, 700 x 500, not the one it had when
    // minimised.
    owner.setWindowState(Qt::WindowNoState);
    EXPECT_EQ(stretch->geometry(), to_qrect({10, 450, 690, 490}));
}

TEST_F(cx_layout, shifted_records_follow_from_their_new_place)
{
    ui_rect text = {52, 70, 380, 100};
    layout.Init(0, 0, false);
    layout.AddControl(1, 11, {});
    layout.AddRect(&text, 135, {});
    layout.Start();

    // The owner moves the control and the text 20 down by itself.
    ui_rect old_control = to_ui_rect(stretch->geometry());
    ui_rect moved = {10, 270, 390, 310};
    stretch->setGeometry(to_qrect(moved));
    // Without the shift, the record would lead back to the old bottom of 290. The new bottom of
    // 310 lies 10 below the 300 high client, and that distance is kept.
    layout.ShiftControl(stretch, moved, old_control);
    ui_rect old_text = text;
    text.bottom += 20;
    layout.ShiftRect(&text, old_text);

    layout.Relayout(500, 300);
    EXPECT_EQ(stretch->geometry(), to_qrect({10, 270, 490, 310}));
    EXPECT_EQ(text, (ui_rect{52, 70, 480, 120}));
}

TEST_F(cx_layout, a_record_for_a_missing_control_is_logged_and_dropped)
{
    owner.setProperty("template_id", 102);
    log_capture log;
    layout.Init(0, 0, false);
    EXPECT_FALSE(layout.AddControl(1009, 143, {4, 50, 4, 4}));
    EXPECT_TRUE(log.contains("ui: layout of window 102: no control 1009\n"));
    layout.AddControl(1, 11, {});
    layout.Start();
    layout.Relayout(700, 500);
    EXPECT_EQ(stretch->geometry(), to_qrect({10, 450, 690, 490}));
}

TEST_F(cx_layout, a_drag_snaps_only_with_snapping_on)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    owner.move(area.left() + 100, area.top() + 100);

    // Moving left to 3 pixels from the left edge.
    const QRect proposed(area.left() + 3, area.top() + 100, owner.frameGeometry().width(),
                         owner.frameGeometry().height());
    layout.Init(0, 0, false);
    QRect d = proposed;
    layout.OnMoving(d);
    EXPECT_EQ(d, proposed);

    layout.Init(0, 0, true);
    // Only the left edge is near enough to snap: it goes from 3 to 0 and the size stays. The top,
    // 100 pixels from the screen edge, is left alone.
    layout.OnMoving(d);
    EXPECT_EQ(d, proposed.translated(-3, 0));
}

} // namespace
