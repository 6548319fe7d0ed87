#include "client2/engine/win32/win32_main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "client2/engine/win32/adapter_ops.h"
#include "client2/engine/win32/cli_entry.h"
#include "client2/engine/win32/config_dir.h"
#include "client2/engine/win32/engine_args.h"
#include "client2/engine/win32/engine_iface.h"
#include "client2/engine/win32/engine_log.h"
#include "client2/engine/win32/service_run.h"
#include "client2/engine/win32/win32_app.h"
#include "common/log.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/signal_thread.h"

namespace {

std::string setup_log_path()
{
    std::string folder = root_path("/var/log/tarnell-2");
    os_mkdirs(folder, 0755);
    return folder + "/" + setup_log_name();
}

void setup_log_on(engine_iface& engine)
{
    engine.debug_log() = true;
    engine.debug_log_file() = setup_log_path();
    log_sink_engine_configure(true, engine.debug_log_file(), engine.log_rotate());
    log_set_prefix(log_prefix_engine);
    log_set_sink(log_sink_engine);
}

bool is(const char* arg, const char* option) { return strcmp(arg, option) == 0; }

std::optional<std::string> optional_arg(int argc, char** argv, int i)
{
    if (i < argc)
        return std::string(argv[i]);
    return std::nullopt;
}

int result(bool ok) { return ok ? 0 : 11; }

// The adapter's description by its connection name; 12 when there is none.
int find_adapter(adapter_ops& adapters, const char* connection, std::string& description)
{
    if (adapters.netdev_find(connection, description))
        return 0;
    log_printf("tap: unknown device\n");
    return 12;
}

int update_driver(adapter_ops& adapters, const char* program)
{
    const char* slash = strrchr(program, '/');
    if (!slash) {
        log_assert_failed("pos != -1", __FILE__, __LINE__);
        return 1;
    }
    std::string folder(program, size_t(slash - program));
    log_printf("%s\n", folder.c_str());
    log_printf("tap: win32_update_tapdev(%s) .. \n", folder.c_str());
    bool reboot = false;
    bool ok = adapters.update_tapdev(folder, reboot);
    log_printf("tap: win32_update_tapdev(), rc %d, reboot %d\n", ok ? 1 : 0, reboot ? 1 : 0);
    return result(ok);
}

// The maintenance option in argv[1], if any, with the argument count its
// row asks for. -1 when none matches.
int maintenance(int argc, char** argv, engine_iface& engine, adapter_ops& adapters)
{
    enum class op { add_at_install, add, upd, del, add_bridge, del_bridge, rebind, unbind, config, move_last };
    const struct {
        const char* name;
        int min_argc, max_argc;
        op what;
    } rows[] = {
        {"--add-tap-at-install", 3, 3, op::add_at_install},
        {"--add-tap", 3, 3, op::add},
        {"--upd-tap", 2, 2, op::upd},
        {"--del-tap", 2, INT32_MAX, op::del},
        {"--add-bridge", 4, 4, op::add_bridge},
        {"--del-bridge", 2, INT32_MAX, op::del_bridge},
        {"--rebind", 4, 4, op::rebind},
        {"--unbind", 4, 4, op::unbind},
        {"--config", 3, INT32_MAX, op::config},
        {"--move-last", 2, INT32_MAX, op::move_last},
    };
    if (argc < 2)
        return -1;
    for (auto& row : rows) {
        if (argc < row.min_argc || argc > row.max_argc || !is(argv[1], row.name))
            continue;
        setup_log_on(engine);
        if (!adapters.available()) {
            log_printf("tap: the adapter layer is not built\n");
            return 11;
        }
        std::string description;
        switch (row.what) {
        case op::add_at_install:
            log_printf("tap: add prepare... %d\n", adapters.clean_tapdev_connections());
            return result(adapters.add_tapdev(argv[2]));
        case op::add:
            return result(adapters.add_tapdev(argv[2]));
        case op::upd:
            return update_driver(adapters, argv[0]);
        case op::del:
            return result(adapters.del_tapdev(optional_arg(argc, argv, 2)));
        case op::add_bridge: {
            std::string bridge;
            bool ok = adapters.add_bridge(argv[2], argv[3], bridge);
            log_printf("add_bridge(%s, %s) -> %d, %s\n", argv[2], argv[3], ok ? 1 : 0, bridge.c_str());
            return result(ok);
        }
        case op::del_bridge:
            return result(adapters.del_bridge(argc > 2 ? argv[2] : "", adapter_bridge_name()));
        case op::rebind:
        case op::unbind:
            if (int rc = find_adapter(adapters, argv[2], description))
                return rc;
            return result(adapters.rebind(description, argv[3], row.what == op::rebind));
        case op::config:
            if (int rc = find_adapter(adapters, argv[2], description))
                return rc;
            return result(adapters.set_gw_tapdev(description, optional_arg(argc, argv, 3)));
        case op::move_last:
            if (argc > 2) {
                if (int rc = find_adapter(adapters, argv[2], description))
                    return rc;
                return result(adapters.resort_tapdev(description));
            }
            return result(adapters.resort_tapdev(std::nullopt));
        }
    }
    return -1;
}

} // namespace

