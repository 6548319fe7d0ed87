// Answers to peers that look for this computer by name: an mDNS or LLMNR
// query that a peer multicasts into the virtual LAN for the computer's name
// (or the account's user name) gets the domain's own address back, straight
// through the tunnel, so the peer need not wait for a responder on this
// computer that may not listen on the virtual adapter at all.

#include "client2/engine/vlan/vpn_domain.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/host_services.h"
#include "client2/engine/store/engine_config.h"
#include "netlib2/checksum.h"
#include "netlib2/dns_msg.h"
#include "netlib2/ip4_header.h"
#include "netlib2/nethdr.h"
#include "netlib2/wire.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr uint16_t mdns_port = 5353;
constexpr uint16_t llmnr_port = 5355;
constexpr uint32_t mdns_group4 = 0xE00000FB; // 224.0.0.251
constexpr uint32_t llmnr_group4 = 0xE00000FC; // 224.0.0.252
constexpr uint8_t mdns_group6[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfb};
constexpr uint8_t llmnr_group6[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 3};

constexpr uint16_t type_a = 1;
constexpr uint16_t type_aaaa = 28;
// mDNS answers are unique records: class IN with the cache-flush bit.
constexpr uint16_t mdns_class = 0x8001;
constexpr uint16_t class_in = 1;
constexpr uint32_t mdns_ttl = 120;
constexpr uint32_t llmnr_ttl = 30;

// Compression pointers followed before a name counts as unreadable: enough
// for any honest message, and a loop ends.
constexpr int max_pointers = 16;
constexpr size_t max_name = 255;

enum class proto { none, mdns, llmnr };

void upper(std::string& s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

void strip_local(std::string& s)
{
    static const std::string local = ".LOCAL";
    if (s.size() > local.size() && s.compare(s.size() - local.size(), local.size(), local) == 0)
        s.resize(s.size() - local.size());
}

// The name at `p` in upper case with its labels joined by dots, following
// compression pointers inside the message [msg, end). False when it cannot
// be read.
bool read_name(const uint8_t* msg, const uint8_t* end, const uint8_t* p, std::string& out)
{
    out.clear();
    int pointers = 0;
    while (p < end) {
        const uint8_t len = *p;
        if ((len & 0xC0) == 0xC0) {
            if (end - p < 2 || ++pointers > max_pointers)
                return false;
            const size_t off = size_t(len & 0x3F) << 8 | p[1];
            if (off >= size_t(end - msg))
                return false;
            p = msg + off;
            continue;
        }
        if (len & 0xC0)
            return false;
        if (len == 0) {
            upper(out);
            return true;
        }
        if (end - p - 1 < len)
            return false;
        if (!out.empty())
            out += '.';
        out.append(reinterpret_cast<const char*>(p + 1), len);
        if (out.size() > max_name)
            return false;
        p += 1 + len;
    }
    return false;
}

// Writes `name` as labels at `p`; returns the end.
uint8_t* put_name(uint8_t* p, const std::string& name)
{
    size_t start = 0;
    while (start <= name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos)
            dot = name.size();
        const size_t len = std::min<size_t>(dot - start, 63);
        if (len) {
            *p++ = static_cast<uint8_t>(len);
            memcpy(p, name.data() + start, len);
            p += len;
        }
        start = dot + 1;
    }
    *p++ = 0;
    return p;
}

uint8_t* put16(uint8_t* p, uint16_t v)
{
    wire_put16(p, v);
    return p + 2;
}

uint8_t* put32(uint8_t* p, uint32_t v)
{
    wire_put32(p, v);
    return p + 4;
}

proto query_proto(const nethdr& h, bool v6)
{
    const uint16_t dport = wire_get16(h.l4 + 2);
    if (v6) {
        const uint8_t* dst = h.l3 + 24;
        if (dport == mdns_port && memcmp(dst, mdns_group6, 16) == 0)
            return proto::mdns;
        if (dport == llmnr_port && memcmp(dst, llmnr_group6, 16) == 0)
            return proto::llmnr;
        return proto::none;
    }
    const uint32_t dst = wire_get32(h.l3 + 16);
    if (dport == mdns_port && dst == mdns_group4)
        return proto::mdns;
    if (dport == llmnr_port && dst == llmnr_group4)
        return proto::llmnr;
    return proto::none;
}

} // namespace

