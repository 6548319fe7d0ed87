// What the servers say about a peer: the information reply (msg_t2_info)
// that the session hands on for every client but this one. It fills the
// servers' part of the peer's record and moves the peer to its VPN domain
// when its bits or its address changed.

#include "client2/engine/roster/roster.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/client_events.h"
#include "client2/engine/roster/client_info_items.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/peer_files.h"
#include "client2/engine/roster/roster_vpn_cb.h"
#include "client2/engine/transport/peer_transport.h"
#include "common/log.h"
#include "common/text_forms.h"

void roster::on_peer_info(const std::string& id, parser& msg)
{
    log_printf("ses: >> msg_t2_info, [%s]\n", id.c_str());
    peer* p = find_peer(id);
    if (!p) {
        drops_.log(drop_reason::unknown_peer, ctx_.loop.now_ms(), "ses: msg_t2_info for unknown peer [%s], dropped\n",
                   id.c_str());
        return;
    }
    bool placement = false;
    // Both bits make the format: a mobile client speaks neither.
    const uint32_t format_bits = PBIT_current | PBIT_mobile;
    const uint32_t was_format = p->bits & format_bits;
    while (!msg.at_end()) {
        uint8_t tag = msg_get_u8(msg);
        switch (tag) {
        case item_nick:
            p->nickname = msg_get_string(msg);
            engine_save_peer_sta(ctx_.cfg, id, ctx_.loop.now_sec(), p->nickname);
            log_printf("ses:   nick %s\n", p->nickname.c_str());
            mark_changed(*p);
            break;
        case item_bits:
            p->bits = msg_get_u32(msg);
            log_printf("ses:   bits %08x\n", p->bits);
            mark_changed(*p);
            placement = true;
            break;
        case item_mask:
            log_printf("ses:   mask %08x ?!\n", msg_get_u32(msg));
            break;
        case item_status:
            p->status = msg_get_string(msg);
            log_printf("ses:   status [%s]\n", p->status.c_str());
            mark_changed(*p);
            break;
        case item_unused:
            msg_get_u32(msg);
            break;
        case item_vip:
            p->assigned_ip4 = msg_get_u32(msg);
            log_printf("ses:   virtual ip %s\n", ip4_to_text(p->assigned_ip4).c_str());
            placement = true;
            break;
        case item_last_proto:
            p->last_proto = msg_get_u32(msg);
            log_printf("ses:   last proto [%u]\n", p->last_proto);
            break;
        default:
            log_printf("ses:   unknown T, %02x\n", tag);
            throw parser::err();
        }
    }
    // Connection data may come before the answer that says which tunnel
    // format the peer speaks: links made for a legacy peer never key with a
    // current one, and a mobile link the servers gave a peer not yet known
    // as a mobile client left it unsecured.
    if ((p->bits & format_bits) != was_format)
        ctx_.tun.format_changed(*p);
    if (placement)
        ctx_.vpn_events.move_vpn_peer(p);
    ctx_.clients.ipc_set_peer(p);
}
