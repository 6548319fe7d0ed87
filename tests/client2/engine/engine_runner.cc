// Plays the engine's host for the tests until the engine program exists:
// loads the settings and the state from the folder given as the argument,
// starts the engine with the control socket, turns the loop in 500 ms turns
// until SIGTERM or SIGINT, and shuts the engine down. Exits 2 when the
// start fails.

#include "client2/engine/engine.h"
#include "client2/engine/win32/crash_history.h"
#include "client2/engine/win32/ipc_win32.h"
#include "client2/engine/win32/os_short_name.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "platform/crash_log.h"

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void on_stop_signal(int) { stop_requested = 1; }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: engine_runner <configuration folder>\n");
        return 1;
    }
    std::signal(SIGTERM, on_stop_signal);
    std::signal(SIGINT, on_stop_signal);

    evl& loop = evl_default();
    win32_config cfg;
    cfg.config_dir = argv[1];
    win32_state st(cfg);
    if (!cfg.load() || !st.load())
        return 2;

    engine eng(loop, cfg, st);
    ipc_win32 server(eng, [&cfg] { return ipc_win32_settings(cfg); }, loop);
    eng.server = &server;
    eng.version_tag = engine_version_tag(cfg);
    eng.install_crash_handler = [](const std::string& folder, const std::string& version) {
        crash_log_install(folder, version, write_log_history);
    };
    if (!eng.start())
        return 2;
    while (eng.running && !stop_requested)
        loop.run_once(500);
    eng.shutdown();
    return 0;
}
