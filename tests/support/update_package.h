#pragma once

// Test helper: signed update packages as the updater takes them, DER CMS
// SignedData objects that embed the file. `openssl cms -sign` makes them
// without the program-name attribute, which that command cannot add; the
// same library calls with the attribute added make the others.

#include "support/tls_peer.h"

#include <string>

// `content` signed by `signer` with `openssl cms -sign -binary -outform DER`,
// embedded (-nodetach) unless `detached`; the DER object, empty when openssl
// failed.
std::string package_sign_cli(const std::string& content, const test_cert& signer, bool detached = false);

// `content` signed by `signer` with the program-name attribute `program`;
// empty on failure.
std::string package_sign(const std::string& content, const test_cert& signer, const std::string& program);
