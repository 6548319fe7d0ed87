/*
 * Runs the TLS pipe through real handshakes on loopback and checks what its user hears: readiness
 * and data from an acceptable server, an error from any of the refused ones. The client object
 * builds the stack and records the callbacks, and the tests turn its loop until the expected event
 * shows. The gauges count live pipes, so they are read only after the client is destroyed or after
 * a turn that follows its close.
 */
#include "stack/io_openssl_pipe.h"

#include "pipe_test_util.h"
#include "stack/win32_certstore.h"
#include "support/log_capture.h"
#include "support/tls_peer.h"

#include <gtest/gtest.h>

// The TLS client against openssl s_server on 127.0.0.1, with certificates of
// a test authority that the process trusts through SSL_CERT_FILE. The stack
// is the download's: TCP, a write-behind buffer, TLS.

namespace {

// Only the top pipe is kept, because closing it must bring down the layers below as well. A test
// that closes the stack itself sets top to null, so the destructor does not close it again.
struct tls_client {
    evl loop;
    openssl_pipe* top = nullptr;
    recorder user;

    tls_client(uint16_t port, const std::string& host)
    {
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // here is recorded and the test goes on.
        EXPECT_TRUE(loop.init());
        io_pipe* p = tcp_pipe_create(connect_to(port), loop);
        p = buf_pipe_create(p, 4u << 20);
        // The host is the name that the server's certificate has to match, not an address to
        // connect to; the connection always goes to the given port on loopback.
        top = openssl_pipe_create(p, host);
    }
    ~tls_client()
    {
        if (top)
            top->close();
        // One more turn lets the loop finish what close left to it while the loop still exists.
        loop.run_once(0);
    }
    bool finished() const
    {
        for (auto& e : user.events)
            if (e == "close" || e.rfind("error:", 0) == 0)
                return true;
        return false;
    }
};

// Reports print the code as a signed 32-bit decimal, so the constant is cast to that type before
// it is turned into text.
const int32_t cn_no_match = static_cast<int32_t>(CERT_E_CN_NO_MATCH);

TEST(openssl_pipe, talks_through_a_checked_handshake_and_sends_what_was_written_during_it)
{
    test_ca* ca = test_ca_trusted();
    ASSERT_TRUE(ca);
    test_cert cert;
    ASSERT_TRUE(ca->issue("localhost", "DNS:localhost,IP:127.0.0.1", cert));
    tls_server server(cert, "/", {"-rev"});
    ASSERT_TRUE(server.ok());

    // The certificate carries both a DNS and an IP entry, so a host name and a literal address
    // each have to pass the name check.
    for (const char* host : {"localhost", "127.0.0.1"}) {
        log_capture logs;
        tls_client c(server.port, host);
        bool sent = false;
        c.user.then = [&](const std::string& e) {
            // Readiness can be reported again later; the flag keeps the line from being sent
            // twice.
            if (e == "ready" && !sent) {
                sent = true;
                bytes line = "hello\n";
                EXPECT_EQ(c.top->write(line), 6);
            }
        };
        c.top->open(&c.user);
        // With -rev the server reverses each line, so "hello" comes back as "olleh".
        ASSERT_TRUE(turn_until(c.loop, [&] { return c.user.data.find("olleh") != std::string::npos; }))
            << host << "\n" << logs.text();
        EXPECT_TRUE(logs.contains("ssl: cert ok\n"));
        EXPECT_TRUE(logs.contains("tls: SSL handshake done"));
        EXPECT_TRUE(logs.contains("tls: version: TLSv1.3"));
        EXPECT_FALSE(c.finished());
    }
    EXPECT_EQ(openssl_pipe_gauge.current.load(), 0);
}

TEST(openssl_pipe, refused_servers_end_in_an_error_never_a_close)
{
    test_ca* ca = test_ca_trusted();
    ASSERT_TRUE(ca);
    // Each of the last two is wrong in one way only: other_name comes from the trusted authority
    // but names another host, while untrusted_cert names the right host but comes from an
    // authority the process does not trust.
    test_cert good, other_name, untrusted_cert;
    ASSERT_TRUE(ca->issue("localhost", "DNS:localhost", good));
    ASSERT_TRUE(ca->issue("other", "DNS:other.test", other_name));
    test_ca stranger("Stranger CA");
    ASSERT_TRUE(stranger.issue("localhost", "DNS:localhost", untrusted_cert));

    struct {
        const char* name;
        const test_cert* cert;
        std::vector<std::string> args;
        // True where the handshake gets as far as judging the certificate. The other rows fail on
        // version or cipher, and for them only the "error:tls:" prefix is checked.
        bool cert_log;
    } cases[] = {
        {"TLS 1.0 only", &good, {"-tls1", "-cipher", "ALL:@SECLEVEL=0"}, false},
        {"TLS 1.1 only", &good, {"-tls1_1", "-cipher", "ALL:@SECLEVEL=0"}, false},
        {"TLS 1.2 with a SHA-1 MAC only", &good, {"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-SHA"}, false},
        {"TLS 1.2 anonymous only", &good, {"-tls1_2", "-nocert", "-cipher", "ADH-AES128-GCM-SHA256:@SECLEVEL=0"},
            false},
        {"certificate for another name", &other_name, {}, true},
        {"certificate of an untrusted authority", &untrusted_cert, {}, true},
    };
    for (auto& c : cases) {
        // -rev keeps the server off its standard input, whose end would
        // end the connection.
        std::vector<std::string> args = c.args;
        args.push_back("-rev");
        tls_server server(*c.cert, "/", args);
        ASSERT_TRUE(server.ok()) << c.name;
        log_capture logs;
        tls_client client(server.port, "localhost");
        client.top->open(&client.user);
        ASSERT_TRUE(turn_until(client.loop, [&] { return client.finished(); })) << c.name;
        std::vector<std::string> reports = client.user.reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().rfind("error:tls:", 0), 0u) << c.name << ": " << reports.back();
        EXPECT_EQ(client.user.count("close"), 0) << c.name;
        if (c.cert_log) {
            // A wrong name and an unknown authority are reported with the same code, so the user
            // cannot tell them apart.
            EXPECT_EQ(reports.back(), "error:tls:" + std::to_string(cn_no_match)) << c.name;
            EXPECT_TRUE(logs.contains("ssl: error: CERT_E_CN_NO_MATCH\n")) << c.name;
        }
    }
    EXPECT_EQ(openssl_pipe_gauge.current.load(), 0);
}

