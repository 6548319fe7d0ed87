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
// They start with the first large batch: one per processor beyond the
// first, at most max_workers. Nothing is allocated per batch.

#include "crypto/seal_batch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class tun_crypto_pool {
public:
    static constexpr size_t max_workers = 7;
    // Fewer jobs than this stay on the calling thread; a part holds at
    // least half of it.
    static constexpr size_t min_split = 32;

    // `workers` 0: the processor count less one (at most max_workers).
    explicit tun_crypto_pool(size_t workers = 0);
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
