#pragma once

// Wire forms of the small TLS 1.0 subset that ssl_pipe speaks: record and
// handshake headers, the client's messages and checks of the server's. Pure
// functions over byte strings, so the handshake's parsing can be tested with
// fixed bytes.

#include "common/msg.h"

#include <cstdint>
#include <string_view>

// The one suite: TLS_DH_anon_WITH_AES_256_CBC_SHA.
constexpr uint16_t ssl_suite = 0x003A;

constexpr uint8_t ssl_version_major = 3;
constexpr uint8_t ssl_version_minor = 1;
constexpr size_t ssl_record_header = 5;
constexpr size_t ssl_hs_header = 4;
constexpr size_t ssl_random_len = 32;
constexpr size_t ssl_finished_len = 12;

enum ssl_content_type : uint8_t {
    SSL_ct_change_cipher_spec = 20,
    SSL_ct_alert = 21,
    SSL_ct_handshake = 22,
    SSL_ct_application_data = 23,
};

enum ssl_hs_type : uint8_t {
    SSL_hs_hello_request = 0,
    SSL_hs_client_hello = 1,
    SSL_hs_server_hello = 2,
    SSL_hs_certificate = 11,
    SSL_hs_server_key_exchange = 12,
    SSL_hs_server_hello_done = 14,
    SSL_hs_client_key_exchange = 16,
    SSL_hs_finished = 20,
};

// Alert descriptions the client sends.
enum ssl_alert : uint8_t {
    SSL_alert_unexpected_message = 10,
    SSL_alert_bad_record_mac = 20,
    SSL_alert_illegal_parameter = 47,
    SSL_alert_decrypt_error = 51,
    SSL_alert_protocol_version = 70,
    SSL_alert_internal_error = 80,
};

// Writes the record header into the first 5 bytes of `rec`.
void ssl_put_record_header(uint8_t* rec, uint8_t type, size_t fragment_len);

// Appends a handshake message: type, 3-byte length, body.
void ssl_append_hs(bytes& out, uint8_t type, std::string_view body);

// The 41-byte ClientHello body: version 3.1, the random, no session id, the
// one suite, the null compression method and no extensions.
bytes ssl_client_hello_body(std::string_view client_random);

// Checks a ServerHello body and takes the server's random from it. The
// session id is skipped (the client never resumes); anything after the
// compression method is refused, since the client offered no extensions.
bool ssl_parse_server_hello(std::string_view body, bytes& server_random);

// The anonymous Diffie-Hellman parameters of a ServerKeyExchange, as views
// into its body. Each value is at least one byte and the three fill the body
// exactly: an anonymous suite carries no signature.
struct ssl_server_dh {
    std::string_view p;
    std::string_view g;
    std::string_view ys;
};
bool ssl_parse_server_kx(std::string_view body, ssl_server_dh& dh);

// Whether a server's group is one the client will agree a key in: a prime of
// at least 1024 bits that is odd, and a generator in 2..p-2. The server is
// anonymous, so a weak group would hand a passive listener the keys.
bool ssl_dh_group_acceptable(std::string_view p, std::string_view g);

// The ClientKeyExchange body: 2-byte length and the public value's bytes.
bytes ssl_client_kx_body(std::string_view pub);
