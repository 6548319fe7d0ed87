#pragma once

// Test helper: an RSA key record written as PEM, for the openssl command
// line to hold our signatures against.

#include "crypto/rsa.h"

#include <string>

// The public key, or, with `priv`, the private key (whose exponent is the
// public record's).
std::string rsa_export_pem(const rsa_pubkey& pub, const rsa_privkey* priv = nullptr);
