/*
 * Writes and reads a member's values as five bytes, with both loops listing them in the same
 * order.
 */
#include "client2/shared/shared_member.h"

void shared_member_write(bytes& out, const shared_member& r)
{
    for (uint8_t b : {r.online, r.owner, r.admin, r.extra, r.suspended})
        msg_put_u8(out, b);
}

void shared_member_read(parser& p, shared_member& r)
{
    for (uint8_t* b : {&r.online, &r.owner, &r.admin, &r.extra, &r.suspended})
        *b = msg_get_u8(p);
}
