/*
 * Holds the names under which the engine is installed and looks up its configuration folder,
 * either the service's fixed one or the one recorded in the registry.
 */
#include "client2/shared/engine_install.h"

#include "common/log.h"
#include "platform/paths.h"

const char* const service_unit = "tarnell-2.service";
const char* const engine_product_key = "Software\\Brantor Tarnell";
const char* const engine_config_dir_value = "EngineConfigDir";

std::string config_service_folder()
{
    return root_path("/var/lib/tarnell-2/engine");
}

bool read_record(reg_root root, std::string& folder)
{
    uint32_t type = 0;
    std::string data;
    if (!reg_get_value(root, engine_product_key, engine_config_dir_value, type, data))
        return false;
    if (type != REG_sz) {
        log_printf("cfg: EngineConfigDir is not a text, ignored\n");
        return false;
    }
    // Set only on success, so a caller's preset folder survives a false return.
    folder = data;
    return true;
}
