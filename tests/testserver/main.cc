// tarnell-testserver: the test control server as a program of its own, for
// the demo and for tests that run the engine as a process. It listens on
// loopback (or the given address), logs every message, answers from its
// scenario (the stub login unless a script file is given) and runs until
// SIGINT or SIGTERM.
//
//   tarnell-testserver [--address A] [--native-port N] [--redirect-port N]
//                      [--tls-port N --cert FILE --key FILE] [--script FILE]

#include "common/text_forms.h"
#include "events/evl.h"
#include "testserver/test_server.h"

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

int usage()
{
    std::fprintf(stderr,
        "usage: tarnell-testserver [--address A] [--native-port N] [--redirect-port N]\n"
        "                          [--tls-port N --cert FILE --key FILE] [--script FILE]\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    ts_options options;
    ts_script script = ts_script::login();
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
            script = ts_script{};
            if (!in || !script.load(text.str(), error)) {
                std::fprintf(stderr, "tarnell-testserver: %s: %s\n", value, in ? error.c_str() : "cannot read");
                return 1;
            }
        } else {
            return usage();
        }
        if (!ok)
            return usage();
    }

    std::signal(SIGTERM, on_stop_signal);
    std::signal(SIGINT, on_stop_signal);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    evl& loop = evl_default();
    if (!loop.init())
        return 2;
    test_control_server server(options, script, loop);
    if (!server.start())
        return 2;
    std::printf("tsv: ready\n");
    while (!stop_requested)
        loop.run_once(200);
    return 0;
}
