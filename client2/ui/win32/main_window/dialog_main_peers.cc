// The texts that the tree and the dialogs ask of the main window, and the
// way back of a peer window that closed itself.

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/model/lbl_template.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/model/peer_cfg.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/win32/main_window/peer_windows.h"
#include "common/log.h"

namespace {

constexpr uint32_t net_gateway_bit = 0x40000;
constexpr uint32_t PEER_connected = 2; // peer states from here on use the connected label

} // namespace

void CDialogMain::PeerWindowClosed(const std::string& client_id) { peer_windows_->closed(client_id); }

QString peer_label_text(const ui_config& cfg, const win32_peer* p)
{
    if (!p)
        return {};
    const peer_cfg& labels = p->cfg && p->cfg->label_type != 0 ? *p->cfg : cfg.label_defaults;
    const lbl_list& items = p->state < PEER_connected ? labels.disc_items : labels.conn_items;
    return QString::fromStdString(lbl_render(items, p, cfg.stats_win));
}

QString network_domain_state_text(const win32_network* n)
{
    // Looked up once: the tree asks for every gateway network's row.
    static const QString initializing = QString::fromStdString(lng_text(1, IDS_DOM_INITIALIZING, 0));
    static const QString deactivating = QString::fromStdString(lng_text(1, IDS_DOM_DEACTIVATING, 0));
    static const QString activating = QString::fromStdString(lng_text(1, IDS_DOM_ACTIVATING, 0));
    static const QString configuring = QString::fromStdString(lng_text(1, IDS_DOM_CONFIGURING, 0));
    if (!n || !(n->bits & net_gateway_bit) || !n->domain)
        return {};
    switch (n->domain->kind) {
    case 1:
    case 2:
        return initializing;
    case 6:
        return deactivating;
    case 8:
        return activating;
    case 9:
        return configuring;
    default:
        return {};
    }
}
