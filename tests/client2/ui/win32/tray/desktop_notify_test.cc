// Desktop notifications against a notification server of the test's own on
// a private bus, alone and as the main window's balloon where no tray host
// is there.

#include "client2/ui/main_window/tray_texts.h"
#include "client2/ui/win32/tray/desktop_notify.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "support/box_watcher.h"
#include "support/fake_notifications.h"
#include "support/log_capture.h"
#include "support/main_window_fixture.h"
#include "support/temp_dir.h"

#include <QDBusConnection>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct notifications : ::testing::Test {
    private_bus bus;
    fake_notifications server;
    QDBusConnection connection{QString()};

    void SetUp() override
    {
        ASSERT_TRUE(bus.ok());
        ASSERT_TRUE(server.start());
        connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name());
        ASSERT_TRUE(connection.isConnected());
    }
    void TearDown() override { QDBusConnection::disconnectFromBus(name()); }

    static QString name()
    {
        return QString::fromStdString(std::string("notify-test-") +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    bool wait_calls(size_t n)
    {
        return QTest::qWaitFor([&] { return server.calls().size() >= n; }, 5000);
    }
};

TEST_F(notifications, show_invoke_and_close)
{
    desktop_notify n(nullptr, connection);
    int invoked = 0;
    n.invoked = [&] { ++invoked; };
    ASSERT_TRUE(n.show("Tarnell", "New system message", 30000));
    EXPECT_EQ(server.calls(), (std::vector<std::string>{"Tarnell|Tarnell|New system message|default,OK|30000"}));
    const uint32_t id = n.shown_id();
    EXPECT_NE(id, 0u);

    // Another notification's action is not ours. The bus delivers the two
    // signals in order, so once ours has arrived the other was handled.
    server.invoke(id + 7);
    server.invoke(id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return invoked == 1; }, 5000));
    EXPECT_EQ(invoked, 1);
    EXPECT_EQ(n.shown_id(), 0u);

    ASSERT_TRUE(n.show("Tarnell", "again", 30000));
    n.close();
    EXPECT_EQ(server.calls().back(), "close " + std::to_string(id + 1));
    n.close();
    EXPECT_EQ(server.calls().size(), 3u);
}

// A notification that the program leaves on screen as it ends: its next
// start takes it away, from the server that showed it only, since another
// server (or the same names on a bus started anew) may have given its id
// to another program's notification.
TEST_F(notifications, a_notification_left_on_screen_goes_at_the_next_start)
{
    temp_dir dir;
    const std::string file = dir.file("Tarnell2.Notification");
    std::string left;
    {
        desktop_notify n(nullptr, connection);
        EXPECT_FALSE(n.leave(file)); // none shown
        ASSERT_TRUE(n.show("Tarnell", "The engine has stopped", 30000));
        ASSERT_TRUE(n.leave(file));
        left = temp_dir::read(file);
    }
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    desktop_notify::withdraw_left(file, connection);
    EXPECT_EQ(server.calls().back(), "close 1");
    EXPECT_FALSE(temp_dir::exists(file));
    desktop_notify::withdraw_left(file, connection); // nothing left
    EXPECT_EQ(server.calls().size(), 2u);

    // "<bus id> <server> <id>\n" read whole, or the file is damaged: it is
    // only removed. A number followed by a zero byte and more closed the
    // notification of the number. The same id from another server or bus
    // is only removed too.
    const size_t server_at = left.find(' ') + 1;
    const size_t id_at = left.find(' ', server_at) + 1;
    const std::string head = left.substr(0, id_at);
    ASSERT_EQ(left, head + "1\n");
    struct row {
        std::string text;
        bool closes;
    } rows[] = {
        {left, true},
        {head + std::string("1\0junk", 6), false},
        {left + std::string("\0", 1), false},
        {head + "1 2\n", false},
        {head + "1\n1\n", false},
        {"", false},
        {head + "x\n", false},
        {head + "1x\n", false},
        {head + "+1\n", false},
        {head + " 1\n", false},
        {head + "0\n", false},
        {head + "1", false}, // cut short: it may have been "12"
        {head + "4294967297\n", false},
        {left.substr(0, server_at) + ":1.9999 1\n", false},
        {"0123456789abcdef0123456789abcdef " + left.substr(server_at), false},
        {"damaged", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.text));
        const size_t calls = server.calls().size();
        temp_dir::write(file, r.text);
        ASSERT_TRUE(temp_dir::exists(file));
        desktop_notify::withdraw_left(file, connection);
        EXPECT_FALSE(temp_dir::exists(file));
        if (r.closes) {
            ASSERT_EQ(server.calls().size(), calls + 1);
            EXPECT_EQ(server.calls().back(), "close 1");
        } else {
            EXPECT_EQ(server.calls().size(), calls);
        }
    }

    // A folder under the name is no file of ours and stays.
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
    desktop_notify::withdraw_left(file, connection);
    EXPECT_TRUE(temp_dir::exists(file));
    EXPECT_EQ(rmdir(file.c_str()), 0);
}

TEST_F(notifications, without_a_server_nothing_is_shown)
{
    QDBusConnection dead = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "dead-bus");
    desktop_notify n(nullptr, dead);
    EXPECT_FALSE(n.show("Tarnell", "text", 1000));
    QDBusConnection::disconnectFromBus("dead-bus");
}

struct window_notifications : notifications, main_window_fixture {};

TEST_F(window_notifications, queued_message_without_a_tray_host)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    main.tray().set_icon(tray_icon_create(&main, connection));
    main.tray().add();
    f.u.tray.notify_start();

    box_watcher boxes;
    tray_msg m;
    tray_msg_init(m);
    m.type = 4;
    m.text2 = "Home";
    f.u.tray.insert(m);
    ASSERT_TRUE(wait_calls(1));
    EXPECT_EQ(server.calls(), (std::vector<std::string>{"Tarnell|Tarnell|New membership request|default,OK|30000"}));

    // The click pops the message: its box, and the notification goes.
    server.invoke(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes.empty(); }, 5000));
    EXPECT_EQ(boxes.boxes,
              (std::vector<std::string>{"Tarnell|Your request for a membership in 'Home' network was denied."}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.u.tray.empty(); }, 5000));

    // Flag 1 has no text: the notification comes, its click shows no box.
    log_capture logs;
    m.flag = 1;
    f.u.tray.insert(m);
    ASSERT_TRUE(wait_calls(2));
    server.invoke(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.u.tray.empty(); }, 5000));
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(logs.contains("tray: no text for message 4, flag 1\n"));
}

} // namespace
