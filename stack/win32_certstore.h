#pragma once

// The check of a TLS server's certificate chain: the chain the server sent
// must lead to a certificate authority that the system trusts (OpenSSL's
// default verify paths, so SSL_CERT_FILE and SSL_CERT_DIR choose another
// store), must be valid now, its end certificate must be allowed for server
// authentication, and it must name `host` (a DNS name, or an IP address
// given as text).
//
// Result 0 for a good chain. 0x800B010F for any failure of the chain or the
// name, also a server that sent no certificate at all; 4 when the check
// could not be set up. Each outcome is logged: "ssl: cert ok",
// "ssl: error: CERT_E_CN_NO_MATCH" (0x800B010F, after a line that gives the
// library's reason), or "ssl: error: other [%X08]".

#include <cstdint>
#include <string>

typedef struct ssl_st SSL;
typedef struct x509_store_ctx_st X509_STORE_CTX;

constexpr uint32_t CERT_E_CN_NO_MATCH = 0x800B010F;
constexpr uint32_t CRYPT_E_REVOCATION_OFFLINE = 0x80092013;

// `ctx` is the verification context the library hands to its verify
// callback (its untrusted list is what the server sent); without it, the
// session's peer chain is used.
uint32_t certstore_verify(SSL* ssl, X509_STORE_CTX* ctx, const std::string& host);
