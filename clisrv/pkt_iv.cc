#include "clisrv/pkt_iv.h"

#include <openssl/crypto.h>

#include "crypto/cipher_aes.h"
#include "crypto/random.h"

pkt_iv::pkt_iv()
{
    uint8_t k[32];
    random_bytes(k, sizeof k);
    key_ = alg_aes.create_key(256, 0, k);
    OPENSSL_cleanse(k, sizeof k);
}

pkt_iv::~pkt_iv() = default;

void pkt_iv::next(uint8_t* iv)
{
    // A 64-bit counter never wraps: no sender protects 2^64 packets.
    uint8_t block[size] = {};
    uint64_t c = count_++;
    for (int i = 15; i >= 8; i--, c >>= 8)
        block[i] = static_cast<uint8_t>(c);
    key_->encrypt(block, iv);
}
