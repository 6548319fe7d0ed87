// A skinned window with a four-item bar on a real X display, driven as a
// user would with xdotool (XTEST pointer and keys through the X server and
// the window manager), the open popup read from the application.

#include "client2/ui/win32/controls/cx_dialog.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "support/child_process.h"
#include "support/event_round_trip.h"
#include "../x11_state_probe.h"

namespace {

class bar_window : public CxDialog {
public:
    bar_window() : CxDialog(0, nullptr)
    {
        auto* bar = new QMenu;
        for (const char* title : {"&File", "&Edit", "&View", "&Help"}) {
            auto* popup = new QMenu(title, bar);
            cx_menu_insert(popup, -1, 100 + bar->actions().size() * 10, QStringLiteral("&Open"));
            cx_menu_insert(popup, -1, 101 + bar->actions().size() * 10, QStringLiteral("&Close"));
            bar->addMenu(popup);
        }
        SetSkin(&cx_default_skin);
        SetMenu(bar);
        resize(400, 300);
        // A control right under the bar.
        edit = new QLineEdit(this);
        edit->setGeometry(10, 69, 200, 24);
    }
    QMenu* popup_of(int item) const { return GetMenu()->actions()[item]->menu(); }

    QLineEdit* edit;
    int presses = 0;
    int closes = 0;
    std::vector<uint32_t> commands;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        ++presses;
        CxDialog::mousePressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override
    {
        ++closes;
        CxDialog::closeEvent(e);
    }
    void OnCommand(uint32_t id) override { commands.push_back(id); }
};

bool wait_until(const std::function<bool()>& done, int ms = 10000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// One xdotool command; the events reach the application through the X
// server, so the test then waits for what they cause. The server has taken
// this process's own requests (a popup's grab, a move) before the command
// and has sent the command's events on by the time it returns.
void xdo(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    QCoreApplication::processEvents();
    x11_round_trip();
    ASSERT_EQ(run_child(argv), 0) << args[0];
    x11_round_trip();
}

// Counts the mouse button releases that the application handles: the proof
// that a click has gone through before a test checks what it did not do.
class release_counter : public QObject {
public:
    release_counter() { qApp->installEventFilter(this); }
    ~release_counter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        releases += e->type() == QEvent::MouseButtonRelease;
        return false;
    }
    int releases = 0;
};

void pointer_to(QPoint p)
{
    xdo({"mousemove", std::to_string(p.x()), std::to_string(p.y())});
}

class cx_dialog_screen : public ::testing::Test {
protected:
    void SetUp() override
    {
        w.move(200, 150);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        ASSERT_TRUE(wait_until([&] { return w.geometry().topLeft() == w.pos() && w.isActiveWindow(); }));
    }
    void TearDown() override
    {
        if (QWidget* p = QApplication::activePopupWidget())
            p->close();
        xdo({"mouseup", "1"});
        xdo({"keyup", "ctrl"});
    }
    // A bar item's middle on the screen.
    QPoint item_centre(int item) const { return w.mapToGlobal(w.menu_item_rect(item).center()); }
    bool shows_popup(int item) const { return QApplication::activePopupWidget() == w.popup_of(item); }

