/*
 * Builds a peer's label item lists from its settings, and writes and reads those settings as bytes
 * in one fixed field order.
 */
#include "client2/ui/model/peer_cfg.h"

#include "common/log.h"

void peer_cfg::compile_labels()
{
    // Emptied first, so that type 0 and unknown types keep no items of an earlier type.
    lbl_list_clear(conn_items);
    lbl_list_clear(disc_items);
    switch (label_type) {
    case 0:
        break;
    case 1:
        lbl_parse(conn_items, "$VIP");
        lbl_parse(disc_items, "$VIP");
        break;
    case 2:
        lbl_parse(conn_items, "$NICK");
        lbl_parse(disc_items, "$NICK");
        break;
    case 3:
        lbl_parse(conn_items, label_conn);
        lbl_parse(disc_items, label_disc);
        break;
    default:
        break;
    }
}

void peer_cfg_write(const peer_cfg* r, bytes& out)
{
    if (!ASSERT(r))
        return;
    msg_put_u8(out, 1);
    msg_put_u32(out, r->label_type);
    msg_put_string(out, r->label_conn);
    msg_put_string(out, r->label_disc);
}

bool peer_cfg_read(peer_cfg* r, parser& p)
{
    if (!ASSERT(r))
        return false;
    msg_get_u8(p);
    uint32_t type = msg_get_u32(p);
    std::string conn = msg_get_string(p);
    std::string disc = msg_get_string(p);
    // Assigned only after every read has succeeded: a blob that ends early throws above and leaves
    // the record as it was.
    r->label_type = type;
    r->label_conn = std::move(conn);
    r->label_disc = std::move(disc);
    return true;
}
