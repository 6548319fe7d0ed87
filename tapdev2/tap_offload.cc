/*
 * Cuts one large TCP segment into frames of ordinary size and, the other way, merges consecutive
 * TCP segments into one large segment. For cutting, start checks the headers and records their
 * lengths, then next is called until it returns false, each call building a frame from the same
 * header template plus the next slice of payload. For merging, start copies a first segment into
 * the buffer, join appends payloads that continue it, and frame patches the headers in place
 * before the run is handed over. Both directions depend on lengths, sequence numbers and flags
 * being final before a checksum is taken.
 */
#include "tapdev2/tap_offload.h"

#include "netlib2/checksum.h"

#include <cstring>

namespace {

constexpr uint32_t eth_len = 14;
constexpr uint8_t tcp_fin = 0x01, tcp_syn = 0x02, tcp_rst = 0x04, tcp_psh = 0x08, tcp_ack = 0x10,
                  tcp_urg = 0x20, tcp_ece = 0x40, tcp_cwr = 0x80;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void put32(uint8_t* p, uint32_t v)
{
    put16(p, v >> 16);
    put16(p + 2, v);
}

// The running sum of the TCP pseudo-header of the IP header at `ip`.
uint32_t pseudo_sum(const uint8_t* ip, bool ip6, uint32_t tcp_len)
{
    if (ip6)
        return netlib_ip6_pseudo_sum(ip + 8, ip + 24, tcp_len, 6);
    // These are the last four bytes of the IPv4 pudding of the pseudo-header: a zero, protocol 6
    // and the 16-bit TCP length; the eight address bytes at offset 12 are added separately.
    const uint8_t tail[4] = {0, 6, uint8_t(tcp_len >> 8), uint8_t(tcp_len)};
    return netlib_sum_add(tail, 4, netlib_sum_add(ip + 12, 8, 0));
}

void ip4_header_checksum(uint8_t* ip, uint32_t hl)
{
    // The field has to be zero while the header is summed, or the old checksum would count towards
    // the new one. The result is stored as its bytes lie in memory, without a swap.
    ip[10] = ip[11] = 0;
    uint16_t c = netlib_checksum(ip, hl);
    std::memcpy(ip + 10, &c, 2);
}

} // namespace

tap_segments::tap_segments() : out_(new uint8_t[max_frame]) {}

bool tap_segments::start(const tap_vnet_hdr& h, uint8_t* frame, uint32_t len)
{
    frame_ = frame;
    len_ = len;
    off_ = index_ = 0;
    whole_ = true;
    // The ECN bit only qualifies the segment type, so it is masked off before the type is
    // compared.
    const uint8_t gso = h.gso_type & ~tap_gso_ecn;
    if (gso == tap_gso_none) {
        if (h.flags & tap_vnet_needs_csum) {
            // The field holds the pseudo-header's sum: the sum over the
            // rest, folded and complemented, is the checksum.
            const uint32_t start = h.csum_start, at = start + h.csum_offset;
            if (start >= len || at + 2 > len)
                return false;
            uint16_t c = static_cast<uint16_t>(~netlib_sum_fold(netlib_sum_add(frame + start, len - start, 0)));
            // A UDP checksum of 0 means "none"; its other form goes out.
            if (c == 0 && h.csum_offset == 6)
                c = 0xFFFF;
            std::memcpy(frame + at, &c, 2);
        }
        return true;
    }
    // 34 bytes are enough for the fixed IP fields read below; the real header lengths are checked
    // again once they are known. A zero gso_size would leave next with no progress to make.
    if ((gso != tap_gso_tcp4 && gso != tap_gso_tcp6) || len < eth_len + 20 || h.gso_size == 0)
        return false;
    ip6_ = gso == tap_gso_tcp6;
    const uint8_t* ip = frame + eth_len;
    if (get16(frame + 12) != (ip6_ ? 0x86DD : 0x0800))
        return false;
    if (ip6_) {
        if ((ip[0] >> 4) != 6 || ip[6] != 6)
            return false;
        ip_hl_ = 40;
    } else {
        if ((ip[0] >> 4) != 4 || ip[9] != 6)
            return false;
        ip_hl_ = (ip[0] & 15) * 4u;
        if (ip_hl_ < 20)
            return false;
    }
    if (len < eth_len + ip_hl_ + 20)
        return false;
    // The high half of TCP byte 12 counts 4-byte words, so 5 means 20 bytes and 8 means 32.
    const uint32_t tcp_hl = (frame[eth_len + ip_hl_ + 12] >> 4) * 4u;
    hl_ = eth_len + ip_hl_ + tcp_hl;
    mss_ = h.gso_size;
    // Every cut frame is built in out_, so headers plus one full slice must fit there: with 54
    // bytes of headers, gso_size may be at most 8964.
    if (tcp_hl < 20 || hl_ > len || hl_ + mss_ > max_frame)
        return false;
    whole_ = false;
    return true;
}

