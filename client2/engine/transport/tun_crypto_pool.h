#pragma once

// Worker threads for the crypto of large packet batches. The loop thread
// cuts a batch into parts and offers them; the workers and the loop thread
// itself take parts until none is left, and the loop thread then waits
// only for parts a worker is still doing. A batch's packets are done when
// the call returns: the loop thread keeps numbering the packets and
// sending them in order, and the replay window sees them as before. On a
// busy machine, where a worker may not get a processor in time, the loop
// thread simply takes its parts too, so a batch never waits for a worker
// that has not started. Batches below `min_split` jobs stay on the calling
// thread with no hand-over at all (a ping, a keep-alive, a trickle of
// frames).
//
// The workers see the jobs (packet buffers and keys) and nothing else.
// There are none unless TARNELL_CRYPTO_WORKERS asks for them: measured on
// one tunnel, batches sealed on VAES leave the loop thread bound by the
// kernel's UDP and TAP paths, and the hand-over costs more CPU per gigabit
// than the workers give back in rate. When asked for, they start with the
// first large batch and take part only while the loop thread is saturated
// (crypto_engagement). Nothing is allocated per batch.

#include "crypto/seal_batch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// When the workers take part in a batch: only while the loop thread cannot
// keep up, seen as batches that stay near the full UDP batch wake-up after
// wake-up (a loop that keeps up wakes for a few packets at a time). The
// two thresholds and streaks keep a load at the edge from flapping, and a
// loop that the workers speed up still brings batches above `keeps_up`.
class crypto_engagement {
public:
    static constexpr size_t saturated = 48; // a batch this large: behind
    static constexpr size_t keeps_up = 16;  // a batch below this: keeping up
    static constexpr uint32_t engage_after = 8;   // saturated batches in a row
    static constexpr uint32_t release_after = 32; // keeping-up batches in a row

    // Counts one batch of `n` jobs; true when the workers take part in it.
    bool next(size_t n);
    bool engaged() const { return on_; }

private:
    bool on_ = false;
    uint32_t streak_ = 0;
};

// The worker count: the number in TARNELL_CRYPTO_WORKERS (`env`, may be
// null), at most max_workers; none without it or for anything else.
size_t crypto_worker_count(const char* env, size_t max_workers);

class tun_crypto_pool {
public:
    static constexpr size_t max_workers = 7;
    // Fewer jobs than this stay on the calling thread; a part holds at
    // least half of it.
    static constexpr size_t min_split = 32;

    // `workers` 0: as TARNELL_CRYPTO_WORKERS says (crypto_worker_count).
    // `always`: the workers take part in every large batch, saturated or
    // not (for the tests and the benchmarks).
    explicit tun_crypto_pool(size_t workers = 0, bool always = false);
    ~tun_crypto_pool();
    tun_crypto_pool(const tun_crypto_pool&) = delete;
    tun_crypto_pool& operator=(const tun_crypto_pool&) = delete;

    // seal_batch and open_batch over the jobs, done by the time they return.
    void seal(const seal_job* jobs, size_t n) { run(jobs, n, nullptr); }
    void open(const seal_job* jobs, size_t n, bool* ok) { run(jobs, n, ok); }

    size_t workers() const { return wanted_; }
    // Batches that were split, for the tests and the benchmarks.
    uint64_t split_batches() const { return split_; }

private:
    struct part {
        const seal_job* jobs = nullptr;
        size_t n = 0;
        bool* ok = nullptr; // null: sealing
    };

    void run(const seal_job* jobs, size_t n, bool* ok);
    void start();
    void worker_loop();
    // Takes and does parts of the batch offered now; false when none was
    // left.
    bool take_part();
    static void work(const part& p);

    size_t wanted_;
    bool always_;
    crypto_engagement engagement_;
    std::vector<std::thread> threads_;
    part parts_[max_workers + 1];
    // The offered batch: its serial (bits 16 up), its number of parts
    // (bits 8-15) and the next part to take (bits 0-7). Taking a part is
    // one compare-and-swap, so a worker that wakes late can never take a
    // part of a later batch for one of an earlier.
    std::atomic<uint64_t> claim_{0};
    std::atomic<uint32_t> done_{0};   // parts of the batch finished
    std::atomic<uint32_t> offers_{0}; // batches offered; the workers wait on it
    std::atomic<bool> quit_{false};
    uint64_t split_ = 0;
};
