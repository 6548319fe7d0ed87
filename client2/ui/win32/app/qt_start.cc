#include "client2/ui/win32/app/qt_start.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <xcb/xcb.h>

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A platform text such as "xcb", "xcb:nograb" or "wayland;xcb": X11 alone
// when its one non-empty entry names xcb (Qt lowers the name, not its
// options).
bool names_x11_only(const std::string& spec)
{
    int entries = 0;
    bool x11 = false;
    size_t at = 0;
    while (at <= spec.size()) {
        size_t end = spec.find(';', at);
        if (end == std::string::npos)
            end = spec.size();
        std::string entry = spec.substr(at, end - at);
        if (!entry.empty()) {
            ++entries;
            x11 = lower(entry.substr(0, entry.find(':'))) == "xcb";
        }
        at = end + 1;
    }
    return entries == 1 && x11;
}

// One line of a message: each run of line breaks and blanks a single blank,
// none at either end.
std::string one_line(const QString& message)
{
    return message.simplified().toStdString();
}

// Process-wide by nature: Qt's message handler is a plain function, and a
// message may come from any thread.
std::mutex g_lock;
QtMessageHandler g_previous = nullptr;
std::string g_said;

void on_start_message(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (type == QtWarningMsg || type == QtCriticalMsg) {
            std::lock_guard<std::mutex> hold(g_lock);
            g_said += one_line(message) + "; ";
        }
        if (g_previous)
            g_previous(type, context, message);
        return;
    }
    std::string line;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        line = "tarnell-2-ui: " + g_said + one_line(message) + "\n";
    }
    fputs(line.c_str(), stderr);
    fflush(stderr);
    // Not exit(): its routines would take apart Qt's objects of a start
    // that stopped half-way.
    _exit(1);
}

} // namespace

qt_display_target qt_display_target_of(const std::vector<std::string>& args,
                                       const std::function<const char*(const char*)>& getenv)
{
    std::string platform = "xcb";
    const char* session = getenv("XDG_SESSION_TYPE");
    if (getenv("WAYLAND_DISPLAY") || (session && std::string(session) == "wayland"))
        platform = "wayland;xcb";
    if (const char* env = getenv("QT_QPA_PLATFORM"); env && *env)
        platform = env;
    const char* display = nullptr;
    for (size_t i = 1; i < args.size(); ++i) {
        // Qt reads "--name" as "-name", and an option without its value as
        // no option.
        std::string arg = args[i].starts_with("--") ? args[i].substr(1) : args[i];
        if (arg == "-platform" && i + 1 < args.size())
            platform = args[++i];
        else if (arg == "-display" && i + 1 < args.size())
            display = args[++i].c_str();
    }
    qt_display_target target;
    target.x11_only = names_x11_only(platform);
    if (target.x11_only) {
        if (!display)
            display = getenv("DISPLAY");
        target.display = display ? display : "";
    }
    return target;
}

std::string qt_display_problem(int argc, char** argv)
{
    qt_display_target target = qt_display_target_of(std::vector<std::string>(argv, argv + argc), ::getenv);
    if (!target.x11_only)
        return "";
    if (target.display.empty())
        return ::getenv("WAYLAND_DISPLAY") ? "no display: DISPLAY is not set"
                                           : "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    xcb_connection_t* c = xcb_connect(target.display.c_str(), nullptr);
    int err = xcb_connection_has_error(c);
    xcb_disconnect(c);
    return err ? "cannot open the display " + target.display : "";
}

qt_start_guard::qt_start_guard()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_said.clear();
    g_previous = qInstallMessageHandler(on_start_message);
}

qt_start_guard::~qt_start_guard()
{
    qInstallMessageHandler(g_previous);
    std::lock_guard<std::mutex> hold(g_lock);
    g_said.clear();
}