bool tap_segments::next(uint8_t*& data, uint32_t& len)
{
    if (whole_) {
        if (!frame_)
            return false;
        data = frame_;
        len = len_;
        frame_ = nullptr;
        return true;
    }
    const uint32_t payload = len_ - hl_;
    // The second condition lets a segment without payload through once, as a bare header.
    if (off_ >= payload && !(payload == 0 && index_ == 0))
        return false;
    // With 3000 bytes of payload and an mss_ of 1460 the slices are 1460, 1460 and 80, at offsets
    // 0, 1460 and 2920; the third one is last.
    const uint32_t n = payload - off_ < mss_ ? payload - off_ : mss_;
    const bool last = off_ + n >= payload;
    uint8_t* f = out_.get();
    std::memcpy(f, frame_, hl_);
    std::memcpy(f + hl_, frame_ + hl_ + off_, n);
    uint8_t* ip = f + eth_len;
    uint8_t* tcp = ip + ip_hl_;
    const uint32_t tcp_len = hl_ - eth_len - ip_hl_ + n;
    if (ip6_) {
        put16(ip + 4, tcp_len);
    } else {
        put16(ip + 2, ip_hl_ + tcp_len);
        // Each cut packet gets its own identification, counted up from the original and wrapping
        // at 16 bits. The header checksum comes after it because it covers both this field and the
        // length.
        put16(ip + 4, get16(ip + 4) + index_);
        ip4_header_checksum(ip, ip_hl_);
    }
    put32(tcp + 4, get32(tcp + 4) + off_);
    uint8_t flags = tcp[13];
    // FIN and PSH apply to the end of the data, so only the last slice keeps them; CWR below stays
    // on the first slice alone.
    if (!last)
        flags &= static_cast<uint8_t>(~(tcp_fin | tcp_psh));
    if (index_ > 0)
        flags &= static_cast<uint8_t>(~tcp_cwr);
    tcp[13] = flags;
    // The copied header still carries the large segment's checksum field, which must not enter the
    // new sum.
    tcp[16] = tcp[17] = 0;
    uint16_t c = static_cast<uint16_t>(~netlib_sum_fold(netlib_sum_add(tcp, tcp_len, pseudo_sum(ip, ip6_, tcp_len))));
    std::memcpy(tcp + 16, &c, 2);
    off_ += n == 0 ? 1 : n;
    index_++;
    data = f;
    len = hl_ + n;
    return true;
}

tap_coalescer::tap_coalescer() : buf_(new uint8_t[max_frame]) {}

bool tap_coalescer::parse(const uint8_t* f, uint32_t len, tcp_frame& t)
{
    if (len < eth_len + 40)
        return false;
    const uint8_t* ip = f + eth_len;
    const uint16_t type = get16(f + 12);
    uint32_t ip_len;
    if (type == 0x0800) {
        // No options and no fragments; the header's checksum right.
        if (ip[0] != 0x45 || ip[9] != 6 || (get16(ip + 6) & 0x3FFF) || netlib_checksum(ip, 20) != 0)
            return false;
        t.ip6 = false;
        t.ip_hl = 20;
        ip_len = get16(ip + 2);
    } else if (type == 0x86DD) {
        if ((ip[0] >> 4) != 6 || ip[6] != 6)
            return false;
        t.ip6 = true;
        t.ip_hl = 40;
        ip_len = 40u + get16(ip + 4);
    } else {
        return false;
    }
    // Exactly the frame: no link padding after the packet.
    if (ip_len != len - eth_len || ip_len < t.ip_hl + 20)
        return false;
    const uint8_t* tcp = ip + t.ip_hl;
    t.tcp_hl = (tcp[12] >> 4) * 4u;
    // At least one payload byte is required, so a bare ACK never starts or joins a run.
    if (t.tcp_hl < 20 || t.ip_hl + t.tcp_hl >= ip_len)
        return false;
    t.payload = ip_len - t.ip_hl - t.tcp_hl;
    const uint8_t flags = tcp[13];
    if (!(flags & tcp_ack) || (flags & (tcp_fin | tcp_syn | tcp_rst | tcp_urg | tcp_ece | tcp_cwr)))
        return false;
    const uint32_t tcp_len = t.tcp_hl + t.payload;
    // Summed with its checksum included, an intact segment folds to 0xFFFF. This must be verified
    // here, since a merged run gets a fresh checksum that would hide damage in one of its parts.
    return netlib_sum_fold(netlib_sum_add(tcp, tcp_len, pseudo_sum(ip, t.ip6, tcp_len))) == 0xFFFF;
}

