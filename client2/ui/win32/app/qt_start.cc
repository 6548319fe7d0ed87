#include "client2/ui/win32/app/qt_start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QString>
#include <QtGlobal>
#include <xcb/xcb.h>

#include "platform/program_path.h"

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The platforms of a text such as "xcb", "xcb:nograb" or "wayland;xcb", in
// the order Qt tries them: the names of its non-empty entries (Qt lowers
// the name, not its options).
std::vector<std::string> platform_names(const std::string& spec)
{
    std::vector<std::string> names;
    size_t at = 0;
    while (at <= spec.size()) {
        size_t end = spec.find(';', at);
        if (end == std::string::npos)
            end = spec.size();
        std::string entry = spec.substr(at, end - at);
        if (!entry.empty())
            names.push_back(lower(entry.substr(0, entry.find(':'))));
        at = end + 1;
    }
    return names;
}

// The values of Qt's own arguments that choose the platform, each the last
// one given; nullptr for one not given.
struct qt_platform_args {
    const char* platform = nullptr;
    const char* display = nullptr;
    const char* plugin_path = nullptr;
};

qt_platform_args platform_args_of(const std::vector<std::string>& args)
{
    qt_platform_args found;
    for (size_t i = 1; i < args.size(); ++i) {
        // Qt reads "--name" as "-name", and an option without its value as
        // no option.
        std::string arg = args[i].starts_with("--") ? args[i].substr(1) : args[i];
        const char** value = arg == "-platform"             ? &found.platform
                             : arg == "-display"            ? &found.display
                             : arg == "-platformpluginpath" ? &found.plugin_path
                                                            : nullptr;
        if (value && i + 1 < args.size())
            *value = args[++i].c_str();
    }
    return found;
}

// What Qt's platform plugins declare themselves as.
constexpr const char* platform_plugin_iid = "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3";

bool folder_has_platform_plugin(const QString& folder, const QString& key)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        const QJsonObject meta = QPluginLoader(dir.filePath(name)).metaData();
        if (meta.value("IID").toString() != QLatin1String(platform_plugin_iid))
            continue;
        for (const QJsonValue& k : meta.value("MetaData").toObject().value("Keys").toArray())
            if (k.toString().compare(key, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

// Why the X display cannot be had; "" when it opens.
std::string x_display_problem(const std::string& display, bool wayland_named)
{
    if (display.empty())
        return wayland_named ? "no display: DISPLAY is not set"
                             : "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    int err = xcb_connection_has_error(c);
    xcb_disconnect(c);
    return err ? "cannot open the display " + display : "";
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
    const char* env = getenv("QT_QPA_PLATFORM");
    const bool env_names = env && *env;
    if (env_names)
        platform = env;
    const qt_platform_args given = platform_args_of(args);
    if (given.platform)
        platform = given.platform;
    const std::vector<std::string> names = platform_names(platform);
    qt_display_target target;
    target.by_default = !given.platform && !env_names;
    target.x11_only = names == std::vector<std::string>{"xcb"};
    target.wayland_first = names == std::vector<std::string>{"wayland", "xcb"};
    if (target.x11_only || target.wayland_first) {
        const char* display = given.display;
        if (!display)
            display = getenv("DISPLAY");
        target.display = display ? display : "";
    }
    return target;
}

bool qt_has_platform_plugin(const std::vector<std::string>& args,
                            const std::function<const char*(const char*)>& getenv, const char* key)
{
    std::vector<QString> folders;
    const char* direct = platform_args_of(args).plugin_path;
    if (!direct)
        direct = getenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    // Qt looks in that folder, and takes it as a folder of plugin folders.
    if (direct && *direct) {
        folders.push_back(QString::fromLocal8Bit(direct));
        folders.push_back(QString::fromLocal8Bit(direct) + "/platforms");
    }
    if (const char* paths = getenv("QT_PLUGIN_PATH"))
        for (const QString& path : QString::fromLocal8Bit(paths).split(QDir::listSeparator(), Qt::SkipEmptyParts))
            folders.push_back(path + "/platforms");
    folders.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
    const std::string program = os_program_path();
    folders.push_back(QString::fromStdString(program.substr(0, program.rfind('/') + 1)) + "platforms");
    for (const QString& folder : folders)
        if (folder_has_platform_plugin(folder, QString::fromLatin1(key)))
            return true;
    return false;
}

bool qt_x11_instead_of_wayland(const std::vector<std::string>& args,
                               const std::function<const char*(const char*)>& getenv)
{
    const qt_display_target target = qt_display_target_of(args, getenv);
    return target.wayland_first && target.by_default && !qt_has_platform_plugin(args, getenv, "wayland");
}

std::vector<char*> qt_arguments(int argc, char** argv)
{
    static char platform_option[] = "-platform";
    static char x11[] = "xcb";
    std::vector<char*> out(argv, argv + argc);
    if (argc > 0 && qt_x11_instead_of_wayland(std::vector<std::string>(argv, argv + argc), ::getenv))
        out.insert(out.begin() + 1, {platform_option, x11});
    out.push_back(nullptr);
    return out;
}

bool qt_wayland_answers(const std::function<const char*(const char*)>& getenv)
{
    // The Wayland library takes such a socket without a check of its own.
    if (getenv("WAYLAND_SOCKET"))
        return true;
    const char* named = getenv("WAYLAND_DISPLAY");
    std::string path = named ? named : "wayland-0";
    if (!path.starts_with("/")) {
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        if (!runtime || *runtime != '/')
            return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    memcpy(addr.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return answers;
}

std::string qt_display_problem(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    qt_display_target target = qt_display_target_of(args, ::getenv);
    if (!target.x11_only && !target.wayland_first)
        return "";
    // Qt goes on to X11 when Wayland does not start: only then is the X
    // display needed.
    bool has_wayland = false;
    if (target.wayland_first) {
        has_wayland = qt_has_platform_plugin(args, ::getenv, "wayland");
        if (has_wayland && qt_wayland_answers(::getenv))
            return "";
    }
    const char* wayland = ::getenv("WAYLAND_DISPLAY");
    std::string problem = x_display_problem(target.display, target.wayland_first || wayland);
    if (problem.empty() || target.x11_only)
        return problem;
    if (!has_wayland)
        return problem + " (and Qt has no Wayland support here)";
    std::string name = !wayland ? "wayland-0" : *wayland ? wayland : "\"\"";
    return problem + ", and the Wayland display " + name + " does not answer";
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
