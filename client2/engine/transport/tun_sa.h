#pragma once

// A tunnel's security associations. An SA protects one direction of a
// tunnel: its SPI, its level (2 link SA, 3 keyed by a key exchange, 4
// authenticated, handed on to every packet it checks), its options
// (SA_enc_mask bits 0-1, SA_zip_mask bits 2-3: a field of value 1 is on,
// any other value off) and its AES-256-CBC key and MAC key. A tunnel keeps
// three inbound and three outbound slots (old, current, new); a link of a
// current-format peer keeps one SA each way with SPI 0 until the first
// tunnel SA is in use.
//
// Loop thread only.

#include "client2/engine/transport/tun_mac.h"
#include "common/msg.h"
#include "crypto/aes_core.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class cipher_key;

enum : uint32_t {
    SA_enc_mask = 0x3,
    SA_zip_mask = 0xC,
};

// What an SA's level says about the packets it checks.
enum : uint32_t {
    SA_level_none = 1,   // no SA: delivered unchecked
    SA_level_link = 2,   // a link SA
    SA_level_keyed = 3,  // made by a key exchange
    SA_level_auth = 4,   // after authentication
    SA_level_legacy = 9, // a legacy peer's tunnel
};

struct tun_sa {
    tun_sa();
    ~tun_sa();

    // An SA from `km` at `pos` for tunnel protocol `proto` (2: 32-byte AES
    // key, 32-byte HMAC-SHA-256 key; 1: 32-byte AES key, 20-byte HMAC-SHA-1
    // key cut to 12); `pos` moves past what it used. Null, `pos` unchanged,
    // when fewer bytes are left. Options start at 0.
    static std::unique_ptr<tun_sa> make(const bytes& km, size_t& pos, uint32_t proto, uint16_t spi, uint32_t level);
    // The same keys under another SPI.
    std::unique_ptr<tun_sa> clone(uint16_t new_spi) const;

    bool encrypts() const { return (options & SA_enc_mask) == 1; }
    bool compresses() const { return ((options & SA_zip_mask) >> 2) == 1; }

    // Process-wide, unique per SA made: tells a sender that its outbound SA
    // changed, so its numbering starts again.
    const uint64_t serial;
    uint16_t spi = 0;
    uint32_t level = 0;
    uint32_t options = 0;
    std::unique_ptr<cipher_key> cipher; // AES-256; CBC from a per-packet IV
    tun_mac mac;
    // The cipher's expanded key, for the batch functions; null without one.
    const aes_schedule* schedule() const;
};

// One direction's three slots. Outbound packets use `c`; inbound ones the
// slot whose SA carries their SPI.
struct sa_slots {
    std::unique_ptr<tun_sa> o; // old, kept until the new one is in use
    std::unique_ptr<tun_sa> c; // current
    std::unique_ptr<tun_sa> n; // new, waiting for its first packet

    // `n` into `c` when there is one, else `o` freed; afterwards neither
    // `o` nor `n` holds an SA.
    void promote();
    // Gives up the newest SA: `n` when there is one, else `c`, with `o`
    // back into `c`. Both empty: an assertion, nothing changes.
    void drop_new();
    void clear();
    // The SA with `spi` in c, o, n order; null when none.
    tun_sa* find(uint16_t spi) const;
};
