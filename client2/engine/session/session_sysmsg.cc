// The servers' system messages: kept as records for the user interfaces,
// or, for the update notice while automatic updates are on, a version
// check of the engine's own.

#include "client2/engine/session/session_dispatch.h"

#include "client2/engine/session/server_session.h"

#include "client2/engine/engine_core.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/client_events.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/shared/chat_records.h"
#include "common/log.h"

namespace {

enum : uint8_t {
    sysmsg_update = 1,
    sysmsg_text = 4,
    sysmsg_values = 5,
    sysmsg_text2 = 6,
    sysmsg_code = 7,
};

} // namespace

void session_dispatch::on_msg_sysmsg(parser& p)
{
    if (st.state < STATE_auth)
        return;
    sm_record r;
    r.kind = msg_get_u8(p);
    log_printf("ses: >> msg_sysmsg, type: %d\n", r.kind);
    switch (r.kind) {
    case sysmsg_update:
        // What follows the sub-type is left for later forms of the notice.
        if (cfg.update_auto) {
            ctx.core.check_update(true, false);
            return;
        }
        break;
    case sysmsg_text:
        r.text = msg_get_string(p);
        r.c = msg_get_u8(p);
        p.expect_end();
        break;
    case sysmsg_values:
        r.a = msg_get_u32(p);
        r.b = msg_get_u32(p);
        p.expect_end();
        break;
    case sysmsg_text2:
        r.text2 = msg_get_string(p);
        p.expect_end();
        break;
    case sysmsg_code:
        r.c = msg_get_u8(p);
        p.expect_end();
        break;
    default:
        return;
    }
    r.time = static_cast<uint32_t>(ctx.loop.now_sec());
    ctx.clients.ipc_sm_message(r);
}