    bar_window w;
};

TEST_F(cx_dialog_screen, a_click_opens_below_the_item_and_the_pointer_switches_popups)
{
    pointer_to(item_centre(0));
    xdo({"click", "1"});
    ASSERT_TRUE(wait_until([&] { return shows_popup(0); }));
    QRect item = w.menu_item_rect(0).translated(w.mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(w.popup_of(0)->geometry().topLeft(), QPoint(item.left(), item.top() + item.height()));

    // Each switch waits for the popup before it: a popup that opens after
    // the pointer has moved on gets no motion to follow.
    pointer_to(item_centre(1));
    ASSERT_TRUE(wait_until([&] { return shows_popup(1); }));
    pointer_to(item_centre(2));
    ASSERT_TRUE(wait_until([&] { return shows_popup(2); }));
    EXPECT_EQ(w.menu_bar().selection(), 2);
    EXPECT_FALSE(w.popup_of(0)->isVisible());
    if (const char* keep = getenv("TARNELL_KEEP_SCREENSHOT")) {
        QTest::qWait(100);
        QGuiApplication::primaryScreen()
            ->grabWindow(0)
            .copy(w.geometry().adjusted(-10, -10, 10, 10))
            .save(QString::fromLocal8Bit(keep) + "-popup.png");
    }

    // Escape closes a popup that the mouse opened and leaves the bar idle.
    xdo({"key", "Escape"});
    ASSERT_TRUE(wait_until([&] { return !QApplication::activePopupWidget(); }));
    EXPECT_EQ(w.menu_bar().selection(), -1);
    EXPECT_FALSE(w.menu_bar().keyboard_mode());

    // A command chosen in a popup reaches the window.
    pointer_to(item_centre(1));
    xdo({"click", "1"});
    ASSERT_TRUE(wait_until([&] { return shows_popup(1); }));
    QMenu* edit = w.popup_of(1);
    pointer_to(edit->mapToGlobal(edit->actionGeometry(edit->actions()[1]).center()));
    xdo({"click", "1"});
    ASSERT_TRUE(wait_until([&] { return !w.commands.empty(); }));
    EXPECT_EQ(w.commands, std::vector<uint32_t>{111});
    EXPECT_EQ(w.menu_bar().selection(), -1);
}

// After Escape the bar is as it was before its popup opened, and the next
// click on an item opens that item's popup at once.
TEST_F(cx_dialog_screen, escape_gives_the_bar_back_and_one_click_opens)
{
    pointer_to(item_centre(0));
    xdo({"click", "1"});
    ASSERT_TRUE(wait_until([&] { return shows_popup(0); }));
    xdo({"key", "Escape"});
    ASSERT_TRUE(wait_until([&] { return !QApplication::activePopupWidget(); }));
    EXPECT_TRUE(wait_until([&] { return w.menu_bar().selection() == -1 && !w.menu_bar().keyboard_mode(); }));
    pointer_to(item_centre(2));
    xdo({"click", "1"});
    EXPECT_TRUE(wait_until([&] { return shows_popup(2); }));
    xdo({"key", "Escape"});
    ASSERT_TRUE(wait_until([&] { return !QApplication::activePopupWidget(); }));

    // A popup opened from the keyboard: Escape leaves the bar active with
    // its item hot, as F10 had it; a click on another item opens that one.
    pointer_to(w.edit->mapToGlobal(QPoint(50, 12)));
    xdo({"key", "F10"});
    ASSERT_TRUE(wait_until([&] { return w.menu_bar().selection() == 0; }));
    xdo({"key", "Down"});
    ASSERT_TRUE(wait_until([&] { return shows_popup(0); }));
    xdo({"key", "Escape"});
    ASSERT_TRUE(wait_until([&] { return !QApplication::activePopupWidget(); }));
    EXPECT_EQ(w.menu_bar().selection(), 0);
    EXPECT_TRUE(w.menu_bar().keyboard_mode());
    pointer_to(item_centre(3));
    xdo({"click", "1"});
    EXPECT_TRUE(wait_until([&] { return shows_popup(3); }));
    EXPECT_FALSE(w.menu_bar().keyboard_mode());
}

TEST_F(cx_dialog_screen, the_highlight_leaves_with_the_pointer_also_onto_a_control)
{
    pointer_to(item_centre(1));
    ASSERT_TRUE(wait_until([&] { return w.menu_bar().selection() == 1; }));
    pointer_to(w.edit->mapToGlobal(QPoint(50, 12)));
    EXPECT_TRUE(wait_until([&] { return w.menu_bar().selection() == -1; }));
}

TEST_F(cx_dialog_screen, f10_left_enter_and_deactivation)
{
    xdo({"key", "F10"});
    ASSERT_TRUE(wait_until([&] { return w.menu_bar().selection() == 0; }));
    EXPECT_TRUE(w.menu_bar().keyboard_mode());
    EXPECT_FALSE(QApplication::activePopupWidget());

    xdo({"key", "Left"});
    ASSERT_TRUE(wait_until([&] { return w.menu_bar().selection() == 3; }));
    xdo({"key", "Return"});
    ASSERT_TRUE(wait_until([&] { return shows_popup(3); }));

    // Another window takes the activation: the popup goes, the bar idles.
    QWidget other;
    other.setGeometry(700, 500, 200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    xdo({"windowactivate", "--sync", std::to_string(other.winId())});
    ASSERT_TRUE(wait_until([&] { return !w.isActiveWindow(); }));
    ASSERT_TRUE(wait_until([&] { return w.menu_bar().selection() == -1 && !QApplication::activePopupWidget(); }));
    EXPECT_FALSE(w.menu_bar().keyboard_mode());
}

// The longest run of text-coloured (white, smoothing included) pixels in a
// row of the picture.
int text_run(const QImage& image, int y)
{
    int best = 0, run = 0;
    for (int x = 0; x < image.width(); ++x) {
        run = qGray(image.pixel(x, y)) > 200 ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// The same item highlighted by the pointer shows no underline; in keyboard
// mode a row below the text that was empty holds the underline's run.
TEST_F(cx_dialog_screen, mnemonic_underlines_show_only_in_keyboard_mode)
{
    pointer_to(item_centre(0));
    ASSERT_TRUE(wait_until([&] { return w.menu_bar().selection() == 0; }));
    QImage hovered = w.grab(w.menu_item_rect(0)).toImage();
    pointer_to(w.mapToGlobal(QPoint(200, 200)));
    ASSERT_TRUE(wait_until([&] { return w.menu_bar().selection() == -1; }));
    xdo({"key", "F10"});
    ASSERT_TRUE(wait_until([&] { return w.menu_bar().selection() == 0; }));
    QImage keyboard = w.grab(w.menu_item_rect(0)).toImage();
    if (const char* keep = getenv("TARNELL_KEEP_SCREENSHOT"))
        w.grab().save(QString::fromLocal8Bit(keep));
    ASSERT_EQ(hovered.size(), keyboard.size());
    int underline_rows = 0;
    for (int y = 0; y < keyboard.height(); ++y)
        underline_rows += text_run(hovered, y) == 0 && text_run(keyboard, y) >= 3;
    EXPECT_GE(underline_rows, 1);
    xdo({"key", "Escape"});
}

TEST_F(cx_dialog_screen, close_released_outside_sends_nothing)
{
    // A right click on the caption opens no window menu.
    release_counter seen;
    pointer_to(w.mapToGlobal(QPoint(150, 20)));
    xdo({"click", "3"});
    ASSERT_TRUE(wait_until([&] { return seen.releases > 0; }));
    ASSERT_TRUE(event_round_trip());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(w.menu_bar().selection(), -1);

    QPoint close = w.mapToGlobal(QPoint(w.width() - 7 - 11, 7 + 10));
    ASSERT_EQ(w.HitTest(w.mapFromGlobal(close)), HTCLOSE);
    pointer_to(close);
    xdo({"mousedown", "1"});
    pointer_to(close + QPoint(-150, 100));
    seen.releases = 0;
    xdo({"mouseup", "1"});
    ASSERT_TRUE(wait_until([&] { return seen.releases > 0; }));
    ASSERT_TRUE(event_round_trip());
    EXPECT_EQ(w.closes, 0);
    EXPECT_TRUE(w.isVisible());

    pointer_to(close);
    xdo({"click", "1"});
    ASSERT_TRUE(wait_until([&] { return w.closes == 1; }));
}

TEST_F(cx_dialog_screen, a_caption_drag_holds_to_the_work_area_unless_ctrl_is_held)
{
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (bool ctrl : {false, true}) {
        w.move(200, 150);
        ASSERT_TRUE(wait_until([&] { return w.pos() == QPoint(200, 150); }));
        QPoint grip = w.mapToGlobal(QPoint(200, 20));
        pointer_to(grip);
        if (ctrl)
            xdo({"keydown", "ctrl"});
        xdo({"mousedown", "1"});
        // Up in steps until the window's top is 3 pixels below the area's.
        int target = area.top() + 3 + 20;
        for (int y = grip.y() - 30; y > target; y -= 30)
            pointer_to(QPoint(grip.x(), y));
        pointer_to(QPoint(grip.x(), target));
        xdo({"mouseup", "1"});
        if (ctrl)
            xdo({"keyup", "ctrl"});
        int want = ctrl ? area.top() + 3 : area.top();
        EXPECT_TRUE(wait_until([&] { return w.geometry().top() == want; })) << "ctrl " << ctrl << " top "
                                                                            << w.geometry().top();
    }
}

TEST_F(cx_dialog_screen, an_edge_drag_resizes_through_the_window_manager)
{
    int width = w.width();
    QPoint edge = w.mapToGlobal(QPoint(w.width() - 2, w.height() / 2));
    ASSERT_EQ(w.HitTest(w.mapFromGlobal(edge)), HTRIGHT);
    pointer_to(edge);
    xdo({"mousedown", "1"});
    // The window hands the drag to the window manager from where the
    // pointer is when it handles the press: the moves wait for that.
    ASSERT_TRUE(wait_until([&] { return w.presses == 1; }));
    pointer_to(edge + QPoint(30, 0));
    pointer_to(edge + QPoint(60, 0));
    // The window manager takes the pointer when it gets to the request,
    // which can be after the moves: until the window follows, the pointer
    // keeps moving, a pixel back and forth at the drag's end.
    int step = 0;
    EXPECT_TRUE(wait_until([&] {
        if (w.width() >= width + 50)
            return true;
        pointer_to(edge + QPoint(60 - step++ % 2, 0));
        return false;
    })) << w.width();
    xdo({"mouseup", "1"});
    EXPECT_TRUE(wait_until([&] { return w.width() >= width + 50; })) << w.width();
}

} // namespace
