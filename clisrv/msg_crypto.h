#pragma once

// Protection of the messages of one control connection to the servers, in
// the packet format of pkt_protect.h, with separate cipher and MAC objects
// for the two directions. Owned by the pipe that applies it (crypto_pipe) or
// by a test server; used on the loop thread only.
//
// The object records sequence numbers and does not judge them: `tseq`
// numbers what it sends, `rseq` holds the number of the last packet it
// accepted. A stream user (crypto_pipe) requires each to be the previous one
// plus 1; a datagram user checks it against a window of its own.

#include <cstdint>
#include <memory>

#include "common/gauge.h"
#include "common/msg.h"
#include "crypto/bignum.h"

class cipher_ctx;
class mac_alg;

extern gauge msg_crypto_gauge;

class msg_crypto {
public:
    msg_crypto();
    virtual ~msg_crypto();
    msg_crypto(const msg_crypto&) = delete;
    msg_crypto& operator=(const msg_crypto&) = delete;

    // Fresh handshake values for the class's own key agreement.
    virtual void start() = 0;
    // Whether the peer's handshake values are usable.
    virtual bool check() const = 0;
    // Keys both directions from `km`; with `mac_only` messages are
    // authenticated but not encrypted. False (and nothing changed) when `km`
    // is too short.
    virtual bool set_keys(const bytes& km, bool mac_only) = 0;
    virtual bool derive_keys(bool initiator, bool mac_only) = 0;
    virtual bool ready() const = 0;
    // `rec` holds 8 bytes of header space and the message. Before keys are
    // set only the length word is written. False (record unchanged) when the
    // record is too short to protect.
    virtual bool protect(bytes& rec, bool udp) = 0;
    // Before keys are set every record passes unchanged.
    virtual bool unprotect(bytes& rec) = 0;

    bytes nx;        // own nonce
    bytes ny;        // peer's nonce
    bignum gx;       // own Diffie-Hellman public value
    bignum gy;       // peer's Diffie-Hellman public value
    uint32_t sid = 0;   // first header word of a UDP packet
    uint32_t tseq = 0;  // sequence number of the next packet protected
    uint32_t rseq = 0;  // sequence number of the last packet unprotected

protected:
    std::unique_ptr<cipher_ctx> tx_cipher;
    std::unique_ptr<mac_alg> tx_mac;
    std::unique_ptr<cipher_ctx> rx_cipher;
    std::unique_ptr<mac_alg> rx_mac;
    bool ready_ = false;

private:
    gauged<msg_crypto_gauge> counted_;
};
