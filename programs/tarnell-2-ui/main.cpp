// tarnell-2-ui: the user interface, as the user's desktop runs it.

#include "client2/ui/link/the_ipc_peer.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/files/ui_log.h"
#include "client2/ui/win32/app/qt_start.h"
#include "client2/ui/win32/app/ui_app.h"
#include "client2/ui/win32/controls/ui_palette.h"
#include "client2/ui/win32/web/main_dialogs_web.h"
#include "client2/ui/win32/web/web_sandbox.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"
#include "platform/named_event.h"
#include "platform/signal_thread.h"
#include "winsupport/escort.h"

#include <QApplication>
#include <QMetaObject>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The crash escort, before main, as in the engine: the crash log that the
// start-up installs later hands it what it cannot write itself.
CUEFd* const escort = CUEFd::Instance(7);

// A stop signal ends the program as the shutdown event does.
void on_stop_signal(int, void* ctx)
{
    auto* app = static_cast<CUiApp*>(ctx);
    QMetaObject::invokeMethod(qApp, [app] { app->request_quit(); }, Qt::QueuedConnection);
}

} // namespace

int main(int argc, char** argv)
{
    (void)escort;
    // The log first: every later step may log.
    log_set_lock(ui_log_lock, ui_log_unlock);
    log_set_prefix(ui_log_prefix);
    log_set_sink(ui_log_sink);
    // Qt takes a runtime folder of its own when XDG_RUNTIME_DIR names none
    // that it can use (after `su`), says so and makes one in /tmp, while
    // the program takes logind's folder for its user: Qt is given the
    // program's folder, and without one the program says why before Qt
    // says anything.
    std::string runtime_why;
    const std::string runtime = ui_runtime_dir(&runtime_why);
    if (runtime.empty()) {
        fprintf(stderr, "tarnell-2-ui: %s\n", runtime_why.c_str());
        return 1;
    }
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Without a display (after ssh or sudo, or with DISPLAY naming no
    // server, also in a Wayland session where Qt falls back to X11) the
    // program says so and fails, where Qt would abort.
    if (std::string why = qt_display_problem(argc, argv); !why.empty()) {
        fprintf(stderr, "tarnell-2-ui: %s\n", why.c_str());
        return 1;
    }
    signal_thread_start();

    // Qt WebEngine (the browser login and notification windows) renders
    // with contexts shared with the window system's: set before it starts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Its sandbox, which does not run as root, is decided before it starts.
    web_sandbox_prepare();
    // In a Wayland session without Qt's Wayland plugin, Qt is told to take
    // X11 at once, as it would after a warning on every start.
    std::vector<char*> qt_argv = qt_arguments(argc, argv);
    int qt_argc = static_cast<int>(qt_argv.size()) - 1;
    auto start_guard = std::make_unique<qt_start_guard>();
    QApplication qt(qt_argc, qt_argv.data());
    start_guard.reset();
    // The main window may be hidden in the notification area while others
    // close; only its own close (or an exit request) ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    ui_palette_init();

    // The process's objects in their order: the link (its notices reach
    // the main window through the application object), the settings, the
    // state, then the `ui`. The language table is process-wide already.
    CUiApp* app_ptr = nullptr;
    the_ipc_peer link([&app_ptr](int kind, intptr_t arg) {
        if (app_ptr)
            app_ptr->post(kind, arg);
    });
    win32_config cfg;
    win32_state sta;
    ui u(cfg, sta, link);

    // Qt has taken out the arguments that are its own (an empty argv, which
    // execve allows, has no program name to skip).
    char** own = qt_argv.data() + (qt_argc > 0 ? 1 : 0);
    CUiApp app(std::vector<std::string>(own, qt_argv.data() + qt_argc), cfg, sta, link, u);
    app.dialogs = std::make_unique<main_dialogs_web>(u, *app.browser_logins);
    app_ptr = &app;
    signal_thread_set_handler(on_stop_signal, &app);

    if (app.InitInstance() && !app.quit_requested())
        qt.exec();
    int rc = app.ExitInstance();
    signal_thread_set_handler(nullptr, nullptr);
    app_ptr = nullptr;
    return rc;
}
