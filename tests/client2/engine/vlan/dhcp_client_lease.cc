/*
 * Reads the frames the client sends into plain fields that tests can compare, and builds the
 * server replies and ARP frames that go back to it. A test passes a recorded sent_frame to
 * server_reply, which copies its transaction id and hardware address, changes the result if need
 * be, turns it into bytes with frame() and hands those to deliver. The recorders append what they
 * are given in order of arrival, so tests find a frame or an event by its index. Addresses stay in
 * host order in the structs and are converted when a frame is built.
 */
#include "dhcp_client_lease.h"

#include "netlib2/arp_frame.h"
#include "netlib2/dhcp_frame.h"
#include "netlib2/dhcp_msg.h"
#include "netlib2/nethdr.h"
#include "netlib2/wire.h"

#include <arpa/inet.h>

#include <cstring>

// An absent option and one that is not four bytes long both read as 0, so a test that expects 0
// cannot tell them from a real 0.0.0.0.
uint32_t sent_frame::opt32(uint8_t code) const
{
    auto it = opts.find(code);
    return it == opts.end() || it->second.size() != 4 ? 0 : wire_get32(it->second.data());
}

std::string sent_frame::opt_text(uint8_t code) const
{
    auto it = opts.find(code);
    return it == opts.end() ? std::string() : std::string(it->second.begin(), it->second.end());
}

bool read_sent(const uint8_t* frame, uint32_t len, sent_frame& out)
{
    // Parsing runs on the copy kept in out, so a frame that cannot be read still has its bytes
    // there for the test.
    out.bytes.assign(frame, frame + len);
    netbuf b{out.bytes.data(), out.bytes.data() + out.bytes.size()};
    nethdr h;
    if (!netlib_parse_frame(&b, &h, 0))
        return false;
    memcpy(out.dst.data(), h.l2, 6);
    memcpy(out.src.data(), h.l2 + 6, 6);
    out.ether_type = wire_get16(h.l2 + 12);
    if (h.mask == (NETHDR_eth2 | NETHDR_arp)) {
        // 14 bytes of Ethernet and 28 of ARP make 42, so a frame of 60 has to carry padding.
        if (len != 60)
            return false;
        arp_packet a;
        arp_read(h.l3, &a);
        out.arp_op = a.op;
        memcpy(out.sha.data(), a.sha, 6);
        memcpy(out.tha.data(), a.tha, 6);
        out.spa = a.spa;
        out.tpa = a.tpa;
        return true;
    }
    if (h.mask != (NETHDR_eth2 | NETHDR_ip4 | NETHDR_udp) || wire_get16(h.l4) != 68 || wire_get16(h.l4 + 2) != 67)
        return false;
    dhcp_msg m;
    if (netlib_parse_dhcp(&h, &m) != DHCP_ok || m.bootp[0] != 1)
        return false;
    out.ip_src = wire_get32(h.l3 + 12);
    out.ip_dst = wire_get32(h.l3 + 16);
    out.type = uint8_t(m.type);
    out.xid = wire_get32(m.bootp + 4);
    out.flags = wire_get16(m.bootp + 10);
    out.ciaddr = wire_get32(m.bootp + 12);
    out.yiaddr = wire_get32(m.bootp + 16);
    memcpy(out.chaddr.data(), m.bootp + 28, 6);
    // Options start after the 236 fixed bytes and the 4-byte magic cookie; code 255 ends them and
    // code 0 is a pad with no length byte.
    for (const uint8_t* p = m.bootp + 240; p < h.data.e && *p != 255;) {
        if (*p == 0) {
            ++p;
            continue;
        }
        out.option_codes.push_back(p[0]);
        // A repeated code appears twice in option_codes, but here the later value replaces the
        // earlier.
        out.opts[p[0]].assign(p + 2, p + 2 + p[1]);
        p += 2 + p[1];
    }
    return true;
}

