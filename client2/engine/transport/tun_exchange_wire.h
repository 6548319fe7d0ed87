#pragma once

// The frames of the tunnel key exchange, as tunnel payloads 0xC1 (key
// exchange), 0xC2 (authentication) and 0xC3 (options). Every frame starts
// with the same five bytes:
//
//   u8 type, u16 spi_x (the sender's SPI), u16 spi_y (the receiver's SPI as
//   far as the sender knows it)
//
// and the two SPIs say what the frame is: an offer (x set, y 0), an accept
// (both set), a reject or the acknowledgement of one (x 0, y set). Offers
// and accepts carry the body of their type; a reject carries a u32 reason
// code (a CE reject the peer's options), an acknowledgement nothing.
//
// The readers are strict: a short field, a bad value or bytes left over
// throw parser::err, and the caller drops the frame whole.

#include "common/msg.h"
#include "crypto/bignum.h"
#include "crypto/rsa.h"

#include <cstdint>

enum : uint8_t {
    MSG_tun_nop = 0x84,
    MSG_tun_ke = 0xC1,
    MSG_tun_ae = 0xC2,
    MSG_tun_ce = 0xC3,
    MSG_tun_tver_r = 0xE2,
};

// Peer.AuthType values.
enum : uint8_t {
    XHG_auth_rsa = 1,
    XHG_auth_pass = 2,
};

// Reason codes of an AE reject.
enum : uint32_t {
    XHG_rej_method = 0x01000000, // OR the sender's configured auth type
    XHG_rej_proof = 0x02000000,
    XHG_rej_unknown = 0x03000000,
};

enum class xhg_kind { offer, accept, reject, none };

struct xhg_header {
    uint8_t type = 0;
    uint16_t spi_x = 0;
    uint16_t spi_y = 0;

    xhg_kind kind() const;
};

inline constexpr size_t xhg_header_size = 5;

void xhg_write_header(bytes& out, uint8_t type, uint16_t spi_x, uint16_t spi_y);
// Reads the header of a frame; false when it is shorter than a header.
bool xhg_read_header(const void* frame, size_t len, xhg_header& h);

// KE body: u32 version (1 or 2), len + nonce, the DH public value.
struct xhg_ke_body {
    uint32_t version = 0;
    bytes nonce;
    bignum pub;
};

void xhg_write_ke(bytes& out, const xhg_ke_body& b);
void xhg_read_ke(parser& p, xhg_ke_body& b);

// AE body: u8 auth type, then by type: 1 the sender's public key record and
// len + signature; 2 len + MAC; any other type nothing more.
struct xhg_ae_body {
    uint8_t auth_type = 0;
    rsa_pubkey key;
    bytes proof; // the signature or the MAC
};

void xhg_write_ae(bytes& out, const xhg_ae_body& b);
// The auth type byte alone, so a method mismatch is found before the rest
// is read.
uint8_t xhg_read_ae_type(parser& p);
// The rest of an AE body of type `t` (1 or 2), to its end.
void xhg_read_ae_rest(parser& p, uint8_t t, xhg_ae_body& b);

// CE body, and the body of a reject: one u32.
uint32_t xhg_read_u32_body(parser& p);
