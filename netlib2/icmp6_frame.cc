/*
 * Lays an Ethernet II header, an IPv6 header and an ICMPv6 message with its options into one
 * buffer. The length is worked out and bounded first, so a size query or a buffer that is too
 * small ends before any frame byte is written. The checksum comes last because it covers the
 * finished message.
 */
#include "netlib2/icmp6_frame.h"

#include <cstring>

#include "common/log.h"
#include "netlib2/checksum.h"
#include "netlib2/wire.h"

namespace {

constexpr size_t eth_len = 14, ip6_len = 40;

// The options' bytes, or more than the limit when they cannot fit.
size_t options_len(const icmp6_data& d)
{
    size_t n = 0;
    const uint8_t* o = d.opts;
    for (int32_t i = 0; i < d.opt_count; ++i) {
        size_t len = size_t(o[1]) * 8;
        n += len;
        if (n > icmp6_frame_max)
            break;
        o += len;
    }
    return n;
}

} // namespace

bool icmp6_build_frame(const icmp6_data* data, uint8_t* buf, size_t* size)
{
    if (!ASSERT(size) || !ASSERT(data) || !ASSERT(data->msg && data->msg_len >= 4)
        || !ASSERT(data->opt_count >= 0 && (data->opt_count == 0 || data->opts)))
        return false;
    if (size_t(data->msg_len) > icmp6_frame_max)
        return false;
    size_t opts_len = options_len(*data);
    size_t len = eth_len + ip6_len + size_t(data->msg_len) + opts_len;
    if (len > icmp6_frame_max)
        return false;
    if (!buf) {
        *size = len;
        return true;
    }
    if (*size < len) {
        *size = len;
        return false;
    }

    memcpy(buf, data->dst_mac, 6);
    memcpy(buf + 6, data->src_mac, 6);
    wire_put16(buf + 12, 0x86DD);

    uint8_t* ip = buf + eth_len;
    // The cast loses nothing: the frame is at most 1514 bytes, which leaves at most 1514 - 14 - 40
    // = 1460 here.
    uint16_t upper_len = static_cast<uint16_t>(len - eth_len - ip6_len);
    wire_put32(ip, 0x60000000);
    wire_put16(ip + 4, upper_len);
    ip[6] = 58;
    ip[7] = data->hop_limit;
    memcpy(ip + 8, data->src_ip, 16);
    memcpy(ip + 24, data->dst_ip, 16);

    uint8_t* icmp = ip + ip6_len;
    memcpy(icmp, data->msg, size_t(data->msg_len));
    if (opts_len)
        memcpy(icmp + data->msg_len, data->opts, opts_len);
    // The caller's message may hold anything in its checksum field, and the sum is only right with
    // zero there.
    wire_put16(icmp + 2, 0);

    uint32_t sum = netlib_ip6_pseudo_sum(ip + 8, ip + 24, upper_len, 58);
    sum = netlib_sum_add(icmp, upper_len, sum);
    uint16_t check = static_cast<uint16_t>(~netlib_sum_fold(sum));
    memcpy(icmp + 2, &check, 2);

    *size = len;
    return true;
}
