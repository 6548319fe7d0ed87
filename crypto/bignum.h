#pragma once

// An owned OpenSSL big number that is never absent, and its wire form: the
// byte count as a varint length (`put_len`), then the value's minimal
// big-endian bytes. Zero has no bytes; no value has a leading zero byte.
// Values are wiped when freed, since private keys are kept in them.

#include <cstddef>
#include <string>

#include <openssl/types.h>

#include "common/msg.h"

class bignum {
public:
    // Zero. Throws std::bad_alloc when OpenSSL cannot allocate.
    bignum();
    bignum(const bignum& other);
    bignum& operator=(const bignum& other);
    ~bignum();

    void swap(bignum& other) noexcept;

    // (bits + 7) / 8: 0 for zero.
    size_t bytes() const;
    bool is_zero() const;
    // The minimal big-endian bytes.
    std::string to_bytes() const;

    BIGNUM* get() { return bn_; }
    const BIGNUM* get() const { return bn_; }

    friend bool operator==(const bignum& a, const bignum& b);

private:
    BIGNUM* bn_;
};

void bn_write(bytes& out, const bignum& v);
// Throws parser::err when the length runs past the input or OpenSSL refuses
// the bytes; `v` is then unchanged. Leading zero bytes are accepted.
void bn_read(parser& p, bignum& v);
// Replaces `v` with big-endian bytes; false (and `v` unchanged) when OpenSSL
// fails.
bool bn_from_bytes(bignum& v, const void* data, size_t n);
// A value made of `n` random bytes.
bignum bn_random(size_t n);
