/*
 * Verifies a TLS server's certificate in a fresh OpenSSL context and turns the outcome into one
 * status number. The leaf and the untrusted chain come from the given context if there is one,
 * else from the session, while the trusted store comes from the session's SSL_CTX in both cases.
 * Purpose and expected name must be set on the new context before the one call that checks
 * everything. The entry point logs the status and returns it unchanged.
 */
#include "stack/win32_certstore.h"

#include "common/log.h"
#include "common/text_forms.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace {

void log_outcome(uint32_t r)
{
    if (r == CERT_E_CN_NO_MATCH)
        log_printf("ssl: error: CERT_E_CN_NO_MATCH\n");
    else if (r == CRYPT_E_REVOCATION_OFFLINE)
        log_printf("ssl: error: CRYPT_E_REVOCATION_OFFLINE\n");
    else if (r != 0)
        log_printf("ssl: error: other [%X08]\n", r);
    else
        log_printf("ssl: cert ok\n");
}

struct store_ctx_holder {
    X509_STORE_CTX* p = X509_STORE_CTX_new();
    ~store_ctx_holder() { X509_STORE_CTX_free(p); }
};

uint32_t verify(SSL* ssl, X509_STORE_CTX* ctx, const std::string& host)
{
    X509* leaf = nullptr;
    STACK_OF(X509)* chain = nullptr;
    if (ctx) {
        leaf = X509_STORE_CTX_get0_cert(ctx);
        chain = X509_STORE_CTX_get0_untrusted(ctx);
    } else if (ssl) {
        chain = SSL_get_peer_cert_chain(ssl);
        if (chain && sk_X509_num(chain) > 0)
            leaf = sk_X509_value(chain, 0);
    }
    // A server that shows no certificate proves nothing about itself.
    if (!leaf) {
        log_printf("ssl: no certificate from the server\n");
        return CERT_E_CN_NO_MATCH;
    }
    // No name to check would let any trusted certificate pass.
    if (host.empty())
        return CERT_E_CN_NO_MATCH;
    // Even when ctx supplied the certificates, ssl is needed here: without it there is no trusted
    // store and the result is 4.
    SSL_CTX* sctx = ssl ? SSL_get_SSL_CTX(ssl) : nullptr;
    X509_STORE* trusted = sctx ? SSL_CTX_get_cert_store(sctx) : nullptr;
    store_ctx_holder v;
    if (!trusted || !v.p || X509_STORE_CTX_init(v.p, trusted, leaf, chain) != 1)
        return 4;
    X509_STORE_CTX_set_purpose(v.p, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(v.p);
    uint32_t ip;
    // Only the success of the parse matters; ip itself is not used. An IPv4 text is matched
    // against the certificate's IP entries, other text as a host name.
    if (ip4_from_text(host, ip)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1)
            return 4;
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1)
            return 4;
    }
    // Chain, dates, purpose and name all fail through this one call, so the reason is found in the
    // log line alone.
    if (X509_verify_cert(v.p) == 1)
        return 0;
    int err = X509_STORE_CTX_get_error(v.p);
    log_printf("ssl: verify: %s\n", X509_verify_cert_error_string(err));
    return CERT_E_CN_NO_MATCH;
}

} // namespace

uint32_t certstore_verify(SSL* ssl, X509_STORE_CTX* ctx, const std::string& host)
{
    uint32_t r = verify(ssl, ctx, host);
    log_outcome(r);
    return r;
}
