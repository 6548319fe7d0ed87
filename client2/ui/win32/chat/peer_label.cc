/*
 * Renders a peer's label from the template list chosen by its settings and its state.
 */
#include "client2/ui/win32/chat/peer_label.h"

#include "client2/ui/model/lbl_template.h"
#include "client2/ui/model/peer_cfg.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_config.h"

#include <cstdint>

namespace {

// Peer states from here on use the connected label.
constexpr uint32_t label_connected_state = 2;

} // namespace

QString peer_label_text(const ui_config& cfg, const win32_peer* p)
{
    if (!p)
        return {};
    // A peer's own settings count only with a nonzero label_type; otherwise both item lists come
    // from the defaults, never one from each.
    const peer_cfg& labels = p->cfg && p->cfg->label_type != 0 ? *p->cfg : cfg.label_defaults;
    const lbl_list& items = p->state < label_connected_state ? labels.disc_items : labels.conn_items;
    return QString::fromStdString(lbl_render(items, p, cfg.stats_win));
}
