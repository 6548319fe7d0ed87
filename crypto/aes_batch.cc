#include "crypto/aes_batch.h"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>

#include "crypto/aes_lanes.h"

namespace {

void each(aes_cbc_fn f, const aes_cbc_job* jobs, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (jobs[i].blocks)
            f(*jobs[i].ks, jobs[i].in, jobs[i].out, jobs[i].blocks, jobs[i].iv);
}

void take_job(aes_lanes& l, int i, const aes_cbc_job& j)
{
    l.lane[i] = {j.in, j.out, j.blocks};
    memcpy(l.chain[i], j.iv, 16);
    if (l.holds[i] == j.ks)
        return;
    l.holds[i] = j.ks;
    for (int r = 0; r <= j.ks->rounds; ++r)
        memcpy(l.keys[r][i], j.ks->enc + 16 * r, 16);
}

void move_lane(aes_lanes& l, int from, int to, int rounds)
{
    l.lane[to] = l.lane[from];
    memcpy(l.chain[to], l.chain[from], 16);
    if (l.holds[to] == l.holds[from])
        return;
    l.holds[to] = l.holds[from];
    for (int r = 0; r <= rounds; ++r)
        memcpy(l.keys[r][to], l.keys[r][from], 16);
}

} // namespace

void aes_cbc_encrypt_batch(const aes_cbc_job* jobs, size_t n, const aes_engine& e)
{
    if (e.lanes)
        aes_lanes_encrypt(jobs, n, e.lane_width, e.lanes);
    else
        each(e.cbc_encrypt, jobs, n);
}

// Every engine decrypts several blocks of a packet at once already.
void aes_cbc_decrypt_batch(const aes_cbc_job* jobs, size_t n, const aes_engine& e)
{
    each(e.cbc_decrypt, jobs, n);
}

void aes_lanes_encrypt(const aes_cbc_job* jobs, size_t n, int width, aes_lane_kernel kernel)
{
    width = std::min(width, aes_lanes::max);
    aes_lanes l;
    // A kernel rounds the lanes up to whole vectors and computes the unused
    // ones from lane 0's input and whatever keys and chains their slots
    // hold; zeroing them once keeps that well defined.
    memset(l.keys, 0, sizeof l.keys);
    memset(l.chain, 0, sizeof l.chain);
    for (auto& h : l.holds)
        h = nullptr;
    bool mixed = false;
    for (int rounds : {14, 12, 10}) {
        size_t next = 0;
        auto next_job = [&]() -> const aes_cbc_job* {
            while (next < n) {
                const aes_cbc_job& j = jobs[next++];
                if (j.blocks && j.ks->rounds == rounds)
                    return &j;
                mixed |= j.blocks && j.ks->rounds != rounds;
            }
            return nullptr;
        };
        int active = 0;
        for (const aes_cbc_job* j; active < width && (j = next_job());)
            take_job(l, active++, *j);
        while (active) {
            size_t steps = l.lane[0].left;
            for (int i = 1; i < active; ++i)
                steps = std::min(steps, l.lane[i].left);
            kernel(l, active, steps, rounds);
            for (int i = 0; i < active; ++i)
                l.lane[i].left -= steps;
            // Finished lanes take the next jobs; once none are left, the
            // last lanes move down into the gaps, so the kernel's vectors
            // stay full. A lane moved down may have finished too.
            for (int i = 0; i < active;) {
                if (l.lane[i].left) {
                    ++i;
                } else if (const aes_cbc_job* j = next_job()) {
                    take_job(l, i++, *j);
                } else if (--active != i) {
                    move_lane(l, active, i, rounds);
                }
            }
        }
        if (!mixed)
            break;
    }
    OPENSSL_cleanse(l.keys, sizeof l.keys);
}
