#pragma once

// The test control server's accounts and its own key pair. An account is a
// client id with its password and, for the signature method, the client's
// public key; enrolment makes new ones. The server key signs enrolments and
// the server's proofs of the signature method; the engine checks them with
// the public half (its t2-server.key).
//
// Key file (--server-key): the public record (u8 0, n, e) followed by the
// private numbers n, d, p, q, dmp1, dmq1, iqmp, each in the big-number wire
// form.

#include "crypto/rsa.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct ts_server_key {
    rsa_pubkey pub;
    rsa_privkey priv;
};

// A fresh key of `bits`; null when generation fails.
std::shared_ptr<const ts_server_key> ts_server_key_make(unsigned bits = 2048);
// Reads the key file at `path`, or makes a key and writes it there when the
// file does not exist; null with `error` set when it cannot be read or
// written.
std::shared_ptr<const ts_server_key> ts_server_key_load(const std::string& path, std::string& error);
// One 1024-bit key for every in-process server of a test program, made at
// the first call: a key per test would make the tests slow.
std::shared_ptr<const ts_server_key> ts_test_server_key();
// The public half as the engine's t2-server.key holds it.
std::string ts_server_pub_record(const ts_server_key& key);

struct ts_account {
    std::string id;       // "123-456-789"
    std::string pass;     // the password method's key
    rsa_pubkey client_pub; // the signature method's key; n is zero when none
    std::string nickname;
    std::string status;
    uint32_t bits = 0;    // account bits of the sync reply; 0x20 IPv6 on, 0x80 IPv4 off
    uint32_t bits2 = 0;
    uint32_t vip4 = 0;    // the virtual IPv4 address, 10.0.0.n in the order of creation (mask 255.0.0.0)
};

class ts_accounts {
public:
    // A new account with a fresh id and password.
    ts_account& enrol();
    ts_account& add(const std::string& id, const std::string& pass);
    ts_account* find(const std::string& id);
    size_t size() const { return by_id_.size(); }

private:
    std::map<std::string, ts_account> by_id_;
    uint32_t made_ = 0;
};
