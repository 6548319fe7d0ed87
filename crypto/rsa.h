#pragma once

// RSA on plain records of big numbers: key generation, and signatures made
// and checked with raw PKCS #1 v1.5 block type 1 over the given bytes (the
// caller passes a digest; no DigestInfo is added). Every call builds the
// OpenSSL key from the record and frees it before returning, and leaves the
// library's error queue empty.

#include "crypto/bignum.h"

#include <string>

struct rsa_pubkey {
    bignum n;
    bignum e;
};

// Record form: u8 version 0, n, e (each in the big-number wire form).
void rsa_pubkey_write(bytes& out, const rsa_pubkey& key);
// Throws parser::err on a version other than 0 or a bad number; `key` is
// then unchanged.
void rsa_pubkey_read(parser& p, rsa_pubkey& key);

// How the record's two lengths are written for a digest: as varints (the
// record form above) or as 16-bit big-endian numbers, the form in which the
// control servers hash their own key.
enum class rsa_len_form { varint, u16 };

// SHA-0 (20 bytes) of the record with its lengths in `form`. The varint
// form is what put_len writes, so the caller must not hold a len_mode16.
std::string rsa_pubkey_sha0(const rsa_pubkey& key, rsa_len_form form);

// The fingerprint by which users compare peers' keys: SHA-0 (20 bytes) of
// the record form with varint lengths.
std::string rsa_pubkey_fingerprint(const rsa_pubkey& key);

// The CRT form; the public exponent is not part of it.
struct rsa_privkey {
    bignum n;
    bignum d;
    bignum p;
    bignum q;
    bignum dmp1;
    bignum dmq1;
    bignum iqmp;
};

// A fresh key of `bits` with public exponent 65537. False (outputs
// unchanged) when generation fails.
bool rsa_generate_key(unsigned bits, rsa_pubkey& pub, rsa_privkey& priv);

// A signature of exactly the modulus length over `msg`. False, with `sig`
// empty, when the key is empty, `msg` does not fit the padding or the
// library fails.
bool rsa_sign(const rsa_privkey& key, const bytes& msg, bytes& sig);

// True when `sig` is exactly the modulus length and carries exactly `msg`.
bool rsa_verify(const rsa_pubkey& key, const bytes& sig, const bytes& msg);
