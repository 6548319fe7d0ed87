// The main window's tray icon on a StatusNotifier host: the test's own
// org.kde.StatusNotifierWatcher on a private bus that is this process's
// session bus, reporting a registered host, so that Qt exports the icon as
// a StatusNotifierItem and registers it with the watcher; the test then
// calls the item's Activate as a host does on a left click. Activation is
// the fold action: a shown window folds away, a folded one comes back.
//
// Qt picks the kind of tray once per process, from the session bus it
// finds at the first icon, so these tests have a program of their own:
// its environment starts the bus and the watcher, then the X display
// (Xvfb with openbox) and the application on Qt's xcb platform.

#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/tray/tray_icon.h"
#include "support/main_window_fixture.h"
#include "support/private_bus.h"
#include "support/x_display.h"
#include "../test_fonts.h"

#include <QApplication>
#include <QDBusConnection>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A StatusNotifierWatcher that says a host is there and records the items
// that register.
struct fake_watcher {
    bus_service svc{"org.kde.StatusNotifierWatcher"};
    sd_bus_slot* slot = nullptr;

    std::vector<std::string> items() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return items_;
    }

    static int register_item(sd_bus_message* m, void* self, sd_bus_error*)
    {
        auto* w = static_cast<fake_watcher*>(self);
        const char* service = nullptr;
        int r = sd_bus_message_read(m, "s", &service);
        if (r < 0)
            return r;
        // An item names its service, or only its path on its connection.
        std::string name = service;
        if (name.empty() || name[0] == '/')
            name = sd_bus_message_get_sender(m);
        {
            std::lock_guard<std::mutex> hold(w->lock_);
            w->items_.push_back(name);
        }
        return sd_bus_reply_method_return(m, "");
    }
    static int register_host(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }
    static int get_items(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                         sd_bus_error*)
    {
        auto* w = static_cast<fake_watcher*>(self);
        std::lock_guard<std::mutex> hold(w->lock_);
        int r = sd_bus_message_open_container(reply, 'a', "s");
        for (const std::string& i : w->items_)
            if (r >= 0)
                r = sd_bus_message_append(reply, "s", i.c_str());
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    static int get_host(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
    {
        return sd_bus_message_append(reply, "b", 1);
    }
    static int get_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                           sd_bus_error*)
    {
        return sd_bus_message_append(reply, "i", 0);
    }

    bool start()
    {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", register_item, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", register_host, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", get_items, 0, 0),
            SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", get_host, 0, 0),
            SD_BUS_PROPERTY("ProtocolVersion", "i", get_version, 0, 0),
            SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
            SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
            SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
            SD_BUS_SIGNAL("StatusNotifierHostUnregistered", "", 0),
            SD_BUS_VTABLE_END,
        };
        if (!svc.ok())
            return false;
        if (sd_bus_add_object_vtable(svc.bus(), &slot, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                     vtable, this) < 0)
            return false;
        svc.start();
        return true;
    }

    // Calls `method` (x, y) on the item, as a host does, without waiting
    // for its answer: the item answers on this process's GUI thread.
    void call_item(const std::string& service, const char* method)
    {
        svc.run([&](sd_bus* b) {
            sd_bus_message* m = nullptr;
            if (sd_bus_message_new_method_call(b, &m, service.c_str(), "/StatusNotifierItem",
                                               "org.kde.StatusNotifierItem", method) < 0)
                return;
            sd_bus_message_append(m, "ii", 10, 10);
            sd_bus_message_set_expect_reply(m, 0);
            sd_bus_send(b, m, nullptr);
            sd_bus_message_unref(m);
        });
    }

    ~fake_watcher()
    {
        if (slot)
            svc.run([this](sd_bus*) { slot = sd_bus_slot_unref(slot); });
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> items_;
};

fake_watcher* the_watcher = nullptr;

class host_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        bus_ = std::make_unique<private_bus>();
        ASSERT_TRUE(bus_->ok());
        watcher_ = std::make_unique<fake_watcher>();
        ASSERT_TRUE(watcher_->start());
        the_watcher = watcher_.get();
        display_ = std::make_unique<x_display>();
        ASSERT_TRUE(display_->ok()) << display_->error();
        setenv("DISPLAY", display_->name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
        app_ = std::make_unique<QApplication>(argc_, argv_);
        ASSERT_TRUE(load_test_fonts());
    }
    void TearDown() override
    {
        app_.reset();
        display_.reset();
        the_watcher = nullptr;
        watcher_.reset();
        bus_.reset();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    int argc_ = 1;
    char name_[32] = "ui_win32_tray_host_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<private_bus> bus_;
    std::unique_ptr<fake_watcher> watcher_;
    std::unique_ptr<x_display> display_;
    std::unique_ptr<QApplication> app_;
};

const auto* registered = ::testing::AddGlobalTestEnvironment(new host_environment);

struct status_notifier : ::testing::Test, main_window_fixture {
    status_notifier()
    {
        place_normal_window();
    }
};

TEST_F(status_notifier, activate_folds_the_window_away_and_back)
{
    ASSERT_TRUE(tray_status_notifier_host(QDBusConnection::sessionBus()));
    main.tray().set_icon(tray_icon_create(&main));
    main.tray().add();
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ASSERT_TRUE(QTest::qWaitFor([] { return !the_watcher->items().empty(); }, 10000));
    const std::string item = the_watcher->items().front();
    // A host tells no place of the icon.
    EXPECT_TRUE(main.tray().icon()->geometry().isEmpty());

    // Folded once the window manager has taken the window off the screen,
    // not only once the window asked it to: its answer coming after the
    // second activation would fold the window again.
    the_watcher->call_item(item, "Activate");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (main.isMinimized() || !main.isVisible()) && !main.windowHandle()->isExposed(); }, 10000))
        << item;
    EXPECT_EQ(f.sta.window_mode, int32_t(WMODE_minimised));

    the_watcher->call_item(item, "Activate");
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.isVisible() && !main.isMinimized(); }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_TRUE(main.isVisible() && !main.isMinimized());
    EXPECT_EQ(f.sta.window_mode, int32_t(WMODE_normal));
}

} // namespace
