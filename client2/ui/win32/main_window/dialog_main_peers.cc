// The main window's peer property windows and the texts that the tree and
// the dialogs ask of it.

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/model/lbl_template.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/model/peer_cfg.h"
#include "client2/ui/model/ui_config.h"
#include "client2/ui/win32/main_window/main_dialogs.h"
#include "common/log.h"

namespace {

constexpr uint32_t net_gateway_bit = 0x40000;
constexpr uint32_t PEER_connected = 2; // peer states from here on use the connected label

} // namespace

void CDialogMain::OpenPeerWindow(win32_peer* p)
{
    if (!p)
        return;
    auto it = peer_windows_.find(p->id);
    if (it != peer_windows_.end()) {
        it->second->ShowToFront();
        return;
    }
    std::unique_ptr<peer_window> w = dialogs_.open_peer_window(*this, p->id);
    if (w)
        peer_windows_[p->id] = std::move(w);
}

void CDialogMain::ClosePeerWindows()
{
    while (!peer_windows_.empty()) {
        // Out of the map first: a window that tells of its closing finds
        // itself gone.
        auto node = peer_windows_.extract(peer_windows_.begin());
        node.mapped().reset();
    }
}

peer_window* CDialogMain::FindPeerWindow(const std::string& client_id) const
{
    auto it = peer_windows_.find(client_id);
    return it == peer_windows_.end() ? nullptr : it->second.get();
}

void CDialogMain::PeerWindowClosed(const std::string& client_id)
{
    auto it = peer_windows_.find(client_id);
    if (it == peer_windows_.end())
        return;
    // The window frees itself; the map only lets go of it.
    (void)it->second.release();
    peer_windows_.erase(it);
}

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
