// The frames of the VPN domains in the tunnels: what a domain hands a peer
// leaves as a tunnel payload, and the VPN payloads a peer sends go to the
// peer's entry in its domain. This is the data path: the payload is put
// together once in a reused buffer and nothing is allocated per packet.

#include "client2/engine/transport/peer_transport.h"

#include "client2/engine/transport/tun_payload.h"
#include "client2/engine/transport/peer_domain.h"

#include <cstring>

namespace {

// The byte after 0x87: the link code (the adapter frame's link framing,
// 0 for a whole layer-2 frame) and the network code (0 IPv4, 2 IPv6).
constexpr uint8_t code_byte(uint8_t link_code, uint8_t net_code)
{
    return static_cast<uint8_t>(link_code << 4 | (net_code & 0x0F));
}

} // namespace

void peer::send_eth_frame(const uint8_t* frame, uint32_t len)
{
    if (transport_)
        transport_->sender().vpn_send_eth_frame(*this, frame, len);
}

void peer::send_ip_packet(const uint8_t* packet, uint32_t len, uint8_t link_code, uint8_t net_code, bool broadcast)
{
    if (vpn_filter && broadcast)
        return;
    if (transport_)
        transport_->sender().vpn_send_frame(*this, packet, len, link_code, net_code);
}

void peer::send_gw_frame(const uint8_t* packet, uint32_t len, uint8_t link_code, bool broadcast)
{
    if (vpn_filter && broadcast)
        return;
    if (transport_)
        transport_->sender().vpn_send_gw_frame(*this, packet, len, link_code);
}

bool link_sender::vpn_frame_starts(peer& p)
{
    p.tun.last_frame_time = static_cast<uint64_t>(loop().now_ms64());
    return !(p.status_bits & PST_blocked);
}

bool link_sender::vpn_send(tunnel& t, const uint8_t* head, size_t head_len, const uint8_t* packet, size_t len)
{
    if (len + head_len > max_payload)
        return false;
    uint8_t* buf = vpn_buf_.get();
    std::memcpy(buf, head, head_len);
    std::memcpy(buf + head_len, packet, len);
    return tunnel_send(t, buf, head_len + len, true);
}

void link_sender::vpn_send_frame(peer& p, const uint8_t* packet, size_t len, uint8_t link_code, uint8_t net_code)
{
    tunnel& t = p.tun;
    if (!vpn_frame_starts(p))
        return;
    if (p.mobile()) {
        tunnel_send(t, packet, len, true);
        return;
    }
    if (p.bits & PBIT_vpn_87) {
        const uint8_t head[2] = {MSG_tun_vpn, code_byte(link_code, net_code)};
        vpn_send(t, head, 2, packet, len);
        return;
    }
    // A legacy peer carries IPv4 only.
    if (net_code == 0) {
        const uint8_t head[1] = {MSG_tun_vpn_old};
        vpn_send(t, head, 1, packet, len);
    }
}

void link_sender::vpn_send_eth_frame(peer& p, const uint8_t* frame, size_t len)
{
    if (!(p.bits & PBIT_current) || !vpn_frame_starts(p))
        return;
    const uint8_t head[2] = {MSG_tun_vpn, code_byte(0, 0)};
    vpn_send(p.tun, head, 2, frame, len);
}

void link_sender::vpn_send_gw_frame(peer& p, const uint8_t* packet, size_t len, uint8_t link_code)
{
    if (!(p.bits & (PBIT_current | PBIT_mobile)) || !vpn_frame_starts(p))
        return;
    if (p.mobile()) {
        tunnel_send(p.tun, packet, len, true);
        return;
    }
    const uint8_t head[2] = {MSG_tun_gw, static_cast<uint8_t>(link_code << 4)};
    vpn_send(p.tun, head, 2, packet, len);
}

void link_receiver::on_vpn_payload(peer& p, const uint8_t* payload, size_t len)
{
    vpn_peer* v = p.vpn;
    const auto n = static_cast<uint32_t>(len);
    switch (payload[0]) {
    case MSG_tun_vpn_old:
        domain_peer_frame(v, payload + 1, n - 1, 1, 0);
        return;
    case MSG_tun_vpn: {
        if (len < 2)
            return;
        const uint8_t link_code = payload[1] >> 4;
        const uint8_t net_code = payload[1] & 0x0F;
        if (net_code != 0 && net_code != 2)
            return;
        if (link_code == 0)
            domain_peer_l2_frame(v, payload + 2, n - 2);
        else
            domain_peer_frame(v, payload + 2, n - 2, link_code, net_code);
        return;
    }
    case MSG_tun_gw:
        if (len < 2 || (payload[1] & 0x0F))
            return;
        domain_peer_gw_frame(v, payload + 2, n - 2, payload[1] >> 4);
        return;
    default:
        return;
    }
}
