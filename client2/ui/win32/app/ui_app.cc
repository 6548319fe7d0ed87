#include "client2/ui/win32/app/ui_app.h"

#include "client2/shared/save_leftovers.h"
#include "client2/ui/files/ui_log.h"
#include "client2/ui/model/ui_model_events.h"
#include "client2/ui/web/browser_login_handoff.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/requests/msgbox_layout.h"
#include "client2/ui/win32/diagnosis/dialog_diagnostic.h"
#include "client2/ui/win32/main_window/dialog_main.h"
#include "client2/ui/win32/main_window/dialog_starting.h"
#include "client2/ui/win32/diagnosis/dt_config.h"
#include "client2/ui/win32/diagnosis/dt_driver_files.h"
#include "client2/ui/win32/diagnosis/dt_service.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/main_window/idle_source.h"
#include "client2/ui/win32/app/main_dialogs_widgets.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "client2/ui/win32/shell/ui_shell.h"
#include "client2/ui/win32/tray/desktop_notify.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"
#include "platform/crash_log.h"
#include "platform/file.h"
#include "platform/local_socket.h"
#include "platform/program_path.h"
#include "platform/special_folder.h"

#include <QApplication>
#include <QEventLoop>
#include <QPalette>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

CUiApp* the_app = nullptr;

std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void show_text(uint32_t id, uint32_t style)
{
    show_message_box(lng_text(1, id, 0), style);
}

} // namespace

CUiApp* ui_app() { return the_app; }

// ---- application -----------------------------------------------------------

CUiApp::CUiApp(std::vector<std::string> args, win32_config& cfg, win32_state& sta, the_ipc_peer& link, ui& u)
    : cfg(cfg), sta(sta), link(link), u(u), dialogs(std::make_unique<main_dialogs_widgets>(u)), args_(std::move(args))
{
    the_app = this;
    // The login page opens in the user's browser from the worker thread;
    // the launcher is set before the worker starts and only read there.
    browser_logins = std::make_unique<browser_login_worker>(
        u.loop(), [this](int kind, intptr_t arg) { post(kind, arg); },
        [](const std::string& url) { return ui_shell_open(url); });
}

CUiApp::~CUiApp()
{
    post_target_ = nullptr;
    if (the_app == this)
        the_app = nullptr;
}

void CUiApp::post(int kind, intptr_t arg)
{
    if (CDialogMain* d = post_target_.load())
        QCoreApplication::postEvent(d, new ui_post_event(kind, arg));
}

void CUiApp::request_quit()
{
    if (quit_)
        return;
    log_printf("sys: exit requested\n");
    quit_ = true;
    link_wait = false;
    // Modal windows (a message box, the self-diagnosis) end too.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        if (QApplication::activeModalWidget() == modal)
            break;
    }
    if (main_dialog)
        main_dialog->hide();
    QCoreApplication::exit(0);
}

void CUiApp::load_language_file()
{
    const std::string path = program_folder + "/tarnell.lng";
    if (lng_load(path) || cfg.quiet)
        return;
    if (lng_parse_line_number) {
        char text[512];
        snprintf(text, sizeof text, lng_format_text(IDS_E_LANG_INVALID).c_str(), int(lng_parse_line_number));
        show_message_box(text, MB_ICONASTERISK);
    } else {
        show_text(IDS_E_LANG_NOTFOUND, MB_ICONASTERISK);
    }
}

bool CUiApp::check_running_state()
{
    std::string why;
    const std::string dir = ui_named_dir(&why);
    if (dir.empty()) {
        // Nothing of the single-instance rule can work: say why rather than
        // end as if another copy ran.
        log_printf("sys: %s\n", why.c_str());
        fprintf(stderr, "tarnell-2-ui: %s\n", why.c_str());
        exit_code_ = 1;
        return false;
    }
    names.lock = ui_named_path(dir, QString::fromStdU16String(cfg.app_lock).toStdString() + ".lock");
    names.refresh = ui_named_path(dir, QString::fromStdU16String(cfg.app_refresh).toStdString());
    names.shutdown = ui_named_path(dir, "Tarnell2.Shutdown");
    names.upgraded = ui_named_path(dir, "Tarnell2.Upgraded");
    names.notification = ui_named_path(dir, desktop_notify_left_file);
    if (names.lock.empty()) {
        log_printf("sys: CheckRunningState() failed\n");
        return false;
    }
    switch (lock.acquire(names.lock)) {
    case instance_lock::result::taken:
        log_printf("sys: another app is running = %d\n", 0);
        return true;
    case instance_lock::result::held_elsewhere:
        log_printf("sys: another app is running = %d\n", 1);
        if (!cfg.auto_start && !names.refresh.empty())
            named_event::signal(names.refresh);
        return false;
    case instance_lock::result::failed:
        break;
    }
    log_printf("sys: CheckRunningState() failed\n");
    return false;
}

