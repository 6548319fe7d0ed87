#pragma once

// The main window in the test's process, linked to a running engine's
// socket as the program links it: the program's own link and worker
// thread, the window posted the link's events, settings and state in a
// temporary folder, recording dialogs. The test adjusts `cfg` and `sta`
// (and may write files into `dir`) before `open`, which makes the window,
// registers it as a listener and starts the worker in the start-up wait;
// `ready` waits for the link and ends that wait. `close` (and the
// destructor, also after a failed assertion) unregisters the window, stops
// the worker and closes the window; a test whose own objects the worker or
// the window uses closes before they go. Two windows in one process each
// want a loop of their own (`own_loop`): one worker thread turns one loop.
// Header only; link ui_win32.

#include "client2/ui/link/event_loop_thread.h"
#include "client2/ui/link/the_ipc_peer.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/win32/main_window/dialog_main.h"
#include "client2/ui/win32/app/ui_app.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "events/evl.h"
#include "support/recording_main_dialogs.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

struct linked_main_window {
    explicit linked_main_window(const std::string& socket, bool own_loop = false)
        : loop(own_loop ? own_loop_ : evl_default())
    {
        cfg.folder = sta.folder = dir.path();
        cfg.ipc_pipe = std::u16string(socket.begin(), socket.end());
    }
    linked_main_window(const linked_main_window&) = delete;
    linked_main_window& operator=(const linked_main_window&) = delete;

    ~linked_main_window() { close(); }

    // Unregisters the window, stops the worker and closes the window, which
    // goes before its dialogs; again: nothing.
    void close()
    {
        if (worker && worker->started()) {
            ui_del_cb(u, main.get());
            u.loop_stop = true;
            worker->join();
        }
        target = nullptr;
        main.reset();
    }

    // `before_init` runs on the made window before its OnInitDialog (a tray
    // check to replace, an icon to hand it), `before_start` on the worker
    // before it starts.
    CDialogMain& open(const std::function<void(CDialogMain&)>& before_init = {},
                      const std::function<void(event_loop_thread&)>& before_start = {})
    {
        main = std::make_unique<CDialogMain>(app, u, *dialogs);
        if (before_init)
            before_init(*main);
        main->OnInitDialog();
        target = main.get();
        ui_add_cb(u, main.get());
        app.link_wait = true;
        worker = std::make_unique<event_loop_thread>(u, link, cfg, "", "", post, 0);
        if (before_start)
            before_start(*worker);
        worker->start();
        return *main;
    }

    // Waits until the link is ready, then ends the start-up wait as the
    // program does; false when the link did not become ready in time.
    bool ready(int ms = 20000)
    {
        if (!QTest::qWaitFor([&] { return link.state == IPCS_ready; }, ms))
            return false;
        app.started = true;
        return true;
    }

    temp_dir dir;
    win32_config cfg;
    win32_state sta;
    std::atomic<CDialogMain*> target{nullptr};
    the_ipc_peer::post_fn post = [this](int kind, intptr_t arg) {
        if (CDialogMain* d = target.load())
            QCoreApplication::postEvent(d, new ui_post_event(kind, arg));
    };

private:
    evl own_loop_;

public:
    // The loop the link and the worker turn: the process's, or own_loop_.
    evl& loop;
    the_ipc_peer link{post, loop};
    ui u{cfg, sta, link, loop};
    CUiApp app{{}, cfg, sta, link, u};
    recording_main_dialogs recorded;
    // The window's dialogs: the recording ones unless the test hands its
    // own before `open`.
    main_dialogs* dialogs = &recorded;
    std::unique_ptr<CDialogMain> main;
    std::unique_ptr<event_loop_thread> worker;
};
