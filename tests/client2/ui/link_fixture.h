#pragma once

// The engine link with its own event loop, turned by the test's thread,
// which also plays the GUI thread: notices the link posts are kept and
// handed to do_message when the test says so. The link's socket is the
// absolute path `socket` in a folder of the test's.

#include "client2/ui/link/the_ipc_peer.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "support/temp_dir.h"
#include "trace_listener.h"

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

struct link_fixture {
    temp_dir dir;
    std::string socket = dir.file("engine.sock");
    evl loop;
    std::vector<std::pair<int, intptr_t>> posted;
    the_ipc_peer link{[this](int kind, intptr_t arg) { posted.emplace_back(kind, arg); }, loop};
    win32_config cfg;
    win32_state sta;
    ui u{cfg, sta, link};
    trace_listener l;

    link_fixture()
    {
        loop.init();
        cfg.ipc_pipe = std::u16string(socket.begin(), socket.end());
        ui_add_cb(u, &l);
    }
    ~link_fixture()
    {
        ui_del_cb(u, &l);
        link.detach();
    }

    // Hands every posted notice to the link, as the main window would.
    void deliver()
    {
        auto now = std::move(posted);
        posted.clear();
        for (auto [kind, arg] : now)
            link.do_message(u, kind, arg);
    }

    // Turns the loop and delivers until `done` holds; false after `seconds`.
    bool run_until(const std::function<bool()>& done, int seconds = 5)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            loop.run_once(20);
            deliver();
        }
        return true;
    }
};
