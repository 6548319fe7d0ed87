#pragma once

// Test twin of a server of the own TLS protocol, for the faults and message
// layouts that no real server produces. It reads the client's records from
// the bytes the pipe wrote and builds the server's records for the test to
// feed back, cut and corrupted as the test likes. Diffie-Hellman runs on the
// crypto library's big numbers; the rest reuses the pipe's own record
// protection and PRF, whose agreement with a real server the s_server tests
// show.

#include "common/msg.h"
#include "stack/ssl_cipher_state.h"

#include <memory>
#include <string>
#include <vector>

struct bignum_st;

class ssl_test_server {
public:
    // A group of `bits` bits (1024, 1536 or 2048: the RFC 2409/3526 primes)
    // with generator 2.
    explicit ssl_test_server(int bits = 2048);
    ~ssl_test_server();

    // Splits a byte stream into whole records.
    static std::vector<bytes> records(const bytes& wire);
    static bytes plain_record(uint8_t type, const bytes& fragment);
    static bytes hs(uint8_t type, const bytes& body);

    // Takes the ClientHello record and keeps its random.
    bool read_client_hello(const bytes& rec);

    bytes server_hello_body() const;
    bytes server_kx_body() const;
    // p, g and Ys as they go into the ServerKeyExchange.
    bytes p_bytes() const;
    bytes ys_bytes() const;

    // The three messages of the server's first flight.
    bytes hello_msg() const;
    bytes kx_msg() const;
    bytes done_msg() const;
    // All three, in order, added to the transcript that the Finished
    // messages cover.
    bytes flight();

    // Reads the client's ClientKeyExchange, ChangeCipherSpec and Finished
    // records; derives the keys and checks the client's Finished. False on
    // any fault.
    bool read_client_flight(const std::vector<bytes>& recs);

    // The server's ChangeCipherSpec record and its Finished message, sealed
    // into a record, with `verify` as its body when given.
    bytes ccs_record() const;
    bytes finished_record(const bytes* verify = nullptr);
    // A record of any type sealed with the server's write state.
    bytes seal(uint8_t type, const bytes& plain);
    // Opens a client record; false when it fails.
    bool open(bytes rec, bytes& plain);

    bytes client_random, server_random;
    bytes master_secret;
    bytes key_block;
    bool pre_master_short = false; // the shared value had a leading zero byte
    std::unique_ptr<ssl_cipher_state> rx, tx;
    bytes transcript;

private:
    bignum_st* p_ = nullptr;
    bignum_st* g_ = nullptr;
    bignum_st* y_ = nullptr;
    bignum_st* ys_ = nullptr;
};
