/*
 * Starts a Python web service as a child process and follows what it prints. The constructor reads
 * the port from the output, and event then walks forward line by line through read_, the offset
 * just after the last line consumed. Certificate and authority are made once per process, so the
 * service, its key digest and the browser's command line agree.
 */
#include "support/login_web_service.h"

#include "support/test_paths.h"
#include "support/tls_peer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>

namespace {

const std::string script_dir = std::string(test_paths::source_dir) + "/tests/support";

// One certificate for every service of the process.
const test_cert* service_cert()
{
    // A failure is kept as well: later calls get the same null and do not try again.
    static const test_cert* cert = [] {
        test_ca* ca = test_ca_trusted();
        auto* c = new test_cert;
        if (!ca || !ca->issue("login-web", "IP:127.0.0.1", *c))
            return static_cast<const test_cert*>(nullptr);
        return static_cast<const test_cert*>(c);
    }();
    return cert;
}

} // namespace

login_web_service::login_web_service(const login_web_names& names, const std::string& script)
{
    const test_cert* cert = service_cert();
    if (!cert)
        return;
    // -u: each line must reach the test when it is printed.
    proc = std::make_unique<child_process>(std::vector<std::string>{"python3", "-u",
        script_dir + "/login_web_service.py", "--cert", cert->cert, "--key", cert->key, "--start-path",
        names.start_path, "--exchange-path", names.exchange_path, "--deploy-path", names.deploy_path, "--cookie",
        names.cookie, "--session-member", names.session_member, "--script", script});
    // The second wait makes sure the port's digits are complete before they are parsed.
    if (!proc->wait_for("port ", 30000) || !proc->wait_for("\n"))
        return;
    const std::string& out = proc->output();
    port = static_cast<uint16_t>(std::stoul(out.substr(out.find("port ") + 5)));
    read_ = out.find('\n') + 1;
}

bool login_web_service::event(const std::string& prefix, std::string& line, int timeout_ms)
{
    // The search starts at read_ - 1, the newline that ended the last line: after "port 8080\n"
    // read_ is 10 and the search begins at 9. Lines passed over are not found by later calls.
    std::string needle = "\n" + prefix;
    if (!proc || !proc->wait_for(needle, timeout_ms, read_ - 1))
        return false;
    const std::string& out = proc->output();
    size_t at = out.find(needle, read_ - 1) + 1;
    // The prefix can arrive before the rest of its line; starting at `at` skips the newline in
    // front of it.
    if (!proc->wait_for("\n", timeout_ms, at))
        return false;
    size_t end = out.find('\n', at);
    line = out.substr(at, end - at);
    read_ = end + 1;
    return true;
}

bool login_web_service::saw(const std::string& prefix)
{
    if (!proc)
        return false;
    proc->wait_for("\n" + prefix, 5);
    return proc->output().find("\n" + prefix) != std::string::npos;
}

std::string event_value(const std::string& line, const std::string& name)
{
    // The leading blank keeps "id" from matching inside "sid=7". In "start id=7 ok" the match is
    // at 5, the value at 5 + 4 = 9.
    size_t at = line.find(" " + name + "=");
    if (at == std::string::npos)
        return {};
    at += name.size() + 2;
    size_t end = line.find(' ', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string login_web_service_spki()
{
    const test_cert* cert = service_cert();
    if (!cert)
        return {};
    FILE* f = fopen(cert->cert.c_str(), "r");
    if (!f)
        return {};
    X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
    fclose(f);
    if (!x)
        return {};
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer, which OPENSSL_free must release. The key still
    // belongs to x, so x is freed only after encoding.
    int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &der);
    X509_free(x);
    if (len <= 0)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    bool ok = EVP_Digest(der, size_t(len), digest, &digest_len, EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    if (!ok)
        return {};
    // Room for the largest digest: 64 bytes give 88 characters and a terminating zero, 89 in all.
    unsigned char text[4 * EVP_MAX_MD_SIZE / 3 + 4];
    int n = EVP_EncodeBlock(text, digest, int(digest_len));
    return std::string(reinterpret_cast<char*>(text), size_t(n));
}

std::vector<std::string> test_browser_argv(const std::string& url)
{
    test_ca* ca = test_ca_trusted();
    return {"python3", "-u", script_dir + "/test_browser.py", "--cafile", ca ? ca->cert_file() : "", url};
}
