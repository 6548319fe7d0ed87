/*
 * Maps a folder id to its XDG base directory; another value returns false and leaves the path
 * unchanged.
 */
#include "platform/special_folder.h"

#include "platform/paths.h"

bool shell_special_folder(special_folder id, std::string& path)
{
    switch (id) {
    case special_folder::app_data:
        path = xdg_config_home();
        return true;
    case special_folder::local_app_data:
        path = xdg_data_home();
        return true;
    }
    return false;
}
