#pragma once

// The start of Qt's window system, before and while QApplication is built.
// Qt ends a program whose platform it cannot start with a fatal message,
// that is an abort, which the crash escort takes for a crash: a report in
// the log folder and the watchdog's SIGKILL, after Qt's advice to reinstall
// the application. A missing or refused display is no crash: before Qt
// tries, qt_display_problem opens the X display that Qt would open and says
// plainly when it cannot; qt_start_guard turns any other fatal of the start
// into a failed start that gives its cause on one line. Where Qt would
// warn at every start that it has no Wayland support before it takes X11,
// qt_arguments names X11 to it at once.

#include <functional>
#include <string>
#include <vector>

// Where QApplication will draw, decided from its arguments and environment
// as Qt 6.4 decides it: the platform of the last "-platform" (or
// "--platform") argument, else of QT_QPA_PLATFORM, else X11 (xcb), which
// Qt tries only after Wayland when WAYLAND_DISPLAY is set (even empty) or
// XDG_SESSION_TYPE is "wayland".
struct qt_display_target {
    // X11 and nothing else, the one case that the display below decides.
    // Another platform, or a list of them, is left to Qt.
    bool x11_only = false;
    // Wayland, then X11 when Wayland does not start ("wayland;xcb", a
    // Wayland session's default): decided by the display below together
    // with Qt's Wayland support and the Wayland display.
    bool wayland_first = false;
    // With either: the display of the last "-display" argument, else
    // DISPLAY; "" when neither names one.
    std::string display;
    // Qt's own default, chosen by no "-platform" argument and no
    // QT_QPA_PLATFORM: the user's choice is never changed.
    bool by_default = false;
};

// `args` as main's argv (the program's name first); `getenv` answers
// nullptr for a variable that is not set.
qt_display_target qt_display_target_of(const std::vector<std::string>& args,
                                       const std::function<const char*(const char*)>& getenv);

// Whether QApplication would find a platform plugin with the key `key`
// ("wayland", "xcb", as Qt compares them: letter case aside) in the
// folders it looks in: the last "-platformpluginpath" argument, else
// QT_QPA_PLATFORM_PLUGIN_PATH, then "platforms" in each folder of
// QT_PLUGIN_PATH, in Qt's own plugin folder and in the program's folder.
// Reads the plugins' descriptions; loads none.
bool qt_has_platform_plugin(const std::vector<std::string>& args,
                            const std::function<const char*(const char*)>& getenv, const char* key);

// Whether the program names X11 to Qt itself: in a Wayland session whose
// platform is Qt's default, when Qt has no Wayland plugin. Qt would look
// for it, warn on every start that it found none, and go on to X11 all the
// same.
bool qt_x11_instead_of_wayland(const std::vector<std::string>& args,
                               const std::function<const char*(const char*)>& getenv);

// QApplication's arguments: argv's, with "-platform xcb" after the
// program's name when qt_x11_instead_of_wayland says so (an argument, which
// Qt takes out again, not QT_QPA_PLATFORM, which the programs that the
// interface starts, a browser or a terminal, would inherit). Ends in
// nullptr, as argv does; its strings are argv's own or static.
std::vector<char*> qt_arguments(int argc, char** argv);

// Whether a Wayland display answers where Qt's Wayland plugin connects:
// WAYLAND_DISPLAY (else "wayland-0"), by itself when it starts with "/",
// else in XDG_RUNTIME_DIR. A socket handed over in WAYLAND_SOCKET counts as
// one that answers. Connects and closes again.
bool qt_wayland_answers(const std::function<const char*(const char*)>& getenv);

// Why QApplication could not open its display, as one line without the
// program's name ("cannot open the display :5"); "" when it can, or when
// its platform is neither X11 alone nor Wayland, then X11. In a Wayland
// session the X display decides when Qt has no Wayland support ("... (and
// Qt has no Wayland support here)") or no Wayland display answers. Opens
// the displays and closes them again.
std::string qt_display_problem(int argc, char** argv);

// While it lives, a fatal message of Qt's ends the process at once (no exit
// routine runs, so no half-built Qt object is torn down) with status 1,
// after one line on standard error: "tarnell-2-ui: ", then the warnings Qt
// gave since the guard was made and the fatal's own text, each on one line
// and parted by "; ". The other messages still reach the handler that was
// there before. Made just before QApplication and ended once it is built:
// a later fatal is a crash like any other. One at a time, in the GUI thread.
class qt_start_guard {
public:
    qt_start_guard();
    ~qt_start_guard();
    qt_start_guard(const qt_start_guard&) = delete;
    qt_start_guard& operator=(const qt_start_guard&) = delete;
};
