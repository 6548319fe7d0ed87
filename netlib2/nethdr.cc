/*
 * Walks a frame from the link layer up to the transport header and records where each part lies,
 * without copying. One cursor passes through the link, network and transport steps; they check the
 * bytes left, set pointers and mask bits in the shared nethdr, and choose the next step by type or
 * protocol. The error bit is set before the walk and cleared only when it succeeds, which is what
 * msg_check_entry tests. After a failure the fields filled so far remain.
 */
#include "netlib2/nethdr.h"

#include "common/log.h"
#include "netlib2/wire.h"

namespace {

constexpr uint16_t type_ip4 = 0x0800;
constexpr uint16_t type_arp = 0x0806;
constexpr uint16_t type_ipx = 0x8137;
constexpr uint16_t type_ip6 = 0x86DD;

// One walk over one buffer. Every length is compared with what is left
// before a pointer moves, so no pointer ever leaves [org.p, org.e].
class frame_walk {
public:
    frame_walk(const netbuf& org, nethdr& h) : h_(h), cur_(org.p), end_(org.e) {}

    bool run(uint16_t ether_type)
    {
        uint16_t type = ether_type;
        // A non-zero type from the caller means that the buffer starts at the network header, so
        // no link header is looked for.
        if (type == 0 && !link(type))
            return false;
        if (!network(type))
            return false;
        // What no step has consumed, such as Ethernet padding: a 60-byte frame with a 28-byte IPv4
        // packet leaves 60 - 14 - 28 = 18 bytes.
        h_.rest.p = cur_;
        h_.rest.e = end_;
        h_.mask &= ~NETHDR_error;
        return true;
    }

private:
    size_t left() const { return static_cast<size_t>(end_ - cur_); }

    // Sets `data` to n bytes at the cursor and moves the cursor behind them.
    void take_data(size_t n)
    {
        h_.data.p = cur_;
        h_.data.e = cur_ + n;
        cur_ += n;
    }

    bool link(uint16_t& type)
    {
        if (left() < 14)
            return false;
        h_.l2 = cur_;
        h_.l2_end = cur_ + 14;
        type = wire_get16(cur_ + 12);
        cur_ += 14;
        if (type > 0x0600) {
            h_.mask |= NETHDR_eth2;
            return true;
        }
        // An 802.3 length field: the LLC header and its payload follow.
        size_t len = type;
        if (len < 3 || left() < len)
            return false;
        const uint8_t* p = cur_;
        if (p[0] == 0xAA && p[1] == 0xAA && p[2] == 0x03) {
            // Only a zero organisation code is accepted, as the two bytes behind it are then an
            // EtherType.
            if (left() < 8 || p[3] || p[4] || p[5])
                return false;
            h_.mask |= NETHDR_snap;
            type = wire_get16(p + 6);
            cur_ += 8;
            return true;
        }
        if (p[0] == 0xE0 && p[1] == 0xE0 && p[2] == 0x03) {
            h_.mask |= NETHDR_llc;
            cur_ += 3;
            type = type_ipx;
            return true;
        }
        if (p[0] == 0x06 && p[1] == 0x06 && p[2] == 0x03) {
            h_.mask |= NETHDR_llc;
            cur_ += 3;
            type = type_ip4;
            return true;
        }
        if (p[0] == 0xFF && p[1] == 0xFF) {
            // Raw IPX: the two bytes are the IPX checksum field.
            h_.mask |= NETHDR_raw;
            // The cursor stays where it is, because ipx() needs these two bytes as the start of
            // its header.
            type = type_ipx;
            return true;
        }
        return false;
    }

    bool network(uint16_t type)
    {
        switch (type) {
        case type_arp:
            return arp();
        case type_ipx:
            return ipx();
        case type_ip4:
            return ip4();
        case type_ip6:
            return ip6();
        default:
            // Not ours to look into; the link layer alone is a success.
            return true;
        }
    }

    bool arp()
    {
        if (left() < 28)
            return false;
        h_.l3 = cur_;
        h_.l3_end = cur_ + 28;
        h_.mask |= NETHDR_arp;
        cur_ += 28;
        return true;
    }

    bool ipx()
    {
        if (left() < 30)
            return false;
        size_t len = wire_get16(cur_ + 2);
        h_.l3 = cur_;
        h_.l3_end = cur_ + 30;
        h_.mask |= NETHDR_ipx;
        cur_ += 30;
        if (len > 30 + left())
            return false;
        h_.data.p = cur_;
        h_.data.e = end_;
        // `rest` stays everything behind the IPX header.
        return true;
    }