TEST(openssl_pipe, a_connection_that_ends_inside_the_handshake_is_an_error)
{
    // No certificate is issued here; the call only sets up the trusted authority for the client.
    ASSERT_TRUE(test_ca_trusted());
    loopback_listener listener;
    tls_client c(listener.port, "localhost");
    c.top->open(&c.user);
    // The loop has not turned yet, so the accept relies on the connection having been started when
    // the client was built. The peer then closes without sending a byte.
    int peer = listener.accept_one();
    ASSERT_GE(peer, 0);
    sk_close(peer);
    ASSERT_TRUE(turn_until(c.loop, [&] { return c.finished(); }));
    EXPECT_EQ(c.user.reports().back(), "error:tls:-1");
}

TEST(openssl_pipe, the_user_may_close_inside_a_read)
{
    test_ca* ca = test_ca_trusted();
    ASSERT_TRUE(ca);
    test_cert cert;
    ASSERT_TRUE(ca->issue("localhost", "DNS:localhost", cert));
    tls_server server(cert, "/", {"-rev"});
    ASSERT_TRUE(server.ok());
    tls_client c(server.port, "localhost");
    // The close happens while the pipe is still delivering data, so the stack has to survive until
    // that call returns.
    c.user.then = [&](const std::string& e) {
        if (e == "ready" && c.top) {
            bytes line = "abc\n";
            c.top->write(line);
        } else if (e == "read") {
            c.top->close();
            c.top = nullptr;
        }
    };
    c.top->open(&c.user);
    ASSERT_TRUE(turn_until(c.loop, [&] { return c.top == nullptr; }));
    c.loop.run_once(0);
    EXPECT_EQ(openssl_pipe_gauge.current.load(), 0);
    // The TCP pipe at the bottom must be gone too, though only the top was closed.
    EXPECT_EQ(tcp_pipe_gauge.current.load(), 0);
}

} // namespace
