#pragma once

// The main window on its own for the window tests: a `ui` with settings and
// state in a temporary folder and a recording engine link (ui_fixture.h),
// an application object over them, the recording dialogs, a recording idle
// source on a test clock and a tray host that the test switches on and
// off. The window is initialised and registered as a listener, but not
// shown: the test shows it (or calls ShowAtStart) as it needs. Header only;
// link ui_win32.

#include "client2/ui/link/the_ipc_peer.h"
#include "client2/ui/win32/main_window/dialog_main.h"
#include "client2/ui/win32/main_window/idle_source.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/app/ui_app.h"
#include "support/recording_main_dialogs.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

#include <cstdint>
#include <memory>

// Idle time from a test clock: the milliseconds between the last input and
// now, both set by the test; `fail` makes the source give up.
class recording_idle_source final : public idle_source {
public:
    uint64_t now_ms = 0;
    uint64_t last_input_ms = 0;
    bool fail = false;
    int asked = 0;

    bool idle_ms(uint64_t& ms) override
    {
        ++asked;
        if (fail)
            return false;
        ms = now_ms - last_input_ms;
        return true;
    }
    // The user touches a key now.
    void input() { last_input_ms = now_ms; }
};

struct main_window_fixture {
    temp_dir dir;
    ui_fixture f;
    // The application's own link is never started: the window's requests go
    // to the recording link of the `ui`.
    the_ipc_peer idle_link{[](int, intptr_t) {}};
    CUiApp app{{}, f.cfg, f.sta, idle_link, f.u};
    recording_main_dialogs dialogs;
    std::unique_ptr<CDialogMain> main_ptr;
    CDialogMain& main;
    recording_idle_source* idle = nullptr;
    bool tray = true;

    main_window_fixture() : main_ptr(make_main()), main(*main_ptr)
    {
        auto source = std::make_unique<recording_idle_source>();
        idle = source.get();
        main.set_idle_source(std::move(source));
        main.tray().host_available = [this] { return tray; };
        main.OnInitDialog();
        ui_add_cb(f.u, &main);
        app.started = true;
    }
    ~main_window_fixture() { ui_del_cb(f.u, &main); }

    // A normal window at a known place and size, for the tests that read
    // where the window and its popups end up on the screen.
    void place_normal_window()
    {
        f.sta.window_mode = WMODE_normal;
        f.sta.window_left = 200;
        f.sta.window_top = 100;
        f.sta.window_width = 320;
        f.sta.window_height = 480;
    }

    // Everything the recording link has carried, as type bytes.
    std::vector<uint8_t> sent_types() const
    {
        std::vector<uint8_t> out;
        for (const bytes& m : f.link.sent)
            out.push_back(m.empty() ? 0 : uint8_t(m[0]));
        return out;
    }

private:
    std::unique_ptr<CDialogMain> make_main()
    {
        f.cfg.folder = dir.path();
        f.sta.folder = dir.path();
        f.cfg.loaded = true;
        f.sta.loaded = true;
        return std::make_unique<CDialogMain>(app, f.u, dialogs);
    }
};