bool CUiApp::InitInstance()
{
    program_folder = folder_of(os_program_path());
    parse_command_line(args_, cfg, opts);
    load_language_file();

    if (opts.monitor_mode) {
        // The copy only waits and starts the installed program again with
        // its folder: it uses no settings folder of its own, so it makes
        // none (the default one when the program runs with "-c" elsewhere).
        monitor_upgrade(*this);
        return false;
    }

    if (!opts.settings_folder.empty()) {
        cfg.folder = opts.settings_folder;
    } else {
        std::string base;
        if (!shell_special_folder(special_folder::local_app_data, base) || base.empty()) {
            if (!cfg.quiet)
                show_text(IDS_E_CONFIG, MB_ICONHAND);
            exit_code_ = 1;
            return false;
        }
        cfg.folder = base + "/Brantor Tarnell";
    }
    std::string why;
    if (!os_private_folder_usable(cfg.folder, made_folders_, why)) {
        log_printf("sys: cannot use the settings folder [%s]: %s\n", cfg.folder.c_str(), why.c_str());
        fprintf(stderr, "tarnell-2-ui: cannot use the settings folder %s: %s\n", cfg.folder.c_str(), why.c_str());
        if (!cfg.quiet) {
            char text[2048];
            snprintf(text, sizeof text, lng_format_text(IDS_E_SETTINGS_FOLDER).c_str(), cfg.folder.c_str(),
                     why.c_str());
            show_message_box(text, MB_ICONHAND);
        }
        exit_code_ = 1;
        return false;
    }
    sta.folder = cfg.folder;

    if (!cfg.load() || !sta.load()) {
        if (!cfg.quiet)
            show_text(IDS_E_CONFIG, MB_ICONHAND);
        exit_code_ = 1;
        return false;
    }
    // Logged once the settings have opened the log file in the folder.
    if (!made_folders_.empty())
        log_printf("sys: settings folder [%s] made\n", cfg.folder.c_str());
    if (!cfg.auto_start && sta.window_mode != 0)
        sta.window_mode = 1;

    if (!check_running_state())
        return false;
    // Only the copy that holds the lock: another one's save may be under
    // way. What a save stopped by a kill left may hold texts that the
    // files no longer do, a chat message read since among them.
    remove_save_leftovers(
        cfg.folder, [](const std::string& saved) { return ui_config::saves(saved) || ui_state::saves(saved); },
        "sys");
    // The notification that the last run left as the engine stopped is
    // no longer news.
    desktop_notify::withdraw_left(names.notification);

    cfg.language = lng_text(1, IDS_LANGUAGE, 0);

    if (cfg.show_splash && !cfg.no_splash)
        show_starting_window(IDS_STARTING);

    main_dialog = std::make_unique<CDialogMain>(*this, u, *dialogs);
    main_dialog->OnInitDialog();
    main_dialog->set_idle_source(x11_idle_source_create());
    post_target_ = main_dialog.get();
    u.loop_stop = false;

    crash_log_install(cfg.folder, ui_version_text(cfg), ui_write_log_history);
    ui_init(u);
    ui_add_cb(u, main_dialog.get());

    link_wait = true;
    worker = std::make_unique<event_loop_thread>(u, link, cfg, names.refresh, names.shutdown,
                                                 [this](int kind, intptr_t arg) { post(kind, arg); },
                                                 worker_delay_ms);
    worker->browser_logins = browser_logins.get();
    worker->start();
    log_printf("sys: event loop started\n");

    {
        QEventLoop wait;
        QTimer tick;
        tick.start(100);
        while (link_wait && !quit_)
            wait.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (link.state != IPCS_ready || quit_)
        return false;

    if (!main_dialog->tray().icon())
        main_dialog->tray().set_icon(tray_icon_create(main_dialog.get()));
    main_dialog->tray().add();
    main_dialog->SetTimer(TIMER_save, 2000);
    main_dialog->SetTimer(TIMER_blink, 650);
    main_dialog->SetTimer(TIMER_auto_away, 1000);
    main_dialog->UpdateMenus();
    close_starting_window();
    main_dialog->ShowAtStart();
    log_printf("sys: started, window mode %d\n", int(sta.window_mode));
    started = true;
    return true;
}

void CUiApp::on_ipc_init(int result)
{
    log_printf("ipc: app::on_ipc_init - result: %d\n", result);
    link_wait = false;
    if (result == 0)
        return;
    // A user that the engine does not admit cannot use Tarnell here: the
    // run leaves nothing in its home, and says why on the terminal too,
    // where a quiet start shows no box.
    char refused_text[512] = "";
    if (result == 2) {
        refused_ = true;
        exit_code_ = exit_refused;
        snprintf(refused_text, sizeof refused_text, lng_format_text(IDS_E_RPC_AUTH).c_str(),
                 local_user_name(geteuid()).c_str());
        fprintf(stderr, "tarnell-2-ui: %s\n", refused_text);
    }
    close_starting_window();
    if (cfg.quiet)
        return;
    if (result == 2) {
        show_message_box(refused_text, MB_ICONHAND);
    } else if (result == 3) {
        show_text(IDS_E_RPC_VERSION, MB_ICONHAND);
    } else {
        CDialogDiagnostic dlg(u, nullptr, false);
        dlg.AddTest(std::make_unique<DTService>(&dlg));
        dlg.AddTest(std::make_unique<DTConfig>(&dlg, program_folder));
        dlg.AddTest(std::make_unique<DTDriverFiles>(&dlg));
        dlg.mode = DIAG_startup;
        log_printf("sys: self-diagnosis opened (engine unreachable)\n");
        if (!quit_)
            dlg.DoModal();
    }
}

bool CUiApp::renew_link()
{
    if (quit_ || !worker || !worker->started())
        return false;
    link.reopen();
    ui_model_resync_begin(u);
    worker->reconnect();
    return true;
}

void CUiApp::on_no_engine()
{
    log_printf("sys: no engine yet, still trying\n");
    if (!link_wait || quit_ || cfg.quiet)
        return;
    if (CDialogStarting* d = starting_window())
        d->SetText(IDS_NO_ENGINE);
    else
        show_starting_window(IDS_NO_ENGINE);
}

int CUiApp::ExitInstance()
{
    if (main_dialog)
        ui_del_cb(u, main_dialog.get());
    u.loop_stop = true;
    if (worker && worker->started()) {
        // The worker clears the running flag as its last step but one;
        // a worker that never started the loop clears it too.
        worker->join();
        worker.reset();
    }
    // The chat lines the engine handed over and nobody has shown yet are
    // kept for the next start.
    link.keep_rest(u);
    u.loop_running = false;
    post_target_ = nullptr;
    // Only the copy that took the lock saves: a second copy must not write
    // back what it loaded over the running copy's files. The lock goes
    // after the saves: a copy that starts meanwhile would take it and
    // remove a save under way as a leftover.
    bool saved = false;
    if (lock.held()) {
        if (!refused_) {
            cfg.save(true);
            sta.save(true);
            saved = true;
        }
        lock.release();
    }
    if (!refused_ && !saved) {
        // A start that ended before it could save anything (a settings
        // folder it cannot use, a file deeper down on the way to it, no
        // runtime folder, another copy running) keeps no folder that it
        // made on the way and left empty; one that holds its log stays.
        os_rmdir_made(made_folders_);
    }
    if (refused_) {
        // What this run made holds its log only, unless another program
        // wrote beside it meanwhile: the log goes if this run created it,
        // then each folder this run made, deepest first, while it is empty.
        log_printf("sys: the engine does not admit this user; removing what this run made\n");
        ui_log_remove_own_file();
        os_rmdir_made(made_folders_);
    }
    close_starting_window();
    return exit_code_;
}
