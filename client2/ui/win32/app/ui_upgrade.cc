// The upgrade relaunch. When the engine reports that it launches an update
// (update stage 5), the running interface starts a copy of itself, with the
// language file beside it, from a private temporary folder: the installer
// may replace the installed program meanwhile. The copy shows "Updating
// Tarnell...", waits for an outside program to signal "Tarnell2.Upgraded",
// then starts the installed program again with the same settings folder,
// and removes its private folder as it ends.

#include "client2/ui/win32/app/ui_app.h"

#include "client2/ui/win32/main_window/dialog_starting.h"
#include "client2/ui/win32/shell/ui_shell.h"
#include "client2/ui/settings/win32_config.h"
#include "common/log.h"
#include "platform/program_path.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// mkdtemp's template; the copy removes only a folder of this name.
constexpr const char* private_prefix = "tarnell-2-ui-upgrade.";
constexpr const char* copy_name = "tarnell-2-ui";
constexpr const char* lng_name = "tarnell.lng";

std::string temp_base()
{
    const char* t = getenv("TMPDIR");
    return t && *t == '/' ? t : "/tmp";
}

// Copies to a new file; `made` tells whether `to` is this copy's own (also
// when it failed half-way), never a file that was there before.
bool copy_one(const std::string& from, const std::string& to, bool& made)
{
    std::error_code ec;
    made = fs::copy_file(from, to, fs::copy_options::none, ec);
    if (!made) {
        // Neither a name that was taken nor a missing source (or folder)
        // made anything.
        made = ec != std::errc::file_exists && ec != std::errc::no_such_file_or_directory;
        log_printf("sys: CopyFile(%s, %s) failed, %d\n", from.c_str(), to.c_str(), ec.value());
        return false;
    }
    return true;
}

// The copy's end: its program and language file go, then the folder,
// which must then be empty. Never anything outside a private folder.
void remove_private_folder()
{
    const std::string self = os_program_path();
    const fs::path dir = fs::path(self).parent_path();
    if (!dir.filename().string().starts_with(private_prefix) || fs::path(self).filename() != copy_name)
        return;
    unlink(self.c_str());
    unlink((dir / lng_name).c_str());
    if (rmdir(dir.c_str()) != 0)
        log_printf("sys: private folder %s not removed, %d\n", dir.c_str(), errno);
}

} // namespace

void start_upgrade_monitor(CUiApp& app)
{
    if (app.monitor_started)
        return;
    app.monitor_started = true;

    const std::string program = os_program_path();
    std::string dir = temp_base() + "/" + private_prefix + "XXXXXX";
    if (program.empty() || !mkdtemp(dir.data())) {
        log_printf("sys: GetTempPath() failed, %d\n", errno);
        return;
    }
    const std::string copy = dir + "/" + copy_name;
    const std::string lng = dir + "/" + lng_name;
    bool copy_made = false;
    bool lng_made = false;
    // A copy that cannot start takes away only what it made here: the
    // folder stays if anything else is in it.
    auto remove_made = [&] {
        if (copy_made)
            unlink(copy.c_str());
        if (lng_made)
            unlink(lng.c_str());
        rmdir(dir.c_str());
    };
    if (!copy_one(program, copy, copy_made)) {
        remove_made();
        return;
    }
    copy_one(app.program_folder + "/" + lng_name, lng, lng_made);
    log_printf("sys: starting the upgrade monitor %s\n", copy.c_str());
    if (!ui_create_process({copy, "--monitor-upgrade", program, app.cfg.folder}))
        remove_made();
}

void CUiApp::start_upgrade_monitor() { ::start_upgrade_monitor(*this); }

void monitor_upgrade(CUiApp& app, uint32_t wait_ms)
{
    struct cleanup {
        ~cleanup() { remove_private_folder(); }
    } at_end;
    const ui_start_options& o = app.opts;
    if (o.monitor_program.empty())
        return;
    named_event ev;
    const std::string path = ui_named_path(ui_named_dir(), "Tarnell2.Upgraded");
    if (int err = path.empty() ? EPERM : ev.create(path)) {
        log_printf("sys: upgrade event not created, error %d\n", err);
        return;
    }
    show_starting_window(IDS_UPGRADING);
    log_printf("sys: waiting for the upgrade\n");

    QEventLoop wait;
    QSocketNotifier readable(ev.fd(), QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, &wait, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    // Qt's default (coarse) timers may fire up to 5% early to share a
    // wake-up with others; the wait must last its whole time.
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &wait, &QEventLoop::quit);
    deadline.start(int(wait_ms));
    if (!ev.is_set() && !app.quit_requested())
        wait.exec();
    const bool signalled = ev.is_set();
    ev.close();
    close_starting_window();
    if (!signalled || app.quit_requested()) {
        log_printf("sys: no upgrade signal, nothing started\n");
        return;
    }
    std::vector<std::string> argv{o.monitor_program};
    if (!o.monitor_folder.empty()) {
        argv.push_back("-c");
        argv.push_back(o.monitor_folder);
    }
    log_printf("sys: upgrade done, starting %s\n", o.monitor_program.c_str());
    ui_create_process(argv);
}
