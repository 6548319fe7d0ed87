// The answers to the requests that the main window sent as their receiver:
// the tree's go-online command, whose refusals ask about the gateway
// network or say why it cannot go online.

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/requests/dialog_result.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/requests/msgbox_layout.h"
#include "client2/ui/model/ui_model_events.h"
#include "client2/ui/win32/shell/message_box_ex.h"

namespace {

enum : uint8_t {
    ACK_other_gateway_online = 160,
    ACK_gateway_denied = 161,
    ACK_gateway_missing = 162,
    ACK_gateway_same_lan = 163,
    ACK_attach_needed = 167,
};

constexpr uint32_t NET_gateway = 0x40000;
constexpr uint32_t MSHP_gateway_missing = 0x80;
constexpr uint8_t NETOP_online = 1;
constexpr uint8_t NETOP_offline = 2;

} // namespace

void CDialogMain::on_ack(uint8_t result, uint32_t)
{
    ui_set_ack_cb(u_, nullptr);
    switch (result) {
    case ACK_other_gateway_online:
        gateway_swap();
        break;
    case ACK_gateway_denied:
        show_message_box(lng_text(1, IDS_GATEWAY_DENIED, 0), MB_ICONEXCLAMATION);
        break;
    case ACK_gateway_missing: {
        // The answer may have to wait for the user: the id is kept by value.
        const std::string id = pending_network_id;
        auto* found = u_.find_network(id);
        if (!found)
            break;
        const win32_network& n = *found;
        if (!(n.bits & NET_gateway) || !(n.mshp & MSHP_gateway_missing))
            break;
        // Yes: online as soon as the gateway is there; No: stay offline.
        const bool wait = show_message_box(lng_text(1, IDS_GATEWAY_OFFLINE, 0), MB_YESNO | MB_ICONQUESTION) == IDYES;
        ui_ipc_send_network_op(u_, id, wait ? NETOP_online : NETOP_offline, 1);
        break;
    }
    case ACK_gateway_same_lan:
        show_message_box(lng_text(1, IDS_GATEWAY_SAMELAN, 0), MB_ICONASTERISK);
        break;
    case ACK_attach_needed:
        on_attach_needed();
        break;
    default:
        break;
    }
    pending_network_id.clear();
}

// Only one gateway network can be online: the user may take the one that is
// offline to make room for the pending one.
void CDialogMain::gateway_swap()
{
    const std::string id = pending_network_id;
    if (!u_.find_network(id))
        return;
    std::string other;
    u_.for_each_network([&](const win32_network& n) {
        if (other.empty() && (n.bits & NET_gateway) && n.online)
            other = n.id;
    });
    if (other.empty() || other == id)
        return;
    if (show_message_box(lng_text(1, IDS_ANOTHER_ONLINE, 0), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    // The model may have changed while the question was open.
    auto* found = u_.find_network(id);
    if (!found || found->online)
        return;
    ui_ipc_send_network_op(u_, other, NETOP_offline, 0);
    ui_ipc_send_network_op(u_, id, NETOP_online, 0);
}
