// What the servers say about a client: the information reply (msg_t2_info)
// about this client (the reply about a peer is the roster's, see
// roster_peer_info.cc), and the two requests that ask for it (the nickname
// update, which asks for this client's own information, and the
// information request itself).

#include "client2/engine/session/session_login.h"

#include "client2/engine/session/server_session.h"

#include "client2/engine/engine_core.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/client_events.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/roster/client_info_items.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/shared/server_msg_types.h"
#include "common/log.h"
#include "common/text_forms.h"

namespace {

// An item_vip with this value carries no address: on_msg_t2_info_self() logs it and leaves the
// stored address as it was.
constexpr uint32_t no_address = 0xFFFFFFFF;
// A prefix of 8 bits, 255.0.0.0. It is stored beside the address, and a stored mask that differs
// from it is enough to have both written again.
constexpr uint32_t vip_mask = 0xFF000000;

} // namespace

// st.nickname is not touched here. It takes the new name when the reply to the request sent last
// is read by on_msg_t2_info_self().
void session_login::send_nickname(const std::string& nickname)
{
    bytes m;
    msg_put_u8(m, msg_set);
    msg_put_u8(m, item_nick);
    msg_put_string(m, nickname);
    log_printf("ses: << msg_set, nick '%s'\n", nickname.c_str());
    ctx.ses.send_server_msg(m, true);
    request_t2_info(cfg.username);
}

void session_login::request_t2_info(const std::string& id)
{
    bytes m;
    msg_put_u8(m, msg_t2_info);
    msg_put_string(m, id);
    msg_put_u8(m, item_nick);
    ctx.ses.send_server_msg(m, true);
}

// Reads the id and the result byte, then hands the parser on standing at the first item, so both
// readers start at the same place.
void session_login::on_msg_t2_info(parser& msg)
{
    std::string id = msg_get_string(msg);
    // Any result but 1 ends the reply here, with nothing of this client or of a peer changed.
    if (msg_get_u8(msg) != 1)
        return;
    if (id == cfg.username) {
        on_msg_t2_info_self(msg);
        return;
    }
    ctx.ros.on_peer_info(id, msg);
}

// Items may come in any order, and a repeated one overwrites the earlier. Comparing, saving and
// telling the user interfaces wait until the loop has read them all.
void session_login::on_msg_t2_info_self(parser& msg)
{
    log_printf("ses: >> msg_t2_info, self\n");
    // The loop overwrites st.bits and st.bits2 in place, so the old words are kept to see
    // afterwards what changed.
    const uint32_t old_bits = st.bits;
    const uint32_t old_bits2 = st.bits2;
    bool vip = false;
    uint32_t vip_addr = 0;
    while (!msg.at_end()) {
        uint8_t tag = msg_get_u8(msg);
        switch (tag) {
        case item_nick:
            st.nickname = msg_get_string(msg);
            log_printf("ses:   nick %s\n", st.nickname.c_str());
            break;
        case item_bits:
            st.bits = msg_get_u32(msg);
            log_printf("ses:   bits %08x\n", st.bits);
            break;
        case item_mask:
            st.bits_mask = msg_get_u32(msg);
            log_printf("ses:   mask %08x\n", st.bits_mask);
            break;
        case item_bits2: {
            uint32_t before = st.bits2;
            st.bits2 = msg_get_u32(msg);
            log_printf("ses:   bits2 %08x\n", st.bits2);
            // Acts only when the bit goes from clear to set; a reply that repeats a set bit does
            // not try the networks again.
            if (!(before & acc_attached) && (st.bits2 & acc_attached))
                ctx.ses.networks().try_online_networks();
            break;
        }
        case item_unused:
            // The value is dropped but must be read, or its four bytes would be taken for the next
            // tags.
            msg_get_u32(msg);
            break;
        case item_vip: {
            uint32_t v = msg_get_u32(msg);
            log_printf("ses:   virtual ip %s\n", ip4_to_text(v).c_str());
            if (v != no_address) {
                vip = true;
                vip_addr = v;
            }
            break;
        }
        case item_email:
            st.email = msg_get_string(msg);
            log_printf("ses:   zqx_email '%s'\n", st.email.c_str());
            cfg.deploy_pending = false;
            break;
        case item_user_id:
            st.account_user_id = msg_get_u64(msg);
            log_printf("ses:   zqx_userid '%08llX'\n", static_cast<unsigned long long>(st.account_user_id));
            break;
        default:
            // Items carry no length, so after an unknown tag nothing tells where the next one
            // begins.
            throw parser::err();
        }
    }

    bool changed = false;
    if (st.bits != old_bits)
        changed = account_bits_to_core(st.bits, cfg.core_bits);
    if (st.bits2 != old_bits2)
        ctx.core.apply_account_bits(old_bits2, changed);
    ctx.clients.ipc_set_state();
    // One save and one notice cover the changes from both words.
    if (changed) {
        cfg.save();
        ctx.clients.ipc_set_config();
    }

    // XOR leaves the bits that differ: 0x5 against 0x6 gives 0x3, and only those within
    // account_bits_family count.
    const bool family_changed = (st.bits ^ old_bits) & account_bits_family;
    // The same address and mask again write nothing to the store. A family change alone also skips
    // the save, but still goes on to set up the address and domains.
    if (vip && (vip_addr != st.vip4_addr || st.vip4_mask != vip_mask)) {
        st.vip4_addr = vip_addr;
        st.vip4_mask = vip_mask;
        st.save();
    } else if (!family_changed) {
        return;
    }
    setup_own_address_domains();
}