bool tap_coalescer::start(const uint8_t* frame, uint32_t len)
{
    // Whatever run was held is forgotten even when the new frame is refused, so the caller writes
    // the old run out first.
    count_ = 0;
    if (!parse(frame, len, first_))
        return false;
    std::memcpy(buf_.get(), frame, len);
    len_ = len;
    count_ = 1;
    const uint8_t* tcp = frame + eth_len + first_.ip_hl;
    next_seq_ = get32(tcp + 4) + first_.payload;
    closed_ = (tcp[13] & tcp_psh) != 0;
    return true;
}

bool tap_coalescer::join(const uint8_t* frame, uint32_t len)
{
    if (count_ == 0 || closed_ || len <= eth_len + first_.ip_hl + first_.tcp_hl)
        return false;
    const uint8_t* run = buf_.get();
    const uint32_t hl = eth_len + first_.ip_hl + first_.tcp_hl;
    const uint32_t payload = len - hl;
    // The first payload becomes the run's gso_size, so no later segment may be larger; a smaller
    // one may join, but only as the last.
    if (payload > first_.payload || len_ + payload > max_frame)
        return false;
    // The same link header, addresses, ports, ACK and options; the same
    // IPv4 type of service, flags and TTL or IPv6 class, flow and hops.
    const uint8_t* ip = frame + eth_len;
    const uint8_t* rip = run + eth_len;
    if (std::memcmp(frame, run, eth_len) != 0)
        return false;
    if (first_.ip6 ? std::memcmp(ip, rip, 4) != 0 || std::memcmp(ip + 6, rip + 6, 34) != 0
                   : ip[1] != rip[1] || ip[6] != rip[6] || ip[8] != rip[8] || std::memcmp(ip + 12, rip + 12, 8) != 0)
        return false;
    const uint8_t* tcp = ip + first_.ip_hl;
    const uint8_t* rtcp = rip + first_.ip_hl;
    // The five bytes from offset 8 are the ACK number and the header length, so the option areas
    // compared next have equal size. A gap or a repeated segment fails the sequence test.
    if (std::memcmp(tcp, rtcp, 4) != 0 || get32(tcp + 4) != next_seq_ || std::memcmp(tcp + 8, rtcp + 8, 5) != 0
        || std::memcmp(tcp + 20, rtcp + 20, first_.tcp_hl - 20) != 0)
        return false;
    tcp_frame t;
    // The full parse sums the whole payload, so it runs only after the cheaper header comparisons
    // have passed.
    if (!parse(frame, len, t) || t.ip6 != first_.ip6 || t.tcp_hl != first_.tcp_hl)
        return false;
    std::memcpy(buf_.get() + len_, frame + hl, payload);
    len_ += payload;
    count_++;
    next_seq_ += payload;
    // The latest window and PSH speak for the run.
    uint8_t* wtcp = buf_.get() + eth_len + first_.ip_hl;
    std::memcpy(wtcp + 14, tcp + 14, 2);
    wtcp[13] |= tcp[13] & tcp_psh;
    // After a first payload of 1460, another 1460 keeps the run open, while 500 joins and closes
    // it.
    closed_ = payload < first_.payload || (tcp[13] & tcp_psh);
    return true;
}

void tap_coalescer::frame(tap_vnet_hdr& h, const uint8_t*& data, uint32_t& len)
{
    h = tap_vnet_hdr{};
    data = buf_.get();
    len = len_;
    // A lone segment keeps its original headers and checksum, so the zeroed header is all it
    // needs.
    if (count_ < 2)
        return;
    uint8_t* ip = buf_.get() + eth_len;
    uint8_t* tcp = ip + first_.ip_hl;
    const uint32_t tcp_len = len_ - eth_len - first_.ip_hl;
    if (first_.ip6) {
        put16(ip + 4, tcp_len);
    } else {
        put16(ip + 2, len_ - eth_len);
        ip4_header_checksum(ip, first_.ip_hl);
    }
    // The kernel completes the checksum from the pseudo-header's sum.
    const uint16_t seed = netlib_sum_fold(pseudo_sum(ip, first_.ip6, tcp_len));
    // The seed is stored without complementing it, unlike the finished checksums that next writes.
    std::memcpy(tcp + 16, &seed, 2);
    h.flags = tap_vnet_needs_csum;
    h.gso_type = first_.ip6 ? tap_gso_tcp6 : tap_gso_tcp4;
    h.hdr_len = static_cast<uint16_t>(eth_len + first_.ip_hl + first_.tcp_hl);
    // The receiver of the frame finds the segment borders from this: 4380 bytes of payload at 1460
    // stand for three segments.
    h.gso_size = static_cast<uint16_t>(first_.payload);
    h.csum_start = static_cast<uint16_t>(eth_len + first_.ip_hl);
    h.csum_offset = 16;
}
