/*
 * Fills the login's client description from two sources: the language and program version from the
 * settings, the system's name and kernel numbers from the platform layer.
 */
#include "client2/ui/web/login_client_info.h"

#include "client2/ui/model/ui_config.h"
#include "client2/ui/text/ui_util.h"
#include "platform/os_version.h"

login_client_info login_client_info_make(const ui_config& cfg)
{
    login_client_info info;
    info.lang = cfg.language;
    info.app_version = ui_str_format("%u.%u.%u.%u", cfg.own_version[0], cfg.own_version[1], cfg.own_version[2],
                                     cfg.own_version[3]);
    info.os_name = os_version_text();
    const os_kernel_info& k = os_kernel_get();
    info.os_version = ui_str_format("%u.%u.%u", k.major, k.minor, k.build);
    return info;
}
