/*
 * Converts key exchange frames between structs and bytes. A frame is a header followed by the body
 * its type and kind call for, and each reader consumes fields in the order the matching writer
 * puts them. Body readers parse into locals and fill the caller's struct only after the end check,
 * so a frame that throws leaves it untouched.
 */
#include "client2/engine/transport/tun_exchange_wire.h"

xhg_kind xhg_header::kind() const
{
    if (spi_x)
        return spi_y ? xhg_kind::accept : xhg_kind::offer;
    return spi_y ? xhg_kind::reject : xhg_kind::none;
}

void xhg_write_header(bytes& out, uint8_t type, uint16_t spi_x, uint16_t spi_y)
{
    msg_put_u8(out, type);
    msg_put_u16(out, spi_x);
    msg_put_u16(out, spi_y);
}

bool xhg_read_header(const void* frame, size_t len, xhg_header& h)
{
    if (len < xhg_header_size)
        return false;
    // The parser is limited to the header, so a body after it is neither read nor rejected here.
    parser p(frame, xhg_header_size);
    h.type = msg_get_u8(p);
    h.spi_x = msg_get_u16(p);
    h.spi_y = msg_get_u16(p);
    return true;
}

void xhg_write_ke(bytes& out, const xhg_ke_body& b)
{
    msg_put_u32(out, b.version);
    put_len(out, static_cast<uint32_t>(b.nonce.size()));
    out += b.nonce;
    bn_write(out, b.pub);
}

void xhg_read_ke(parser& p, xhg_ke_body& b)
{
    uint32_t version = msg_get_u32(p);
    if (version != 1 && version != 2)
        throw parser::err();
    uint32_t n = get_len(p);
    const uint8_t* nonce = p.take(n);
    bignum pub;
    bn_read(p, pub);
    p.expect_end();
    b.version = version;
    b.nonce.assign(reinterpret_cast<const char*>(nonce), n);
    b.pub.swap(pub);
}

void xhg_write_ae(bytes& out, const xhg_ae_body& b)
{
    msg_put_u8(out, b.auth_type);
    // A password body skips the key and goes straight to the proof; an unknown type ends after its
    // type byte.
    if (b.auth_type == XHG_auth_rsa)
        rsa_pubkey_write(out, b.key);
    else if (b.auth_type != XHG_auth_pass)
        return;
    put_len(out, static_cast<uint32_t>(b.proof.size()));
    out += b.proof;
}

uint8_t xhg_read_ae_type(parser& p)
{
    return msg_get_u8(p);
}

// Call after xhg_read_ae_type has consumed the type byte, and only with type 1 or 2: any value but
// 1 is parsed as a bare proof.
void xhg_read_ae_rest(parser& p, uint8_t t, xhg_ae_body& b)
{
    rsa_pubkey key;
    if (t == XHG_auth_rsa)
        rsa_pubkey_read(p, key);
    uint32_t n = get_len(p);
    const uint8_t* proof = p.take(n);
    p.expect_end();
    b.auth_type = t;
    // For a password body this is a default-made key, which replaces one left from an earlier use
    // of `b`.
    b.key = key;
    b.proof.assign(reinterpret_cast<const char*>(proof), n);
}

uint32_t xhg_read_u32_body(parser& p)
{
    uint32_t v = msg_get_u32(p);
    p.expect_end();
    return v;
}
