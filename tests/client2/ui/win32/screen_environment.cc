// The QApplication of the screenshot tests, on a real X display: the tests
// start their own Xvfb with openbox (tests/support/x_display.h) when they
// run, never when they are only listed, and make the application on Qt's
// xcb platform. Text is set in DejaVu Sans, loaded from its file.

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "screen_environment.h"
#include "support/child_process.h"
#include "support/x_display.h"
#include "test_fonts.h"

namespace {

x_display* the_display = nullptr;

class screen_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        display_ = std::make_unique<x_display>();
        ASSERT_TRUE(display_->ok()) << display_->error();
        the_display = display_.get();
        set("DISPLAY", display_->name());
        set("QT_QPA_PLATFORM", "xcb");
        // The desktop integration of the xcb platform looks for a session
        // bus; the tests' display has none, and none may be started for it.
        set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus");
        app_ = std::make_unique<QApplication>(argc_, argv_);
        ASSERT_TRUE(load_test_fonts());
    }
    void TearDown() override
    {
        app_.reset();
        the_display = nullptr;
        display_.reset();
        for (const auto& [name, value] : saved_)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        saved_.clear();
    }

private:
    // Sets a variable for the tests and keeps its value to put back.
    void set(const std::string& name, const std::string& value)
    {
        const char* old = getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

    int argc_ = 1;
    char name_[24] = "ui_win32_screen_test";
    char* argv_[2] = {name_, nullptr};
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::unique_ptr<x_display> display_;
    std::unique_ptr<QApplication> app_;
};

const auto* registered = ::testing::AddGlobalTestEnvironment(new screen_environment);

} // namespace

x_display& screen_display() { return *the_display; }

bool screen_xdotool(const std::vector<std::string>& args)
{
    xcb_flush(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    child_process p(argv, {"DISPLAY=" + screen_display().name()});
    return child_process::exit_code(p.wait_exit(10000)) == 0;
}

bool screen_activate(QWidget* window)
{
    return screen_xdotool({"windowactivate", "--sync", std::to_string(window->winId())}) &&
           QTest::qWaitForWindowActive(window, 20000);
}

void screen_wm_close(QWidget* window)
{
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const char name[] = "_NET_CLOSE_WINDOW";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(sizeof name - 1), name), nullptr);
    xcb_client_message_event_t e;
    memset(&e, 0, sizeof e);
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = xcb_window_t(window->winId());
    e.type = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    e.data.data32[0] = XCB_CURRENT_TIME;
    e.data.data32[1] = 2; // from a pager or taskbar, as the user's own
    free(atom);
    xcb_send_event(c, 0, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c);
}
