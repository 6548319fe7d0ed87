/*
 * Holds an OpenSSL BIGNUM that each object allocates in its constructor and wipes in its
 * destructor. The readers build a new value in a temporary and swap it in only on success, so a
 * failure leaves the caller's number as it was. When an OpenSSL call fails, its error queue is
 * cleared before the failure is reported, so no stale entry surfaces in a later check.
 */
#include "crypto/bignum.h"

#include <climits>
#include <new>
#include <utility>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include "crypto/random.h"

namespace {

BIGNUM* must_new()
{
    BIGNUM* bn = BN_new();
    if (!bn) {
        ERR_clear_error();
        throw std::bad_alloc();
    }
    return bn;
}

} // namespace

bignum::bignum() : bn_(must_new()) {}

bignum::bignum(const bignum& other) : bn_(must_new())
{
    // A constructor that throws gets no destructor call, so the number is freed here.
    if (!BN_copy(bn_, other.bn_)) {
        BN_free(bn_);
        ERR_clear_error();
        throw std::bad_alloc();
    }
}

bignum& bignum::operator=(const bignum& other)
{
    if (this != &other && !BN_copy(bn_, other.bn_)) {
        ERR_clear_error();
        throw std::bad_alloc();
    }
    return *this;
}

bignum::~bignum()
{
    BN_clear_free(bn_);
}

void bignum::swap(bignum& other) noexcept
{
    std::swap(bn_, other.bn_);
}

size_t bignum::bytes() const
{
    return size_t(BN_num_bytes(bn_));
}

bool bignum::is_zero() const
{
    return BN_is_zero(bn_);
}

std::string bignum::to_bytes() const
{
    std::string s(bytes(), '\0');
    BN_bn2bin(bn_, reinterpret_cast<unsigned char*>(s.data()));
    return s;
}

bool operator==(const bignum& a, const bignum& b)
{
    return BN_cmp(a.bn_, b.bn_) == 0;
}

void bn_write(bytes& out, const bignum& v)
{
    size_t n = v.bytes();
    put_len(out, uint32_t(n));
    // Taken after the length has been appended. 256 is written as length 2, then 01 00; zero as
    // length 0 and nothing more.
    size_t at = out.size();
    out.resize(at + n);
    BN_bn2bin(v.get(), reinterpret_cast<unsigned char*>(out.data() + at));
}

void bn_read(parser& p, bignum& v)
{
    uint32_t n = get_len(p);
    if (n > p.remaining())
        throw parser::err();
    const uint8_t* data = p.take(n);
    bignum tmp;
    if (!BN_bin2bn(data, int(n), tmp.get())) {
        ERR_clear_error();
        throw parser::err();
    }
    v.swap(tmp);
}

bool bn_from_bytes(bignum& v, const void* data, size_t n)
{
    bignum tmp;
    // BN_bin2bn takes an int, so a larger size is refused before the cast.
    if (n > size_t(INT_MAX) || !BN_bin2bn(static_cast<const unsigned char*>(data), int(n), tmp.get())) {
        ERR_clear_error();
        return false;
    }
    v.swap(tmp);
    return true;
}

bignum bn_random(size_t n)
{
    std::string s;
    random_string(s, n);
    bignum v;
    bool ok = bn_from_bytes(v, s.data(), s.size());
    // Wiped before the result is checked, so that the throwing path leaves no copy here either.
    OPENSSL_cleanse(s.data(), s.size());
    if (!ok)
        throw std::bad_alloc();
    return v;
}
