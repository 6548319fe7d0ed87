// The main window's tray icon for real: docked in trayer (an XEmbed tray
// host) on the tests' X display, clicked with xdotool at the place Qt
// reports for it, and docked again when the tray host restarts.

#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/main_window/tray_texts.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "../screen_environment.h"
#include "support/box_watcher.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/main_window_fixture.h"
#include "support/x_display.h"
#include "../x11_state_probe.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTextDocument>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

struct tray_screen : ::testing::Test, main_window_fixture {
    tray_screen()
    {
        main.tray().host_available = [] { return ui_tray_host_available(); };
        place_normal_window();
        f.u.tray.notify_start();
    }
    ~tray_screen() override { screen_display().stop_tray_host(); }

    // Docked: the tray host has the icon's window shown inside its own. Qt
    // reports a place for the icon before that, the screen's corner.
    bool docked()
    {
        return QTest::qWaitFor(
            [&] {
                QWidget* icon = icon_window();
                return icon && x11_viewable(icon) && !main.tray().icon()->geometry().isEmpty();
            },
            10000);
    }
    static QWidget* icon_window()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QSystemTrayIconSys"))
                return w;
        return nullptr;
    }
    // Clicks until `done`: a tray host maps the icon a little after Qt
    // learns its place, and a click that comes too early is lost.
    bool click_until(const char* button, int times, const std::function<bool()>& done)
    {
        for (int i = 0; i < 5; ++i) {
            if (!click(button, times))
                return false;
            if (QTest::qWaitFor(done, 2000))
                return true;
        }
        return false;
    }
    // Clicks the icon's centre: "1" left, "3" right; `times` clicks.
    bool click(const char* button, int times = 1)
    {
        const QPoint c = main.tray().icon()->geometry().center();
        // Away first: a move with --sync to where the pointer is already
        // would wait for a motion that never comes.
        return screen_xdotool({"mousemove", "--sync", "0", "0", "mousemove", "--sync", std::to_string(c.x()),
                        std::to_string(c.y()), "click", "--repeat", std::to_string(times), "--delay", "60", button});
    }
};

TEST_F(tray_screen, clicks_on_the_docked_icon_and_docking_again)
{
    ASSERT_TRUE(screen_display().start_tray_host()) << screen_display().error();
    ASSERT_TRUE(x11_wait_tray_host(true));
    main.tray().set_icon(tray_icon_create(&main));
    main.tray().add();
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ASSERT_TRUE(docked());

    // In the tray, a double click restores the window.
    main.OnClose();
    ASSERT_EQ(f.sta.window_mode, WMODE_tray);
    EXPECT_TRUE(click_until("1", 2, [&] { return main.isVisible() && f.sta.window_mode == WMODE_normal; }));

    // With a system message waiting, the double click shows its box.
    main.OnClose();
    log_capture logs;
    box_watcher boxes;
    // The box stays until the double click's second half has reached the
    // icon while it is up, which only brings the box forward.
    boxes.during = [] { EXPECT_TRUE(x11_events_handled(QApplication::activeModalWidget())); };
    tray_msg sys;
    tray_msg_init(sys);
    sys.type = 6;
    sys.text3 = "Maintenance tonight";
    f.u.tray.insert(sys);
    ASSERT_TRUE(click_until("1", 2, [&] { return !boxes.boxes.empty(); })) << logs.text();
    EXPECT_EQ(boxes.boxes[0], "Tarnell System Message|Maintenance tonight");
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.u.tray.empty(); }, 10000));
    EXPECT_FALSE(main.isVisible());

    // A right click tracks the menu: the fold item is its default, and
    // there is no login password item.
    std::string items;
    QMenu* shown = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || menu == shown)
            return;
        shown = menu;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                items += a->text().toStdString() + (menu->defaultAction() == a ? " (default)" : "") + ";";
        menu->close();
    });
    poll.start(10);
    ASSERT_TRUE(click_until("3", 1, [&] { return shown != nullptr; }));
    EXPECT_EQ(items.rfind("R&estore (default);", 0), 0u) << items;
    EXPECT_EQ(items.find("&Set login password..."), std::string::npos) << items;

    // The tray host goes and comes back: the icon docks again.
    screen_display().stop_tray_host();
    ASSERT_TRUE(x11_wait_tray_host(false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.tray().icon()->geometry().isEmpty(); }, 10000))
        << main.tray().icon()->geometry().x() << "," << main.tray().icon()->geometry().y();
    ASSERT_TRUE(screen_display().start_tray_host()) << screen_display().error();
    ASSERT_TRUE(x11_wait_tray_host(true));
    EXPECT_TRUE(docked());
    main.OnClose();
    EXPECT_TRUE(click_until("1", 2, [&] { return main.isVisible(); }));
}

} // namespace

namespace {

// The tip on the docked icon, as the pointer resting on it shows it: a
// nickname of the engine's record that looks like mark-up is shown as the
// text it is, on one line.
TEST_F(tray_screen, the_tip_shows_a_nickname_as_text)
{
    ASSERT_TRUE(screen_display().start_tray_host()) << screen_display().error();
    ASSERT_TRUE(x11_wait_tray_host(true));
    f.sta.state = STATE_online;
    f.sta.nickname = "kim <i>x</i>\nroot";
    main.tray().set_icon(tray_icon_create(&main));
    main.tray().update_tip();
    main.tray().add();
    ASSERT_TRUE(docked());

    // What the tooltip window shows, as its label renders it, and how
    // many lines tall the label is.
    int lines = 0;
    auto shown_tip = [&lines] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* label = qobject_cast<QLabel*>(w);
            if (!label || !label->isVisible() || !w->inherits("QTipLabel"))
                continue;
            lines = label->height() / label->fontMetrics().lineSpacing();
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            if (!rich)
                return label->text().toStdString();
            QTextDocument doc;
            doc.setHtml(label->text());
            return doc.toPlainText().toStdString();
        }
        return std::string();
    };
    // The pointer comes to rest on the icon through two places in it, in
    // turns: Qt drops a motion to the place where it last saw the pointer,
    // and a tip waits for a motion. The clicks of another test, or an
    // earlier turn whose tip came too late, may have left it on either.
    std::string tip;
    for (int i = 0; i < 5 && tip.empty(); ++i) {
        const QPoint c = main.tray().icon()->geometry().center();
        const int side = i % 2 ? 3 : -3;
        ASSERT_TRUE(screen_xdotool({"mousemove", "--sync", "0", "0", "mousemove", "--sync",
                                    std::to_string(c.x() + side), std::to_string(c.y()), "mousemove", "--sync",
                                    std::to_string(c.x() - side), std::to_string(c.y())}));
        if (QTest::qWaitFor([&] { return !(tip = shown_tip()).empty(); }, 3000))
            break;
    }
    EXPECT_EQ(tip, "Tarnell -- kim <i>x</i> root");
    EXPECT_EQ(lines, 1);
}

} // namespace
