#pragma once

// The main window fed through the engine's socket, on Qt's offscreen
// platform, for the benchmarks that time what the program does with what
// the engine writes: the program's own link and worker thread on a Unix
// socket whose other end is a stand-in engine, and the log through the
// program's hooks to its file in the benchmark's folder. The engine's end
// of the connection is kept once the handshake went through.

#include "client2/ui/files/ui_log.h"
#include "client2/ui/link/event_loop_thread.h"
#include "client2/ui/link/the_ipc_peer.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "client2/ui/win32/app/ui_app.h"
#include "client2/ui/win32/main_window/dialog_main.h"
#include "common/log.h"
#include "support/fake_engine.h"
#include "support/recording_main_dialogs.h"
#include "support/temp_dir.h"

#include "bench_app.h"

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <memory>

struct socket_main_window {
    temp_dir dir;
    fake_engine engine{dir.path() + "/Tarnell2.Rpc"};
    std::atomic<fake_engine::link*> wire{nullptr};
    win32_config cfg;
    win32_state sta;
    std::atomic<CDialogMain*> target{nullptr};
    the_ipc_peer::post_fn post = [this](int kind, intptr_t arg) {
        if (CDialogMain* d = target.load())
            QCoreApplication::postEvent(d, new ui_post_event(kind, arg));
    };
    the_ipc_peer link{post};
    ui u{cfg, sta, link};
    CUiApp app{{}, cfg, sta, link, u};
    recording_main_dialogs dialogs;
    std::unique_ptr<CDialogMain> main;
    std::unique_ptr<event_loop_thread> worker;

    log_sink_hook old_sink = log_get_sink();
    log_prefix_hook old_prefix = log_get_prefix();

    socket_main_window()
    {
        ensure_app();
        log_set_lock(ui_log_lock, ui_log_unlock);
        log_set_prefix(ui_log_prefix);
        log_set_sink(ui_log_sink);
        ui_log_configure(true, dir.path() + "/t2-ui.log", 524288);
        cfg.folder = sta.folder = dir.path();
        cfg.loaded = sta.loaded = true;
        const std::string path = dir.path() + "/Tarnell2.Rpc";
        cfg.ipc_pipe = std::u16string(path.begin(), path.end());
        engine.state.state = STATE_online;
        engine.state.create_acc = false;
    }
    ~socket_main_window()
    {
        if (main)
            ui_del_cb(u, main.get());
        u.loop_stop = true;
        if (worker)
            worker->join();
        target = nullptr;
        ui_log_configure(false, "", 524288);
        log_set_sink(old_sink);
        log_set_prefix(old_prefix);
        log_set_lock(nullptr, nullptr);
    }

    // Starts the engine, whose answer to the sync is followed by
    // `after_sync`, and the window, which `listener` hears along with it;
    // false when the link did not become ready or `ready` did not come
    // true. The window is not shown yet.
    bool start(const std::function<void(fake_engine::link&)>& after_sync, ui_cb* listener,
               const std::function<bool()>& ready)
    {
        engine.on_message = [this, after_sync](const bytes& m, fake_engine::link& l) {
            engine.standard(m, l);
            if (!m.empty() && m[0] == IPC_sync) {
                if (after_sync)
                    after_sync(l);
                wire = &l;
            }
        };
        engine.start();
        main = std::make_unique<CDialogMain>(app, u, dialogs);
        main->OnInitDialog();
        target = main.get();
        ui_add_cb(u, main.get());
        ui_add_cb(u, listener);
        app.link_wait = true;
        worker = std::make_unique<event_loop_thread>(u, link, cfg, "", "", post, 0);
        worker->start();
        if (!wait([&] { return link.state == IPCS_ready && wire.load() && ready(); }))
            return false;
        app.started = true;
        return true;
    }

    // Turns the event loop until `done`; false after `limit_ms`. With
    // `longest_ms`, notes the longest pass of the loop there.
    template <typename F>
    static bool wait(F done, int64_t limit_ms = 20000, double* longest_ms = nullptr)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > limit_ms)
                return false;
            QElapsedTimer pass;
            pass.start();
            QApplication::processEvents();
            if (longest_ms)
                *longest_ms = std::max(*longest_ms, double(pass.nsecsElapsed()) / 1e6);
        }
        return true;
    }
};
