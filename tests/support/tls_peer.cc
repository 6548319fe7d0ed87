#include "support/tls_peer.h"

#include <cstdlib>

namespace {

// run_child takes a path, not a command name: env finds openssl on PATH.
bool ok_status(int status)
{
    return status == 0;
}

} // namespace

test_ca::test_ca(const std::string& name)
{
    cert_ = dir_.file("ca.pem");
    key_ = dir_.file("ca.key");
    // Elliptic-curve keys: made in milliseconds, where RSA takes a while.
    ok_ = ok_status(run_child({"/usr/bin/env", "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
              "-nodes", "-keyout", key_, "-out", cert_, "-days", "2", "-subj", "/CN=" + name, "-addext",
              "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}));
}

bool test_ca::issue(const std::string& file_name, const std::string& san, test_cert& out)
{
    return issue_cert(file_name, file_name,
                      "subjectAltName=" + san + "\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n", out);
}

bool test_ca::issue_cert(const std::string& file_name, const std::string& cn, const std::string& extensions,
                         test_cert& out)
{
    if (!ok_)
        return false;
    std::string key = dir_.file(file_name + ".key"), csr = dir_.file(file_name + ".csr");
    std::string crt = dir_.file(file_name + ".pem"), ext = dir_.file(file_name + ".ext");
    temp_dir::write(ext, extensions);
    if (!ok_status(run_child({"/usr/bin/env", "openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
            "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + cn})))
        return false;
    if (!ok_status(run_child({"/usr/bin/env", "openssl", "x509", "-req", "-in", csr, "-CA", cert_, "-CAkey", key_, "-set_serial",
            std::to_string(serial_++), "-days", "2", "-extfile", ext, "-out", crt})))
        return false;
    out.cert = crt;
    out.key = key;
    return true;
}

test_ca* test_ca_trusted()
{
    // Made once per process and destroyed at its exit, so that its folder
    // goes with it rather than staying behind in the temp folder.
    static test_ca ca;
    static const bool trusted = [] {
        if (!ca.ok())
            return false;
        setenv("SSL_CERT_FILE", ca.cert_file().c_str(), 1);
        setenv("SSL_CERT_DIR", "/nonexistent", 1);
        return true;
    }();
    return trusted ? &ca : nullptr;
}

tls_server::tls_server(const test_cert& cert, const std::string& root, const std::vector<std::string>& args)
{
    std::string conf = conf_dir.file("empty.cnf");
    temp_dir::write(conf, "");
    // s_server serves -HTTP files from its working folder; the shell only
    // changes into it.
    std::vector<std::string> argv{"sh", "-c", "cd \"$0\" && exec \"$@\"", root, "openssl", "s_server", "-accept",
        "127.0.0.1:0", "-cert", cert.cert, "-key", cert.key};
    argv.insert(argv.end(), args.begin(), args.end());
    proc = std::make_unique<child_process>(argv, std::vector<std::string>{"OPENSSL_CONF=" + conf});
    if (!proc->wait_for("ACCEPT 127.0.0.1:") || !proc->wait_for("\n"))
        return;
    const std::string& out = proc->output();
    size_t at = out.find("ACCEPT 127.0.0.1:") + 17;
    port = static_cast<uint16_t>(std::stoul(out.substr(at, out.find('\n', at) - at)));
}

std::string http_response_file(const std::string& body)
{
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
