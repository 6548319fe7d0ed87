/*
 * Loads a key file; a failed load passes only when neither the file nor its ".bak" exists.
 */
#include "client2/ui/files/ui_file_load.h"

bool ui_key_file_load(const std::string& path, cfg_table& table)
{
    if (cfg_file_load(path, table))
        return true;
    return os_path_kind(path) == path_kind::missing && os_path_kind(path + ".bak") == path_kind::missing;
}