void recording_net::net_send_frame(const uint8_t* frame, uint32_t len)
{
    sent_frame f;
    // Once set, the flag stays set, so one check at the end of a test covers the frames before it.
    unreadable |= !read_sent(frame, len, f);
    f.at_ms = clock_ms_ ? *clock_ms_ : 0;
    frames.push_back(std::move(f));
}

void recording_net::net_send_ip4(const uint8_t* frame, uint32_t len, uint32_t next_hop)
{
    sent_frame f;
    unreadable |= !read_sent(frame, len, f);
    f.ip4 = true;
    f.next_hop = next_hop;
    f.at_ms = clock_ms_ ? *clock_ms_ : 0;
    frames.push_back(std::move(f));
}

void recording_pool_cb::on_ip_ready(const std::string& client_id, const ip_info& info)
{
    events.push_back({true, client_id, info});
    if (then)
        then(events.back());
}

void recording_pool_cb::on_ip_error(const std::string& client_id)
{
    events.push_back({false, client_id, {}});
    if (then)
        then(events.back());
}

dhcp_reply& dhcp_reply::opt(uint8_t code, std::vector<uint8_t> value)
{
    options.emplace_back(code, std::move(value));
    return *this;
}

dhcp_reply& dhcp_reply::opt32(uint8_t code, uint32_t value)
{
    return opt(code, {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
}

std::vector<uint8_t> dhcp_reply::frame() const
{
    std::vector<dhcp_option> o;
    o.push_back({53, 1, &type});
    for (auto& [code, value] : options)
        o.push_back({code, uint8_t(value.size()), value.data()});
    o.push_back({255, 0, nullptr});
    dhcp_data d;
    memcpy(d.dst_mac, chaddr.data(), 6);
    d.src_mac[0] = 0x02;
    d.src_mac[5] = 0x01;
    d.src_ip = htonl(server);
    // Without an address for the client, as in a NAK, the IPv4 destination is broadcast; the
    // Ethernet one is still chaddr.
    d.dst_ip = htonl(yiaddr ? yiaddr : 0xFFFFFFFF);
    d.op = 2;
    d.xid = xid;
    d.yiaddr = htonl(yiaddr);
    d.giaddr = htonl(giaddr);
    memcpy(d.chaddr, chaddr.data(), 6);
    d.options = o.data();
    std::vector<uint8_t> buf(1600);
    size_t len = buf.size();
    if (!dhcp_build_frame(&d, buf.data(), &len))
        return {};
    buf.resize(len);
    return buf;
}

dhcp_reply server_reply(const sent_frame& req, uint8_t type, uint32_t addr, uint32_t lease)
{
    dhcp_reply r;
    r.type = type;
    r.xid = req.xid;
    r.chaddr = req.chaddr;
    r.server = 0x0a4d0001;
    if (type == 6)
        return r.opt32(54, r.server);
    r.yiaddr = addr;
    // A test overrides one of these by adding the same code again, and expects the later value to
    // count.
    r.opt32(54, r.server).opt32(51, lease).opt32(1, 0xFFFFFF00).opt32(3, 0x0a4d0001).opt32(6, 0x0a4d0001);
    return r;
}

void deliver(dhcp_client& c, std::vector<uint8_t> frame)
{
    netbuf b{frame.data(), frame.data() + frame.size()};
    nethdr h;
    netlib_parse_frame(&b, &h, 0);
    c.on_frame(h);
}

std::vector<uint8_t> arp_frame(uint16_t op, const mac6& sha, uint32_t spa, const mac6& tha, uint32_t tpa)
{
    arp_packet a;
    a.op = op;
    memcpy(a.sha, sha.data(), 6);
    a.spa = spa;
    memcpy(a.tha, tha.data(), 6);
    a.tpa = tpa;
    std::vector<uint8_t> f(60);
    static const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    arp_build_frame(op == ARP_reply ? tha.data() : bcast, sha.data(), &a, f.data());
    return f;
}
