#include "client2/shared/chat_records.h"

void im_record_write(bytes& out, const im_record& r)
{
    msg_put_string(out, r.from);
    msg_put_u32(out, r.time);
    msg_put_string(out, r.text);
}

void im_record_read(parser& p, im_record& r)
{
    r.from = msg_get_string(p);
    r.time = msg_get_u32(p);
    r.text = msg_get_string(p);
}

void sm_record_write(bytes& out, const sm_record& r)
{
    msg_put_u8(out, r.kind);
    msg_put_u32(out, r.time);
    msg_put_string(out, r.text);
    msg_put_u32(out, r.a);
    msg_put_u32(out, r.b);
    msg_put_string(out, r.text2);
    msg_put_u8(out, r.c);
}

void sm_record_read(parser& p, sm_record& r)
{
    r.kind = msg_get_u8(p);
    r.time = msg_get_u32(p);
    r.text = msg_get_string(p);
    r.a = msg_get_u32(p);
    r.b = msg_get_u32(p);
    r.text2 = msg_get_string(p);
    r.c = msg_get_u8(p);
}
