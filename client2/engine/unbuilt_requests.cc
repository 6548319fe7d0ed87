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
    {IPC_update_get_version, IPC_update_get_version, form::result},
    {IPC_update_get_package, IPC_update_get_package, form::result},
    {IPC_get_t2_info, 0, form::none},
    {IPC_get_t2_netw, 0, form::none},
    {IPC_req_stats, 0, form::none},
    {IPC_get_list, 0, form::none},
    {IPC_get_peer, IPC_get_peer, form::result},
    {IPC_get_network, IPC_get_network, form::result},
    {IPC_load_ipv6, IPC_load_ipv6, form::result},
    {IPC_remote_test_start, 0, form::none},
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
