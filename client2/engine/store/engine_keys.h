#pragma once

// The key files of the configuration folder and the server key's
// fingerprint.
//
//   t2-server.key  u8 0, n, e                                (rsa_pubkey record)
//   t2-client.key  u8 0, n, e, u8 1, n, d [, p, q, dmp1, dmq1, iqmp]
//
// Big numbers in their wire form (bn_write); each file must end right after
// its last number.

#include "common/msg.h"
#include "crypto/rsa.h"

#include <string>

// The server key record used when the folder holds none: the public half of
// the control servers' 2048-bit key (263 bytes).
const bytes& builtin_server_key();

// False when the data is not exactly a server key record; `key` is then
// unchanged.
bool server_key_parse(const bytes& data, rsa_pubkey& key);

// False when the data is not exactly a client key file; the outputs are then
// unchanged.
bool client_key_parse(const bytes& data, rsa_pubkey& pub, rsa_privkey& priv);
// Always with all seven private numbers.
void client_key_write(bytes& out, const rsa_pubkey& pub, const rsa_privkey& priv);

// SHA-0 (20 bytes) of the server key record written with 16-bit big-endian
// lengths instead of varints: the form the servers compute it over.
std::string server_key_fingerprint(const rsa_pubkey& key);

// Significant bits of a number (0 for zero), for the key log lines.
int bn_bits(const bignum& v);
