#include "client2/engine/transport/tun_sa.h"

#include "common/log.h"
#include "crypto/cipher_aes.h"

namespace {

constexpr size_t aes_key = 32;
// Process-wide: serials only need to differ between SAs.
uint64_t next_serial = 1;

} // namespace

tun_sa::tun_sa() : serial(next_serial++) {}

tun_sa::~tun_sa() = default;

std::unique_ptr<tun_sa> tun_sa::make(const bytes& km, size_t& pos, uint32_t proto, uint16_t spi, uint32_t level)
{
    const size_t mac_key = proto == 2 ? 32 : 20;
    if (pos > km.size() || km.size() - pos < aes_key + mac_key)
        return nullptr;
    auto sa = std::make_unique<tun_sa>();
    auto k = reinterpret_cast<const uint8_t*>(km.data()) + pos;
    sa->cipher = alg_aes.create_key(256, 0, k);
    if (!sa->cipher)
        return nullptr;
    if (proto == 2)
        sa->mac.set(tun_mac::sha256, k + aes_key, mac_key, 32);
    else
        sa->mac.set(tun_mac::sha1, k + aes_key, mac_key, 12);
    sa->spi = spi;
    sa->level = level;
    pos += aes_key + mac_key;
    return sa;
}

const aes_schedule* tun_sa::schedule() const
{
    // Every SA's cipher comes from alg_aes (make, clone).
    return cipher ? &static_cast<const cipher_key_aes&>(*cipher).schedule() : nullptr;
}

std::unique_ptr<tun_sa> tun_sa::clone(uint16_t new_spi) const
{
    auto sa = std::make_unique<tun_sa>();
    sa->spi = new_spi;
    sa->level = level;
    sa->options = options;
    sa->cipher = cipher ? cipher->clone() : nullptr;
    sa->mac = mac;
    return sa;
}

void sa_slots::promote()
{
    // An old SA left beside a promoted one would make every later packet
    // under the current SA look like the first under a new one, which the
    // receive path checks against a fresh replay window.
    if (n)
        c = std::move(n);
    o.reset();
}

void sa_slots::drop_new()
{
    if (!o && !n) {
        ASSERT(o || n);
        return;
    }
    if (n) {
        n.reset();
    } else {
        c = std::move(o);
    }
}

void sa_slots::clear()
{
    o.reset();
    c.reset();
    n.reset();
}

tun_sa* sa_slots::find(uint16_t spi) const
{
    if (c && c->spi == spi)
        return c.get();
    if (o && o->spi == spi)
        return o.get();
    if (n && n->spi == spi)
        return n.get();
    return nullptr;
}
