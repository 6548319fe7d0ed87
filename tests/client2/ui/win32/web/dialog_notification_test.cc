// The notification window over Qt WebEngine with the test web service's
// notification pages, which link to the service's own sign-up page and to
// the same page under another host name.

#include "client2/ui/win32/web/dialog_notification.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/win32/main_window/attach_dialog_lock.h"
#include "client2/ui/win32/web/dialog_browser_login.h"
#include "client2/ui/win32/web/main_dialogs_web.h"

#include "support/event_round_trip.h"
#include "support/log_capture.h"
#include "web_fixture.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

struct notification_test : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(lng_parse(""));
        ASSERT_TRUE(service.ok());
        f.cfg.home_site = service.home_site();
    }

    notification_answer page(int n, uint32_t priority = 1, uint32_t width = 400, uint32_t height = 300)
    {
        notification_answer a;
        a.msg_id = uint32_t(n);
        a.priority = priority;
        a.url = "https://" + service.home_site() + "/notification?n=" + std::to_string(n);
        a.width = width;
        a.height = height;
        return a;
    }

    // Clicks a link of the page and counts the browser logins that open
    // (each closed at once): until one has opened and closed again, giving
    // back the account windows' lock, or, when none should open, until the
    // window has logged its `decision` on the link.
    int click_link(CDialogNotification& w, const char* id, const char* decision = nullptr)
    {
        const size_t decided = decision ? logs.count(decision) : 0;
        int logins = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* dlg = qobject_cast<CDialogBrowserLogin*>(QApplication::activeModalWidget())) {
                ++logins;
                dlg->EndDialog(IDCANCEL);
            }
        });
        watch.start(20);
        page_eval(w.view()->page(), QString("document.getElementById('%1').click()").arg(id));
        if (!decision)
            (void)QTest::qWaitFor([&] { return logins > 0 && !attach_dialog_lock().held(); }, 10000);
        else
            EXPECT_TRUE(QTest::qWaitFor([&] { return logs.count(decision) > decided; }, 10000)) << decision;
        // Whatever the decision posted has run as well.
        EXPECT_TRUE(event_round_trip());
        return logins;
    }

    login_web_service service{build_login_names()};
    web_fixture f;
    log_capture logs;
};

} // namespace

// Size, place, check box and the ways of closing.
TEST_F(notification_test, shows_the_page_at_its_size_and_closes_as_the_user_chooses)
{
    main_dialogs_web d(f.u, *f.worker);
    f.cfg.notif_priority = 0;
    d.show_notification(f.main, page(1));
    CDialogNotification* w = d.notification_window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->view()->size(), QSize(399, 299));
    EXPECT_EQ(w->height() - w->view()->height(), CDialogNotification::strip_height);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(w->geometry().center().x() / 2, screen.center().x() / 2);
    EXPECT_EQ(w->geometry().center().y() / 2, screen.center().y() / 2);
    // Close at the right, the box at the left, both in the strip.
    EXPECT_GT(w->close_button()->y(), w->view()->height());
    EXPECT_LE(w->close_button()->geometry().right(), w->width());
    const int close_below = w->close_button()->y() - w->view()->height();
    const int close_right = w->width() - w->close_button()->x();
    const int check_x = w->dont_show_again()->x();
    EXPECT_TRUE(w->dont_show_again()->isVisible());
    EXPECT_TRUE(w->dont_show_again()->isChecked());
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.saw("notification 1"); }, 15000)) << service.output();

    // Escape, pressed in the page, only hides: the checked box is not
    // stored.
    f.cfg.changed = false;
    w->activateWindow();
    w->view()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == w->view()->focusProxy(); }, 5000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(f.cfg.notif_priority, 0u);
    EXPECT_FALSE(f.cfg.changed);

    // A bigger one reuses the window; Close stores the cleared box.
    d.show_notification(f.main, page(2, 1, 640, 480));
    EXPECT_EQ(d.notification_window(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->view()->size(), QSize(639, 479));
    EXPECT_EQ(w->close_button()->y() - w->view()->height(), close_below);
    EXPECT_EQ(w->width() - w->close_button()->x(), close_right);
    EXPECT_EQ(w->dont_show_again()->x(), check_x);
    w->dont_show_again()->setChecked(false);
    w->close_button()->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(f.cfg.notif_priority, 1u);
    EXPECT_TRUE(f.cfg.changed);

    // Priority 0 cannot be turned off: no box, and Close stores what the
    // unchanged box says.
    d.show_notification(f.main, page(3, 0));
    EXPECT_FALSE(w->dont_show_again()->isVisible());
    EXPECT_FALSE(w->dont_show_again()->isChecked());
    w->close_button()->click();
    EXPECT_EQ(f.cfg.notif_priority, 1u);

    // The user cannot drag it below 400 x 300, and a drag relays it out.
    d.show_notification(f.main, page(4, 1, 800, 600));
    w->resize(200, 100);
    EXPECT_EQ(w->size(), QSize(400, 300));
    EXPECT_EQ(w->view()->size(), QSize(400, 260));
    EXPECT_EQ(w->close_button()->y() - w->view()->height(), close_below);
    EXPECT_EQ(w->width() - w->close_button()->x(), close_right);
}

// Only web addresses are loaded.
TEST_F(notification_test, an_address_that_is_not_a_web_address_is_not_loaded)
{
    CDialogNotification w(f.u, *f.worker, f.main);
    notification_answer a = page(5);
    a.url = "file:///etc/passwd";
    w.ShowNotification(a);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.view()->url() == QUrl("about:blank"); }, 10000));
    // Once the page's load has ended it shows what it was last asked for.
    EXPECT_TRUE(page_loaded(w.view()->page()));
    EXPECT_EQ(w.view()->url(), QUrl("about:blank"));
    EXPECT_TRUE(logs.contains("ui: notification address is not a web address, not shown\n"));
}

// Acceptance 2: a sign-up link on the web site opens the browser login and
// is not followed; the same link under another host is followed; a login
// link that would open a new window opens the browser login only; while
// another account window holds the lock nothing opens.
TEST_F(notification_test, login_links_of_the_web_site_open_the_browser_login_and_others_are_followed)
{
    CDialogNotification w(f.u, *f.worker, f.main);
    w.ShowNotification(page(6));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return page_eval(w.view()->page(), "document.readyState === 'complete' && "
                                               "document.getElementById('popup') !== null")
                .toBool();
        },
        15000));

    EXPECT_EQ(click_link(w, "home"), 1);
    EXPECT_FALSE(service.saw("page /account"));
    EXPECT_EQ(attach_dialog_lock().count(), 0u);

    EXPECT_EQ(click_link(w, "popup"), 1);
    EXPECT_FALSE(service.saw("page /account"));

    {
        attach_lock_hold other_window;
        EXPECT_EQ(click_link(w, "home", "ui: notification login link: another account window is open\n"), 0);
    }
    EXPECT_FALSE(service.saw("page /account"));

    EXPECT_EQ(click_link(w, "away", "other url\n"), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.view()->url().host() == "localhost"; }, 15000));
    std::string line;
    ASSERT_TRUE(service.event("page /account?y=1&action=signup&z=2", line)) << service.output();
    EXPECT_EQ(event_value(line, "host"), "localhost:" + std::to_string(service.port));
}
