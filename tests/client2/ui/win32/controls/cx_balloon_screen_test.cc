// A balloon on a real X display: it shows over its dialog without taking
// the activation, in its shape, and a real click on it hides it and tells
// the dialog.

#include "client2/ui/win32/controls/cx_balloon.h"

#include "../x11_state_probe.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "support/child_process.h"

namespace {

class owner_dialog : public QWidget {
public:
    owner_dialog()
    {
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit;
        edit->setProperty("control_id", 1001u);
        layout->addWidget(edit);
        layout->addStretch();
        setGeometry(300, 200, 320, 200);
    }
    bool event(QEvent* e) override
    {
        if (e->type() == CxBalloon::ClickEvent)
            ++clicks;
        return QWidget::event(e);
    }
    QLineEdit* edit;
    int clicks = 0;
};

bool balloon_wait_until(const std::function<bool()>& done, int ms = 10000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QTest::qWait(10);
    }
    return true;
}

TEST(cx_balloon_screen, shows_without_activation_and_a_click_hides_it)
{
    owner_dialog d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));

    CxBalloon b;
    b.Create(&d);
    b.ShowErrorText(1001, "Network name must be between\n4 and 64 characters in length");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    // A focus change that showing it caused has been handled by now.
    ASSERT_TRUE(x11_events_handled(&d));
    EXPECT_TRUE(d.isActiveWindow());

    // The body's middle shows the balloon's colour on the screen.
    QColor base = QToolTip::palette().color(QPalette::ToolTipBase);
    QPoint middle = b.mapToGlobal(QPoint(b.width() / 2, b.height() - 6));
    ASSERT_TRUE(balloon_wait_until([&] {
        QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return QColor(shot.pixel(middle)) == base;
    }));
    if (const char* keep = getenv("TARNELL_KEEP_SCREENSHOT"))
        QGuiApplication::primaryScreen()
            ->grabWindow(0)
            .copy(d.geometry().united(b.geometry()).adjusted(-10, -10, 10, 10))
            .save(QString::fromLocal8Bit(keep));

    ASSERT_EQ(run_child({"xdotool", "mousemove", std::to_string(middle.x()), std::to_string(middle.y())}), 0);
    ASSERT_EQ(run_child({"xdotool", "click", "1"}), 0);
    EXPECT_TRUE(balloon_wait_until([&] { return !b.isVisible() && d.clicks == 1; }));
}

} // namespace
