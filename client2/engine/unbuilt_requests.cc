// Request handlers whose subsystems are not built yet. Each reads the whole
// request, logs that it is missing and answers with IPCR_error in the form
// that starts the request's real answer, so that a client sees a failure
// and keeps its connection. Requests without an answer get none.

#include "client2/engine/engine.h"
#include "client2/engine/ipc_handlers.h"
#include "client2/engine/ipc_peer.h"
#include "client2/engine/unbuilt.h"

namespace {

enum class form { none, result, result_arg };

struct unbuilt_request {
    uint8_t type;
    uint8_t answer;
    form shape;
};

constexpr unbuilt_request requests[] = {
    {IPC_create_net, IPC_create_net, form::result_arg},
    {IPC_join_net, IPC_join_net, form::result_arg},
    {IPC_network_op, IPC_network_op, form::result_arg},
    {IPC_im_message, IPC_im_message, form::result},
    {IPC_im_typing, 0, form::none},
    {IPC_im_dequeue, IPC_im_dequeue, form::result},
    {IPC_im_load_log, IPC_im_load_log, form::result},
    {IPC_sm_dequeue, IPC_sm_dequeue, form::result},
    {IPC_set_nickname, IPC_set_nickname, form::result},
    {IPC_set_net_pass, IPC_fn_modify, form::result_arg},
    {IPC_set_net_bits, IPC_fn_modify, form::result_arg},
    {IPC_del_member, IPC_fn_modify, form::result_arg},
    {IPC_del_jreq, IPC_fn_modify, form::result_arg},
    {IPC_cli_attach, IPC_cli_attach, form::result_arg},
    {IPC_set_pass, IPC_set_pass, form::result_arg},
    {IPC_transfer_nw_ownship, IPC_transfer_nw_ownship, form::result_arg},
    {IPC_deployid, 0, form::none},
    {IPC_set_proxy_pass, IPC_set_proxy_pass, form::result},
};

const unbuilt_request* find(uint8_t type)
{
    for (const unbuilt_request& r : requests)
        if (r.type == type)
            return &r;
    return nullptr;
}

void on_unbuilt(engine&, ipc_peer* client, parser& p)
{
    uint8_t type = p.data()[0];
    p.take(p.remaining());
    log_printf("ipc: request %d is not built\n", type);
    const unbuilt_request* r = find(type);
    if (!r || r->shape == form::none)
        return;
    bytes m;
    msg_put_u8(m, r->answer);
    msg_put_u8(m, IPCR_error);
    if (r->shape == form::result_arg)
        msg_put_u32(m, 0);
    client->send(m);
}

} // namespace

void ipc_register_unbuilt(ipc_table& t)
{
    for (const unbuilt_request& r : requests)
        t.by_type[r.type] = on_unbuilt;
}
