// The crypto workers: a large batch shared between the calling thread and
// the workers seals and opens exactly as one thread would, a forged packet
// among them is refused alone, and a small batch stays on the calling
// thread; the workers take part only while the batches say the loop
// thread is saturated, and there are none unless asked for.

#include "client2/engine/transport/tun_crypto_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Packets of `blocks` blocks, an IV and a 32-byte tag each, under two keys.
struct packets {
    explicit packets(size_t n)
    {
        std::mt19937 rnd(7);
        uint8_t key[2][32];
        for (auto& k : key)
            for (auto& b : k)
                b = uint8_t(rnd());
        for (int i = 0; i < 2; ++i) {
            aes_expand_key(ks[i], key[i], 32);
            mk[i].set(key[i] + 3, 29);
        }
        for (size_t i = 0; i < n; ++i) {
            const size_t blocks = 1 + i % 90;
            std::vector<uint8_t> p((blocks + 1) * 16 + 32);
            for (auto& b : p)
                b = uint8_t(rnd());
            bufs.push_back(p);
        }
        plain = bufs;
    }

    std::vector<seal_job> jobs()
    {
        std::vector<seal_job> j;
        for (size_t i = 0; i < bufs.size(); ++i) {
            uint8_t* p = bufs[i].data();
            const size_t text = bufs[i].size() - 32 - 16;
            j.push_back({{&ks[i % 2], p + text, p, p, text / 16}, {&mk[i % 2], p, text + 16, p + text + 16, 32}});
        }
        return j;
    }

    aes_schedule ks[2];
    hmac_sha256_key mk[2];
    std::vector<std::vector<uint8_t>> bufs, plain;
};

TEST(crypto_pool, a_shared_batch_seals_and_opens_as_one_thread_does)
{
    tun_crypto_pool pool(3, true);
    for (size_t n : {size_t(1), tun_crypto_pool::min_split - 1, tun_crypto_pool::min_split, size_t(64), size_t(77)}) {
        SCOPED_TRACE(n);
        packets alone(n), shared(n);
        std::vector<seal_job> a = alone.jobs(), s = shared.jobs();
        const uint64_t split_before = pool.split_batches();
        seal_batch(a.data(), n);
        pool.seal(s.data(), n);
        EXPECT_EQ(pool.split_batches() - split_before, n >= tun_crypto_pool::min_split ? 1u : 0u);
        ASSERT_EQ(shared.bufs, alone.bufs);

        // One forged packet: only it is refused, and left as it came.
        const size_t forged = n / 2;
        shared.bufs[forged][3] ^= 1;
        const std::vector<uint8_t> as_forged = shared.bufs[forged];
        std::unique_ptr<bool[]> ok(new bool[n]);
        pool.open(s.data(), n, ok.get());
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(ok[i], i != forged) << i;
            if (i == forged) {
                EXPECT_EQ(shared.bufs[i], as_forged);
                continue;
            }
            const size_t text = shared.bufs[i].size() - 48;
            EXPECT_EQ(0, std::memcmp(shared.bufs[i].data(), shared.plain[i].data(), text)) << i;
        }
    }
}

// Sequences of batch sizes and whether the workers take part in the last.
TEST(crypto_pool, the_workers_engage_only_while_batches_stay_full)
{
    using e = crypto_engagement;
    struct run {
        size_t n;      // batch size
        uint32_t times; // in a row
    };
    struct {
        const char* what;
        std::vector<run> runs;
        bool engaged;
    } cases[] = {
        {"a first batch", {{64, 1}}, false},
        {"full batches just short of the streak", {{64, e::engage_after - 1}}, false},
        {"full batches for the streak", {{64, e::engage_after}}, true},
        {"at the saturated size", {{e::saturated, e::engage_after}}, true},
        {"just under it", {{e::saturated - 1, e::engage_after * 4}}, false},
        {"one smaller batch restarts the streak",
         {{64, e::engage_after - 1}, {e::saturated - 1, 1}, {64, e::engage_after - 1}},
         false},
        {"middling batches keep the workers on", {{64, e::engage_after}, {e::keeps_up, e::release_after * 4}}, true},
        {"small batches short of the streak", {{64, e::engage_after}, {1, e::release_after - 1}}, true},
        {"small batches for the streak release them", {{64, e::engage_after}, {1, e::release_after}}, false},
        {"one middling batch restarts the release",
         {{64, e::engage_after}, {1, e::release_after - 1}, {20, 1}, {1, e::release_after - 1}},
         true},
        {"released, they engage again", {{64, e::engage_after}, {0, e::release_after}, {64, e::engage_after}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        crypto_engagement rule;
        bool on = false;
        for (const run& r : c.runs)
            for (uint32_t i = 0; i < r.times; ++i)
                on = rule.next(r.n);
        EXPECT_EQ(on, c.engaged);
        EXPECT_EQ(rule.engaged(), c.engaged);
    }
}

TEST(crypto_pool, a_pool_splits_only_saturated_batches_and_has_no_workers_unasked)
{
    tun_crypto_pool pool(2);
    packets p(64);
    std::vector<seal_job> j = p.jobs();
    for (uint32_t i = 0; i < crypto_engagement::engage_after; ++i)
        pool.seal(j.data(), 64);
    // The batch that completes the streak is the first one shared.
    EXPECT_EQ(pool.split_batches(), 1u);
    pool.seal(j.data(), 8);
    pool.seal(j.data(), 64);
    EXPECT_EQ(pool.split_batches(), 2u);

    struct {
        const char* env;
        size_t workers;
    } counts[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"3", 3}, {"7", 7}, {"99", 7}, {"-2", 0}, {"2x", 0}, {"x", 0}};
    for (const auto& c : counts)
        EXPECT_EQ(crypto_worker_count(c.env, tun_crypto_pool::max_workers), c.workers) << (c.env ? c.env : "null");
}

} // namespace
