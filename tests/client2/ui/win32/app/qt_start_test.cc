// Which display the program checks before Qt starts: the one Qt 6.4 would
// open, and only when X11 is its one platform. A wrong choice either stops
// a start that Qt would have made (the tests' offscreen platform, a Wayland
// session) or lets Qt abort on a display it cannot open. The program tests
// show the check and the failed starts themselves.

#include "client2/ui/win32/app/qt_start.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/temp_dir.h"
#include "support/test_paths.h"

TEST(qt_start, the_display_that_qt_would_open)
{
    using vars = std::map<std::string, std::string>;
    const struct {
        const char* name;
        std::vector<std::string> args; // after the program's name
        vars env;
        bool x11_only;
        const char* display;
        bool wayland_first = false;
    } rows[] = {
        {"nothing set: X11 without a display", {}, {}, true, ""},
        {"DISPLAY", {}, {{"DISPLAY", ":5"}}, true, ":5"},
        {"an X11 session", {}, {{"DISPLAY", ":5"}, {"XDG_SESSION_TYPE", "x11"}}, true, ":5"},
        // Qt tries Wayland first, X11 after it.
        {"WAYLAND_DISPLAY", {}, {{"DISPLAY", ":5"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false, ":5", true},
        {"WAYLAND_DISPLAY set empty", {}, {{"WAYLAND_DISPLAY", ""}}, false, "", true},
        {"a Wayland session", {}, {{"XDG_SESSION_TYPE", "wayland"}}, false, "", true},
        {"a Wayland session's -display", {"-display", ":7"}, {{"XDG_SESSION_TYPE", "wayland"}}, false, ":7", true},
        {"QT_QPA_PLATFORM as a Wayland session's", {}, {{"DISPLAY", ":5"}, {"QT_QPA_PLATFORM", "Wayland;xcb"}}, false,
         ":5", true},
        {"X11 first, then Wayland", {}, {{"DISPLAY", ":5"}, {"QT_QPA_PLATFORM", "xcb;wayland"}}, false, ""},
        {"Wayland alone", {}, {{"WAYLAND_DISPLAY", "w"}, {"QT_QPA_PLATFORM", "wayland"}}, false, ""},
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
        EXPECT_EQ(t.wayland_first, r.wayland_first);
        EXPECT_EQ(t.display, r.display);
    }
}

// The plugins are found by the keys they declare, as Qt finds them, letter
// case aside; the X11 plugin is the one these tests' Qt always has.
TEST(qt_start, the_platform_plugins_that_qt_would_find)
{
    auto none = [](const char*) -> const char* { return nullptr; };
    EXPECT_TRUE(qt_has_platform_plugin({"tarnell-2-ui"}, none, "xcb"));
    EXPECT_TRUE(qt_has_platform_plugin({"tarnell-2-ui"}, none, "XCB"));
    EXPECT_FALSE(qt_has_platform_plugin({"tarnell-2-ui"}, none, "nosuch"));
    EXPECT_FALSE(qt_has_platform_plugin({"tarnell-2-ui", "-platformpluginpath", "/nonexistent"}, none, "nosuch"));
}

// In a Wayland session whose platform is Qt's own default, a Qt without
// its Wayland plugin is told to take X11 at once: it would warn on every
// start that it found none and take X11 all the same. The user's choice
// stays, and so does Qt's default where it has the plugin: the stand-in,
// where Qt would find it. The rows that name X11 do so only where the
// host's Qt has no Wayland plugin of its own (Debian's is in qt6-wayland).
TEST(qt_start, x11_is_named_to_qt_only_where_it_would_find_no_wayland_plugin)
{
    using vars = std::map<std::string, std::string>;
    const std::string standin = test_paths::wayland_plugin_dir;
    const std::string standin_parent = standin.substr(0, standin.rfind('/'));
    const vars session{{"DISPLAY", ":5"}, {"WAYLAND_DISPLAY", "wayland-0"}};
    const bool host_wayland =
        qt_has_platform_plugin({"tarnell-2-ui"}, [](const char*) -> const char* { return nullptr; }, "wayland");
    const struct {
        const char* name;
        std::vector<std::string> args; // after the program's name
        vars env;
        bool x11;
    } rows[] = {
        {"WAYLAND_DISPLAY", {}, session, true},
        {"a Wayland session type", {}, {{"XDG_SESSION_TYPE", "wayland"}}, true},
        {"QT_QPA_PLATFORM empty, which Qt takes as unset", {}, {{"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
         true},
        {"-platform without its value", {"-platform"}, session, true},
        // Already X11, or not Qt's own default.
        {"an X11 session", {}, {{"DISPLAY", ":5"}, {"XDG_SESSION_TYPE", "x11"}}, false},
        {"QT_QPA_PLATFORM as a Wayland session's", {}, {{"WAYLAND_DISPLAY", "w"}, {"QT_QPA_PLATFORM", "wayland;xcb"}},
         false},
        {"-platform as a Wayland session's", {"-platform", "wayland;xcb"}, session, false},
        {"QT_QPA_PLATFORM xcb", {}, {{"WAYLAND_DISPLAY", "w"}, {"QT_QPA_PLATFORM", "xcb"}}, false},
        {"-platform offscreen", {"-platform", "offscreen"}, session, false},
        // Qt has a Wayland plugin where it looks.
        {"-platformpluginpath", {"-platformpluginpath", standin}, session, false},
        {"--platformpluginpath", {"--platformpluginpath", standin}, session, false},
        {"QT_QPA_PLATFORM_PLUGIN_PATH", {}, {{"WAYLAND_DISPLAY", "w"}, {"QT_QPA_PLATFORM_PLUGIN_PATH", standin}},
         false},
        {"QT_QPA_PLATFORM_PLUGIN_PATH, a folder of plugin folders", {},
         {{"WAYLAND_DISPLAY", "w"}, {"QT_QPA_PLATFORM_PLUGIN_PATH", standin_parent}}, false},
        {"QT_PLUGIN_PATH, second of two", {},
         {{"XDG_SESSION_TYPE", "wayland"}, {"QT_PLUGIN_PATH", "/nonexistent:" + standin_parent}}, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> args{"tarnell-2-ui"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        EXPECT_EQ(qt_x11_instead_of_wayland(args,
                                            [&](const char* name) -> const char* {
                                                auto it = r.env.find(name);
                                                return it == r.env.end() ? nullptr : it->second.c_str();
                                            }),
                  r.x11 && !host_wayland);
    }
}

// Where Qt's Wayland plugin would find the compositor: a listening socket
// of the test's own stands for one.
TEST(qt_start, the_wayland_display_that_answers)
{
    temp_dir dir;
    const std::string socket_path = dir.file("wayland-0");
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof addr.sun_path);
    memcpy(addr.sun_path, socket_path.c_str(), socket_path.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    temp_dir::write(dir.file("a-file"), "not a socket");

    using vars = std::map<std::string, std::string>;
    const struct {
        const char* name;
        vars env;
        bool answers;
    } rows[] = {
        {"WAYLAND_DISPLAY in the runtime folder", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", dir.path()}},
         true},
        {"the default name", {{"XDG_RUNTIME_DIR", dir.path()}}, true},
        {"an absolute name", {{"WAYLAND_DISPLAY", socket_path}}, true},
        {"a handed-over socket", {{"WAYLAND_SOCKET", "3"}}, true},
        {"a name with nothing there", {{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_RUNTIME_DIR", dir.path()}}, false},
        {"a file", {{"WAYLAND_DISPLAY", "a-file"}, {"XDG_RUNTIME_DIR", dir.path()}}, false},
        {"WAYLAND_DISPLAY empty: the runtime folder itself", {{"WAYLAND_DISPLAY", ""}, {"XDG_RUNTIME_DIR", dir.path()}},
         false},
        {"no runtime folder", {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {"a relative runtime folder", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", "."}}, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(qt_wayland_answers([&](const char* name) -> const char* {
                      auto it = r.env.find(name);
                      return it == r.env.end() ? nullptr : it->second.c_str();
                  }),
                  r.answers);
    }
    close(listener);
}