    bool ip4()
    {
        if (left() < 20)
            return false;
        const uint8_t* ip = cur_;
        size_t hlen = size_t(ip[0] & 0x0F) * 4;
        if (hlen < 20 || left() < hlen)
            return false;
        h_.l3 = cur_;
        h_.l3_end = cur_ + hlen;
        h_.mask |= NETHDR_ip4;
        size_t total = wire_get16(ip + 2);
        // The first test keeps total - hlen from wrapping. With a 20-byte header, a total of 28
        // needs 8 more bytes behind the header.
        if (total < hlen || left() - hlen < total - hlen)
            return false;
        cur_ += hlen;
        size_t len = total - hlen;
        uint16_t frag = wire_get16(ip + 6);
        // A non-zero fragment offset means that the transport header travelled in another
        // fragment, so the payload is taken as plain data.
        if (frag & 0x1FFF) {
            take_data(len);
            h_.mask |= NETHDR_frag;
            return true;
        }
        // More fragments follow, but this one starts the datagram and holds the transport header.
        // The flag must be set before transport(), which reads it for UDP.
        if (frag & 0x2000)
            h_.mask |= NETHDR_first_frag;
        uint8_t proto = ip[9];
        if (proto == 1)
            return icmp(len);
        return transport(proto, len);
    }

    bool ip6()
    {
        if (left() < 40)
            return false;
        const uint8_t* ip = cur_;
        h_.l3 = cur_;
        h_.l3_end = cur_ + 40;
        h_.mask |= NETHDR_ip6;
        cur_ += 40;
        size_t len = wire_get16(ip + 4);
        if (left() < len)
            return false;
        uint8_t next = ip[6];
        h_.ext = cur_;
        // Each round that continues takes at least 8 bytes off len, so the chain ends even when
        // its headers name each other endlessly.
        for (;;) {
            if (next == 0 || next == 43 || next == 60) {
                if (len < 2)
                    return false;
                // The length byte leaves out the first 8 bytes: 0 means 8 and 1 means 16.
                size_t size = (size_t(cur_[1]) + 1) * 8;
                if (size > len)
                    return false;
                next = cur_[0];
                cur_ += size;
                len -= size;
                continue;
            }
            if (next == 44) {
                if (len < 8)
                    return false;
                uint16_t off = wire_get16(cur_ + 2);
                // The low three bits are flags and the rest is the offset in bytes: 1480 reads
                // 0x05C8, or 0x05C9 with more to come. Anything above 7 is therefore a non-zero
                // offset.
                if (off > 7) {
                    // A later fragment: nothing of the upper layer to read.
                    cur_ += 8;
                    h_.upper = cur_;
                    take_data(len - 8);
                    h_.mask |= NETHDR_frag;
                    return true;
                }
                if (off & 1) {
                    h_.mask |= NETHDR_first_frag;
                    next = cur_[0];
                    cur_ += 8;
                    len -= 8;
                    continue;
                }
                // An atomic fragment: its header stays part of the payload.
            }
            break;
        }
        // After an atomic fragment next is still 44, so upper points at the fragment header and
        // transport() takes everything from there as data.
        h_.upper = cur_;
        if (next == 58)
            return icmp(len);
        return transport(next, len);
    }

    // ICMP and ICMPv6 share the 4-byte type, code and checksum header.
    bool icmp(size_t len)
    {
        if (len < 4)
            return false;
        h_.l4 = cur_;
        h_.l4_end = cur_ + 4;
        h_.mask |= NETHDR_icmp;
        cur_ += 4;
        take_data(len - 4);
        return true;
    }

    // `len` bytes of the IP payload lie at the cursor (already checked).
    bool transport(uint8_t proto, size_t len)
    {
        if (proto == 17) {
            if (len < 8)
                return false;
            h_.l4 = cur_;
            h_.l4_end = cur_ + 8;
            h_.mask |= NETHDR_udp;
            size_t ulen = wire_get16(cur_ + 4);
            if (ulen < 8)
                return false;
            cur_ += 8;
            if (h_.mask & NETHDR_first_frag) {
                // The datagram goes on in later fragments.
                take_data(len - 8);
                return true;
            }
            // A whole datagram must fill the IP payload exactly; link padding was already left out
            // by the IP length.
            if (ulen != len)
                return false;
            take_data(ulen - 8);
            return true;
        }
        if (proto == 6) {
            if (len < 20)
                return false;
            // The high four bits count 32-bit words, so 0x50 gives 20 bytes, the least a TCP
            // header can have.
            size_t off = size_t(cur_[12] >> 4) * 4;
            if (off < 20 || off > len)
                return false;
            h_.l4 = cur_;
            h_.l4_end = cur_ + off;
            h_.mask |= NETHDR_tcp;
            cur_ += off;
            take_data(len - off);
            return true;
        }
        // Another protocol is still a success: l4 is left alone and no transport bit is set.
        take_data(len);
        return true;
    }

    nethdr& h_;
    uint8_t* cur_;
    uint8_t* end_;
};

} // namespace

bool netlib_parse_frame(const netbuf* org, nethdr* nbuf, uint16_t ether_type)
{
    if (!ASSERT(org && nbuf))
        return false;
    nbuf->org = *org;
    // Plain assignment also drops the flags of an earlier frame when the descriptor is reused.
    nbuf->mask = NETHDR_error;
    // left() turns the pointer difference into an unsigned size, so an inverted view would look
    // huge to the walk.
    if (!ASSERT(org->p <= org->e))
        return false;
    return frame_walk(*org, *nbuf).run(ether_type);
}
