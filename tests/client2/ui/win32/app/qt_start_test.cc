// Which display the program checks before Qt starts: the one Qt 6.4 would
// open, and only when X11 is its one platform. A wrong choice either stops
// a start that Qt would have made (the tests' offscreen platform, a Wayland
// session) or lets Qt abort on a display it cannot open. The program tests
// show the check and the failed starts themselves.

#include "client2/ui/win32/app/qt_start.h"

#include <gtest/gtest.h>

#include <map>

TEST(qt_start, the_display_that_qt_would_open)
{
    using vars = std::map<std::string, std::string>;
    const struct {
        const char* name;
        std::vector<std::string> args; // after the program's name
        vars env;
        bool x11_only;
        const char* display;
    } rows[] = {
        {"nothing set: X11 without a display", {}, {}, true, ""},
        {"DISPLAY", {}, {{"DISPLAY", ":5"}}, true, ":5"},
        {"an X11 session", {}, {{"DISPLAY", ":5"}, {"XDG_SESSION_TYPE", "x11"}}, true, ":5"},
        // Qt tries Wayland first, X11 after it.
        {"WAYLAND_DISPLAY", {}, {{"DISPLAY", ":5"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false, ""},
        {"WAYLAND_DISPLAY set empty", {}, {{"WAYLAND_DISPLAY", ""}}, false, ""},
        {"a Wayland session", {}, {{"XDG_SESSION_TYPE", "wayland"}}, false, ""},
        {"a session type Qt does not read as Wayland", {}, {{"XDG_SESSION_TYPE", "Wayland"}}, true, ""},
        {"the tests' offscreen platform", {}, {{"DISPLAY", ":5"}, {"QT_QPA_PLATFORM", "offscreen"}}, false, ""},
        {"QT_QPA_PLATFORM empty", {}, {{"DISPLAY", ":5"}, {"QT_QPA_PLATFORM", ""}}, true, ":5"},
        {"QT_QPA_PLATFORM xcb with options, over Wayland", {},
         {{"DISPLAY", ":5"}, {"WAYLAND_DISPLAY", "w"}, {"QT_QPA_PLATFORM", "XCB:nograb"}}, true, ":5"},
        {"a list of platforms", {}, {{"DISPLAY", ":5"}, {"QT_QPA_PLATFORM", "xcb;offscreen"}}, false, ""},
        {"a list with one entry", {}, {{"DISPLAY", ":5"}, {"QT_QPA_PLATFORM", ";xcb;"}}, true, ":5"},
        {"-platform over DISPLAY", {"-platform", "offscreen"}, {{"DISPLAY", ":5"}}, false, ""},
        {"--platform over QT_QPA_PLATFORM", {"--platform", "xcb"},
         {{"DISPLAY", ":5"}, {"QT_QPA_PLATFORM", "offscreen"}}, true, ":5"},
        {"the last -platform", {"-platform", "xcb", "-platform", "offscreen"}, {}, false, ""},
        {"-platform without its value", {"-c", "x", "-platform"}, {{"QT_QPA_PLATFORM", "offscreen"}}, false, ""},
        {"-display over DISPLAY", {"-c", "x", "-display", ":7"}, {{"DISPLAY", ":5"}}, true, ":7"},
        {"--display", {"--display", ":7"}, {}, true, ":7"},
        {"the last -display", {"-display", ":7", "-display", ":8"}, {{"DISPLAY", ":5"}}, true, ":8"},
        {"-display without its value", {"-display"}, {{"DISPLAY", ":5"}}, true, ":5"},
        {"-display= is no option of Qt's", {"-display=:7"}, {{"DISPLAY", ":5"}}, true, ":5"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> args{"tarnell-2-ui"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        qt_display_target t = qt_display_target_of(args, [&](const char* name) -> const char* {
            auto it = r.env.find(name);
            return it == r.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(t.x11_only, r.x11_only);
        EXPECT_EQ(t.display, r.display);
    }
}