bool vpn_domain::name_answer(vpn_peer* p, const nethdr& h, uint8_t link_code)
{
    const uint16_t net = h.mask & NETHDR_net_bits;
    const bool v6 = net == NETHDR_ip6;
    if ((!v6 && net != NETHDR_ip4) || (h.mask & NETHDR_trans_bits) != NETHDR_udp || !h.l3 || !h.l4 || !p
        || !p->cb)
        return false;
    const proto kind = query_proto(h, v6);
    if (kind == proto::none)
        return false;
    dns_msg m;
    if (netlib_parse_dns(&h, &m) != DNS_ok || m.questions.empty())
        return false;
    // Only standard queries are answered; responses that peers multicast
    // travel on.
    const uint8_t* dns = m.header;
    if ((dns[2] & 0x80) || ((dns[2] >> 3) & 0x0F) != 0)
        return false;

    const bool mdns = kind == proto::mdns;
    const bool auto_on = mdns ? ctx_.cfg.mdns_auto : ctx_.cfg.llmnr_auto;
    std::string computer = ctx_.host.computer_name();
    upper(computer);
    strip_local(computer);
    std::string user = ctx_.cfg.username;
    upper(user);
    static const uint8_t no_addr6[16] = {};
    const bool have6 = ip6_on && memcmp(addr6.data(), no_addr6, 16) != 0;

    std::string n;
    for (const dns_question& q : m.questions) {
        if (!read_name(dns, h.data.e, q.name, n))
            continue;
        strip_local(n);
        // An empty name is the root, never a computer; before enrolment
        // the user name is empty too.
        if (n.empty())
            continue;
        if (n == computer) {
            if (!auto_on)
                continue;
        } else if (n != user) {
            continue;
        }
        const uint16_t qtype = wire_get16(q.fixed);
        const uint16_t qclass = wire_get16(q.fixed + 2);
        // Any other type asked is answered with the IPv6 address, when
        // there is one to give.
        const bool aaaa = qtype != type_a;
        if (aaaa ? !have6 : addr == 0)
            continue;

        // Room in front for the IP header; the name is at most 255 bytes
        // and appears twice at most.
        uint8_t buf[1024];
        constexpr size_t head = 40;
        uint8_t* udp = buf + head;
        uint8_t* o = udp + 8;
        o = put16(o, mdns ? 0 : wire_get16(dns));
        *o++ = mdns ? 0x84 : 0x80;
        *o++ = 0;
        o = put16(o, mdns ? 0 : 1);
        o = put16(o, 1);
        o = put16(o, 0);
        o = put16(o, 0);
        const std::string answer_name = mdns ? n + ".LOCAL" : n;
        if (!mdns) {
            o = put_name(o, answer_name);
            o = put16(o, qtype);
            o = put16(o, qclass);
        }
        o = put_name(o, answer_name);
        o = put16(o, aaaa ? type_aaaa : type_a);
        o = put16(o, mdns ? mdns_class : class_in);
        o = put32(o, mdns ? mdns_ttl : llmnr_ttl);
        o = put16(o, aaaa ? 16 : 4);
        if (aaaa) {
            memcpy(o, addr6.data(), 16);
            o += 16;
        } else {
            o = put32(o, addr);
        }

        const uint16_t udp_len = static_cast<uint16_t>(o - udp);
        put16(udp, mdns ? mdns_port : llmnr_port);
        put16(udp + 2, mdns ? mdns_port : wire_get16(h.l4));
        put16(udp + 4, udp_len);
        put16(udp + 6, 0);

        if (v6) {
            uint8_t* ip = udp - 40;
            put32(ip, 0x60000000);
            put16(ip + 4, udp_len);
            ip[6] = 17;
            ip[7] = 255;
            memcpy(ip + 8, addr6.data(), 16);
            memcpy(ip + 24, mdns ? mdns_group6 : h.l3 + 8, 16);
            const uint16_t check = netlib_udp6_checksum(ip + 8, ip + 24, udp, udp_len);
            memcpy(udp + 6, &check, 2);
            p->cb->send_ip_packet(ip, uint32_t(o - ip), link_code, 2, false);
            return true;
        }
        nethdr out;
        out.head = buf;
        out.data.p = udp;
        out.data.e = o;
        uint8_t dst[4];
        wire_put32(dst, mdns_group4);
        uint32_t src_stored, dst_stored;
        uint8_t src[4];
        wire_put32(src, addr);
        memcpy(&src_stored, src, 4);
        memcpy(&dst_stored, mdns ? dst : h.l3 + 12, 4);
        if (!netlib_push_ip4_header(&out, src_stored, dst_stored))
            return false;
        p->cb->send_ip_packet(out.data.p, uint32_t(out.data.e - out.data.p), link_code, 0, false);
        return true;
    }
    return false;
}
