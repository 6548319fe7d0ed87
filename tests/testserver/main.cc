// tarnell-testserver: the test control server as a program of its own, for
// the demo and for tests that run the engine as a process. It listens on
// loopback (or the given address), logs every message, answers from its
// scenario (a script file's rules, then its own login) and runs until
// SIGINT or SIGTERM.
//
//   tarnell-testserver [--address A] [--native-port N] [--redirect-port N]
//                      [--tls-port N --cert FILE --key FILE] [--script FILE]
//                      [--server-key FILE [--server-pub FILE]] [--control PATH]
//                      [--keepalive-limit MS]
//
// --server-key reads the server's key pair, or makes one and writes it there
// when the file does not exist; --server-pub writes its public half as the
// engine's t2-server.key; --control opens the control socket (ts_control.h);
// --keepalive-limit ends a connection that sent nothing for that long (300000
// by default, 0 never), and with it the client's session.

#include "common/text_forms.h"
#include "events/evl.h"
#include "platform/file.h"
#include "testserver/test_server.h"
#include "testserver/ts_control.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void on_stop_signal(int) { stop_requested = 1; }

bool port_arg(const char* text, uint16_t& port)
{
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *end || v > 65535)
        return false;
    port = static_cast<uint16_t>(v);
    return true;
}

bool ms_arg(const char* text, uint32_t& ms)
{
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *end || v > 0xFFFFFFFFul)
        return false;
    ms = static_cast<uint32_t>(v);
    return true;
}

int usage()
{
    std::fprintf(stderr,
        "usage: tarnell-testserver [--address A] [--native-port N] [--redirect-port N]\n"
        "                          [--tls-port N --cert FILE --key FILE] [--script FILE]\n"
        "                          [--server-key FILE [--server-pub FILE]] [--control PATH]\n"
        "                          [--keepalive-limit MS]\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    ts_options options;
    ts_script script = ts_script::login();
    std::string key_file;
    std::string pub_file;
    std::string control_path;
    for (int i = 1; i < argc; i++) {
        std::string opt = argv[i];
        if (i + 1 >= argc)
            return usage();
        const char* value = argv[++i];
        bool ok = true;
        if (opt == "--address")
            ok = ip4_from_text(value, options.address);
        else if (opt == "--native-port")
            ok = port_arg(value, options.native_port);
        else if (opt == "--redirect-port")
            ok = port_arg(value, options.redirect_port);
        else if (opt == "--tls-port")
            ok = port_arg(value, options.tls_port) && (options.tls = true);
        else if (opt == "--cert")
            options.cert_file = value;
        else if (opt == "--key")
            options.key_file = value;
        else if (opt == "--script") {
            std::ifstream in(value);
            std::stringstream text;
            text << in.rdbuf();
            std::string error;
            script = ts_script::login();
            if (!in || !script.load(text.str(), error)) {
                std::fprintf(stderr, "tarnell-testserver: %s: %s\n", value, in ? error.c_str() : "cannot read");
                return 1;
            }
        } else if (opt == "--server-key") {
            key_file = value;
        } else if (opt == "--server-pub") {
            pub_file = value;
        } else if (opt == "--control") {
            control_path = value;
        } else if (opt == "--keepalive-limit") {
            ok = ms_arg(value, options.keepalive_limit_ms);
        } else {
            return usage();
        }
        if (!ok)
            return usage();
    }

    std::signal(SIGTERM, on_stop_signal);
    std::signal(SIGINT, on_stop_signal);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    if (!key_file.empty()) {
        std::string error;
        options.server_key = ts_server_key_load(key_file, error);
        if (!options.server_key) {
            std::fprintf(stderr, "tarnell-testserver: %s\n", error.c_str());
            return 1;
        }
        std::string pub = ts_server_pub_record(*options.server_key);
        if (!pub_file.empty() && !os_replace_file(pub_file, pub.data(), pub.size(), 0644)) {
            std::fprintf(stderr, "tarnell-testserver: cannot write %s\n", pub_file.c_str());
            return 1;
        }
    } else if (!pub_file.empty()) {
        return usage();
    }

    evl& loop = evl_default();
    if (!loop.init())
        return 2;
    test_control_server server(options, script, loop);
    if (!server.start())
        return 2;
    ts_control control(server, loop);
    if (!control_path.empty() && !control.listen(control_path))
        return 2;
    std::printf("tsv: ready\n");
    while (!stop_requested)
        loop.run_once(200);
    return 0;
}
