/*
 * Each function builds one engine request, a type byte followed by its fields, and hands it to the
 * link without waiting for an answer.
 */
#include "client2/ui/model/tree_requests.h"

#include "client2/shared/ipc_types.h"
#include "client2/ui/model/ui.h"
#include "common/log.h"
#include "common/msg.h"

void ui_ipc_send_del_member(ui& u, const std::string& network_id, const std::string& client_id)
{
    log_printf("ipc: sending del_member, [%s] [%s]\n", network_id.c_str(), client_id.c_str());
    bytes m;
    msg_put_u8(m, IPC_del_member);
    // Both ids are plain strings, so swapping these two lines would still build a well-formed
    // message, but one that names the wrong things.
    msg_put_string(m, network_id);
    msg_put_string(m, client_id);
    u.link.send(m);
}

void ui_ipc_send_del_jreq(ui& u, const std::string& network_id, const std::string& requester, bool approve)
{
    log_printf("ipc: sending del_jreq, [%s] [%s] %d\n", network_id.c_str(), requester.c_str(), approve ? 1 : 0);
    bytes m;
    msg_put_u8(m, IPC_del_jreq);
    msg_put_string(m, network_id);
    msg_put_string(m, requester);
    msg_put_u8(m, approve ? 1 : 0);
    u.link.send(m);
}

// The answer goes to the acknowledgement listener, which the caller registers beforehand; nothing
// here does that.
void ui_ipc_send_transfer_nw_ownship(ui& u, const std::string& network_id)
{
    log_printf("ipc: sending transfer_nw_ownship, [%s]\n", network_id.c_str());
    bytes m;
    msg_put_u8(m, IPC_transfer_nw_ownship);
    msg_put_string(m, network_id);
    u.link.send(m);
}
