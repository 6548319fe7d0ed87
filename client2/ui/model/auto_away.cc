/*
 * Sets or ends the automatic away status by idle time, and sends the settings on only when
 * something changed.
 */
#include "client2/ui/model/auto_away.h"

#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/model/ui_requests.h"

bool auto_away_tick(ui& u, uint64_t idle_ms)
{
    ui_config& cfg = u.cfg;
    if (!cfg.presence || (!cfg.sta_auto_away && !cfg.auto_away))
        return false;
    // Whole seconds, as the limit is given; 64-bit milliseconds never wrap.
    const uint64_t idle = idle_ms / 1000;
    // With a limit of 300, an idle time of 300999 ms counts as 300 and is not over it; 301000 ms
    // is.
    if (idle > cfg.auto_away_sec) {
        if (!cfg.sta_auto_away || cfg.auto_away || !cfg.core_status.empty())
            return false;
        cfg.auto_away = true;
        cfg.core_status = "%away";
    } else {
        if (!cfg.auto_away)
            return false;
        cfg.auto_away = false;
        cfg.core_status.clear();
    }
    ui_ipc_send_set_config(u);
    return true;
}
