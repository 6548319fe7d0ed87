#include "client2/shared/remote_test_rec.h"

#include <algorithm>

void remote_test_rec_write(bytes& out, const remote_test_rec& r)
{
    msg_put_u32(out, r.result);
    put_len(out, static_cast<uint32_t>(r.values.size()));
    for (uint16_t v : r.values)
        msg_put_u16(out, v);
}

void remote_test_rec_read(parser& p, remote_test_rec& r)
{
    r.result = msg_get_u32(p);
    uint32_t n = get_len(p);
    r.values.clear();
    // A count from the wire reserves no more than the input can hold.
    r.values.reserve(std::min<size_t>(n, p.remaining() / 2));
    for (uint32_t i = 0; i < n; i++)
        r.values.push_back(msg_get_u16(p));
}
