#pragma once

// The send path's packets that wait, written out in their sockets' send
// queues, to be encrypted and signed together. A wake-up that sends many
// packets (a batch of adapter frames) seals them side by side with
// seal_batch, several CBC chains and MACs at once, when the first socket
// that holds one of them is about to send, or when the queue is full; a
// large batch is shared with the crypto workers (tun_crypto_pool.h).
//
// The queue keeps its own copies of the keys its packets use: an SA may be
// replaced (and freed) by a packet received in the same turn, before the
// packets sealed under it leave.
//
// Loop thread only; nothing is allocated per packet.

#include "client2/engine/transport/tun_crypto_pool.h"
#include "client2/engine/transport/udp_sock.h"
#include "crypto/seal_batch.h"

#include <cstddef>
#include <cstdint>

struct tun_sa;

class tun_seal_queue final : public udp_tx_sealer {
public:
    static constexpr size_t max_jobs = udp_sock::batch;
    static constexpr size_t max_keys = 8;

    tun_seal_queue() = default;
    ~tun_seal_queue();
    tun_seal_queue(const tun_seal_queue&) = delete;
    tun_seal_queue& operator=(const tun_seal_queue&) = delete;

    // True when the SA's packets can wait here: AES with HMAC-SHA-256.
    static bool takes(const tun_sa& sa);
    // Queues one packet: `blocks` 16-byte blocks at `text` encrypted in
    // place from the IV at `iv` (none when 0), then sa's MAC over the `len`
    // bytes at `start` written right after them. The bytes stay where they
    // are until seal_pending.
    void add(const tun_sa& sa, uint8_t* text, size_t blocks, const uint8_t* iv, uint8_t* start, size_t len);
    // Seals every queued packet (with the pool's workers, when given).
    void seal_pending() override;
    void use(tun_crypto_pool* pool) { pool_ = pool; }
    size_t pending() const { return n_; }

private:
    struct keys {
        uint64_t serial;
        aes_schedule aes;
        hmac_sha256_key mac;
    };
    const keys& keys_for(const tun_sa& sa);

    keys keys_[max_keys];
    size_t key_count_ = 0;
    seal_job jobs_[max_jobs];
    size_t n_ = 0;
    tun_crypto_pool* pool_ = nullptr;
};
