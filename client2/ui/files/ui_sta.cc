#include "client2/ui/files/ui_sta.h"

void peer_sta_write(const win32_peer_sta& r, bytes& out)
{
    msg_put_u8(out, 1);
    for (uint32_t v : {r.chat_left, r.chat_top, r.chat_width, r.chat_height, r.peer_left, r.peer_top})
        msg_put_u32(out, v);
}

bool peer_sta_read(win32_peer_sta& r, parser& p)
{
    // Later versions only ever added fields behind these, so the version
    // byte is not checked.
    msg_get_u8(p);
    for (uint32_t* v : {&r.chat_left, &r.chat_top, &r.chat_width, &r.chat_height, &r.peer_left, &r.peer_top})
        *v = msg_get_u32(p);
    return true;
}

void network_sta_write(const win32_network_sta& r, bytes& out)
{
    msg_put_u8(out, 3);
    for (uint32_t v : {r.chat_left, r.chat_top, r.chat_width, r.chat_height, r.notice_rev})
        msg_put_u32(out, v);
    msg_put_u8(out, r.expanded ? 1 : 0);
}

bool network_sta_read(win32_network_sta& r, parser& p)
{
    uint8_t version = msg_get_u8(p);
    for (uint32_t* v : {&r.chat_left, &r.chat_top, &r.chat_width, &r.chat_height})
        *v = msg_get_u32(p);
    if (version >= 2)
        r.notice_rev = msg_get_u32(p);
    if (version >= 3)
        r.expanded = msg_get_u8(p) != 0;
    return true;
}
