#pragma once

// The engine program's engine: the engine core over the host's settings and
// state objects (win32_config, win32_state), with the control socket's
// server, the version tag and the crash log with the log history. The
// process entry drives it through engine_iface on the main thread, which
// turns the loop. One per process, built before the entry looks at its
// options.
//
// engine_host.cc also defines the host services that the engine's start
// asks for (client2/engine/host_services.h, azure_check.h): the
// network-change monitor, the logon poller and the cloud-host probe thread.

#include "client2/engine/engine.h"
#include "client2/engine/win32/engine_objects.h"
#include "client2/engine/win32/ipc_win32.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"

// Built before engine_objects and the engine, which refer to them.
struct engine_host_objects {
    win32_config config;
    win32_state state{config};
};

class engine_host : private engine_host_objects, public engine_objects {
public:
    explicit engine_host(evl& loop = evl_default());
    ~engine_host() override;
    engine_host(const engine_host&) = delete;
    engine_host& operator=(const engine_host&) = delete;

    bool start() override;
    void shutdown() override;
    bool running() override { return engine_.running; }

    void power_suspend() override { engine_.power_suspend(); }
    void power_resume() override { engine_.power_resume(); }

private:
    engine engine_;
    ipc_win32 server_;
};
