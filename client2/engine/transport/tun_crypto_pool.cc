/*
 * Splits large batches of seal or open jobs between the calling thread and a set of worker
 * threads. run() decides whether to split, fills parts_, publishes them through claim_ and wakes
 * workers through offers_; each thread then claims parts in take_part() and counts them in done_,
 * which run() waits on. parts_, the engagement state and the thread list are plain members, so
 * calls to run() must not overlap.
 */
#include "client2/engine/transport/tun_crypto_pool.h"

#include "common/log.h"

#include <algorithm>
#include <cstdlib>

bool crypto_engagement::next(size_t n)
{
    // The streak counts batches that speak against the present state.
    const bool against = on_ ? n < keeps_up : n >= saturated;
    // One batch that does not speak against the state restarts the count: seven batches of 48
    // followed by one of 47 leave the workers off, while an eighth of 48 turns them on for that
    // very batch.
    streak_ = against ? streak_ + 1 : 0;
    if (streak_ >= (on_ ? release_after : engage_after)) {
        on_ = !on_;
        streak_ = 0;
    }
    return on_;
}

size_t crypto_worker_count(const char* env, size_t max_workers)
{
    // Checking the first character keeps out the sign and leading blanks that strtoul would
    // accept. With a maximum of 7, "12" gives 7 and "4x" gives 0.
    if (!env || *env < '0' || *env > '9')
        return 0;
    char* end = nullptr;
    const unsigned long n = std::strtoul(env, &end, 10);
    return *end ? 0 : std::min<size_t>(n, max_workers);
}

tun_crypto_pool::tun_crypto_pool(size_t workers, bool always) : always_(always)
{
    if (!workers)
        workers = crypto_worker_count(std::getenv("TARNELL_CRYPTO_WORKERS"), max_workers);
    wanted_ = std::min(workers, max_workers);
}

tun_crypto_pool::~tun_crypto_pool()
{
    // quit_ is set before the release increment of offers_, so a worker woken by the new count
    // also sees it.
    quit_.store(true, std::memory_order_relaxed);
    offers_.fetch_add(1, std::memory_order_release);
    offers_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

void tun_crypto_pool::work(const part& p)
{
    if (p.ok)
        open_batch(p.jobs, p.n, p.ok);
    else
        seal_batch(p.jobs, p.n);
}

void tun_crypto_pool::start()
{
    threads_.reserve(wanted_);
    for (size_t i = 0; i < wanted_; ++i)
        threads_.emplace_back([this] { worker_loop(); });
    log_printf("tun: %zu crypto worker threads, taking part %s\n", wanted_,
               always_ ? "in every large batch" : "while the loop thread is saturated");
}

void tun_crypto_pool::worker_loop()
{
    // start() runs before the first offer is counted, so a thread that gets going late finds 1
    // instead of 0 and does not sleep through it.
    uint32_t seen = 0;
    for (;;) {
        offers_.wait(seen, std::memory_order_acquire);
        seen = offers_.load(std::memory_order_acquire);
        if (quit_.load(std::memory_order_relaxed))
            return;
        while (take_part()) {
        }
    }
}

bool tun_crypto_pool::take_part()
{
    uint64_t c = claim_.load(std::memory_order_acquire);
    for (;;) {
        const uint64_t parts = c >> 8 & 0xFF, next = c & 0xFF;
        if (next >= parts)
            return false;
        if (claim_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
            // The entry stays valid here: run() refills parts_ only after done_ has reached the
            // count, which includes this part.
            work(parts_[next]);
            if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == parts)
                done_.notify_one();
            return true;
        }
    }
}

void tun_crypto_pool::run(const seal_job* jobs, size_t n, bool* ok)
{
    // next() is evaluated first so that small batches are counted too; otherwise the workers would
    // not be released when the load drops.
    if (wanted_ == 0 || !(engagement_.next(n) || always_) || n < min_split) {
        work({jobs, n, ok});
        return;
    }
    if (threads_.empty())
        start();
    // Parts of at least half of min_split jobs.
    const size_t parts = std::min(wanted_ + 1, n / (min_split / 2));
    // With 7 workers, 70 jobs make min(8, 70 / 16) = 4 parts, of 18, 18, 17 and 17 jobs.
    const size_t each = n / parts, extra = n % parts;
    for (size_t i = 0, at = 0; i < parts; ++i) {
        const size_t k = each + (i < extra ? 1 : 0);
        parts_[i] = {jobs + at, k, ok ? ok + at : nullptr};
        at += k;
    }
    // The reset must precede the store to claim_, or a quickly finished part would be wiped from
    // the count and the wait would not end.
    done_.store(0, std::memory_order_relaxed);
    const uint64_t serial = (claim_.load(std::memory_order_relaxed) >> 16) + 1;
    claim_.store(serial << 16 | uint64_t(parts) << 8, std::memory_order_release);
    offers_.fetch_add(1, std::memory_order_release);
    // As many workers as there are parts beside the loop thread's own; the
    // rest sleep on.
    for (size_t i = 1; i < parts; ++i)
        offers_.notify_one();
    split_++;
    while (take_part()) {
    }
    // What is left is being done by workers that started on it: wait a
    // little on the spot before sleeping.
    for (int spin = 0; spin < 4000; ++spin)
        if (done_.load(std::memory_order_acquire) == parts)
            return;
    // Workers notify only on the last part, and reloading v before each wait keeps an already
    // finished batch from being slept on.
    for (uint32_t v = done_.load(std::memory_order_acquire); v != parts; v = done_.load(std::memory_order_acquire))
        done_.wait(v, std::memory_order_acquire);
}
