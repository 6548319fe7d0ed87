#pragma once

// Diffie-Hellman over a fixed group (RFC 3526 group 14, the 2048-bit MODP
// prime with generator 2) and the process's three long-lived key pairs. The
// group and the pairs are written only on first use and read afterwards;
// all users run on the event-loop thread.

#include "crypto/bignum.h"

struct dh_params {
    bignum g;
    bignum p;
};

// The process-wide group, built from constant bytes before main runs.
extern const dh_params dh_group;

struct dh_keypair {
    const dh_params* group;
    bignum pub;  // g^priv mod p; zero until made
    bignum priv;
};

// One pair per family of users, made on first use and kept until the
// process ends: the login suite, the peer-link suite and the server message
// protection's own agreement.
extern dh_keypair dh_key_login;
extern dh_keypair dh_key_link;
extern dh_keypair dh_key_msg;

// out = g^priv mod p. False (out unchanged) when the library fails.
bool dh_compute_public(bignum& out, const dh_params& group, const bignum& priv);

// out = peer^priv mod p, as the library's key agreement gives it (no leading
// zero bytes). False (out unchanged) when the library refuses the peer's
// value (0, 1, p - 1 and values of p or more among them) or fails.
bool dh_compute_shared(bignum& out, const dh_params& group, const bignum& priv, const bignum& pub,
                       const bignum& peer);

// Makes the pair's values if it has none yet: a private value of as many
// random bytes as p has, and its public value; the private value is kept
// only when the public one was made. True when the pair has its values.
bool dh_keypair_ensure(dh_keypair& pair);