const char* setup_log_name() { return "TarnellSetup.log"; }

int wmain(int argc, char** argv, engine_iface& engine, adapter_ops& adapters)
{
    if (argc >= 2 && is(argv[1], "-cli")) {
        fputs("Please use --cli instead.\n", stdout);
        return 10;
    }
    if (argc >= 2 && is(argv[1], "--cli"))
        return cli_main(argc - 2, argv + 2);
    // Before the setup log, the configuration folder and its record: a
    // command line the program does not take leaves nothing behind.
    if (auto refusal = engine_args_check(argc, argv)) {
        fprintf(stderr, "tarnell-2: %s\n%s", refusal->why.c_str(), engine_args_usage());
        return refusal->code;
    }
    if (argc == 2 && is(argv[1], "-s")) {
        // The service manager's start: log what the configuration check
        // does before anything else.
        setup_log_on(engine);
        config_path_check();
    }
    return win32_main(argc, argv, engine, adapters);
}

int win32_main(int argc, char** argv, engine_iface& engine, adapter_ops& adapters)
{
    win32_app app(engine, adapters);

    int rc = maintenance(argc, argv, engine, adapters);
    if (rc >= 0)
        return rc;

    std::string folder;
    if (argc >= 3 && is(argv[1], "-c")) {
        // The folder given, for this run only unless -s --get-config
        // records it; made when it is missing, as the user interface makes
        // its own. A run that could save nothing stops here, before it logs
        // into a file in that place. From then on the folder is the one
        // the name leads to, by its absolute name: a link the user gave is
        // followed to the folder that the start makes private, and a
        // relative name, once recorded, would lead a start from another
        // working folder elsewhere. A link to another user's folder is
        // refused: nothing is made through a link, and the folder the link
        // named when it was checked is the one used.
        folder = argv[2];
        std::string why;
        std::vector<os_made_folder> made;
        std::string real;
        if (!os_private_folder_usable(folder, made, why) || !config_dir_link_ok(folder, real, why) ||
            (real.empty() && !os_real_path(folder, real))) {
            if (why.empty())
                why = strerror(errno);
            fprintf(stderr, "tarnell-2: cannot use the configuration folder %s: %s\n", folder.c_str(), why.c_str());
            return 111;
        }
        folder = real;
        argc -= 2;
        argv += 2;
    } else {
        setup_log_on(engine);
        if (!config_dir_resolve(folder))
            return 111;
    }

    if (argc == 3 && is(argv[1], "-s") && is(argv[2], "--get-config")) {
        setup_log_on(engine);
        log_printf("setting registry: EngineConfigDir [%s]\n", folder.c_str());
        int code = config_dir_store(folder) ? 0 : 11;
        log_printf("cfg: set_reg_value res: [%d]\n", code);
        return code;
    }

    engine.config_dir() = folder;
    engine.chat_path() = folder + "/Chat Logs";
    engine.debug_log_file() = folder + "/t2-engine.log";

    // The log's hooks are plain pointers that every thread reads: they are
    // set before the signal thread exists, which may log from then on.
    log_set_lock(log_lock_engine, log_unlock_engine);
    log_set_prefix(log_prefix_engine);
    log_set_sink(log_sink_engine);
    log_sink_engine_configure(engine.debug_log(), engine.debug_log_file(), engine.log_rotate());
    signal_thread_start();
    signal_thread_set_handler(win32_app::on_stop_signal, &app);
    log_printf("win32_main: EngineConfigDir [%s]\n", folder.c_str());
    config_dir_secure(folder);

    rc = service_run(argc, argv, app, app);
    // The handler's object goes with this frame.
    signal_thread_set_handler(nullptr, nullptr);
    return rc;
}
