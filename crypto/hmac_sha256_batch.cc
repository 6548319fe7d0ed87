#include "crypto/hmac_sha256_batch.h"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>

namespace {

constexpr size_t block = 64;
constexpr uint32_t sha256_init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline void store_be32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline void store_be64(uint8_t* p, uint64_t v)
{
    store_be32(p, uint32_t(v >> 32));
    store_be32(p + 4, uint32_t(v));
}

// The final block or two of a message whose `total` bytes (pads included)
// end with the `rem` bytes at `tail`: 0x80, zeros, the length in bits.
// Returns the number of blocks written to `out` (128 bytes), which may be
// `tail` itself.
size_t pad(const uint8_t* tail, size_t rem, uint64_t total, uint8_t* out)
{
    const size_t blocks = rem + 9 <= block ? 1 : 2;
    // A message that ends on a block boundary has no tail, and its pointer may
    // be null: memmove's arguments must be valid even for zero bytes.
    if (rem)
        memmove(out, tail, rem);
    out[rem] = 0x80;
    memset(out + rem + 1, 0, blocks * block - rem - 9);
    store_be64(out + blocks * block - 8, total * 8);
    return blocks;
}

void digest_bytes(const uint32_t h[8], uint8_t* out)
{
    for (int i = 0; i < 8; ++i)
        store_be32(out + 4 * i, h[i]);
}

// The rest of one message from state `h`: its `len` bytes at `data`, the
// last of `total` bytes hashed, into the 32-byte digest `out`.
void finish(const sha256_engine& e, uint32_t h[8], const uint8_t* data, size_t len, uint64_t total, uint8_t* out)
{
    e.compress(h, data, len / block);
    alignas(16) uint8_t tail[2 * block];
    const size_t whole = len / block * block;
    e.compress(h, tail, pad(data + whole, len - whole, total, tail));
    digest_bytes(h, out);
    OPENSSL_cleanse(tail, sizeof tail);
}

// A message's way through the lanes: its own whole blocks, then its padded
// tail from `buf`, then the outer block, also in `buf`.
struct message {
    const hmac_sha256_job* job;
    int phase; // 0: data, 1: tail, 2: outer
    alignas(16) uint8_t buf[2 * block];
};

struct lane_work {
    sha256_lanes l;
    message m[sha256_lanes::max];
};

void start(lane_work& w, int i, const hmac_sha256_job& j)
{
    sha256_lane& lane = w.l.lane[i];
    memcpy(lane.h, j.key->inner, sizeof lane.h);
    w.m[i].job = &j;
    w.m[i].phase = 0;
    lane.p = j.data;
    lane.left = j.len / block;
}

// Moves lane i on after its current blocks; false when its message is done.
bool advance(lane_work& w, int i)
{
    sha256_lane& lane = w.l.lane[i];
    message& m = w.m[i];
    const hmac_sha256_job& j = *m.job;
    if (m.phase == 0) {
        const size_t whole = j.len / block * block;
        lane.left = pad(j.data + whole, j.len - whole, block + j.len, m.buf);
        lane.p = m.buf;
        m.phase = 1;
        return true;
    }
    if (m.phase == 1) {
        digest_bytes(lane.h, m.buf);
        pad(m.buf, 32, block + 32, m.buf);
        memcpy(lane.h, j.key->outer, sizeof lane.h);
        lane.p = m.buf;
        lane.left = 1;
        m.phase = 2;
        return true;
    }
    uint8_t full[32];
    digest_bytes(lane.h, full);
    memcpy(j.tag, full, std::min<size_t>(j.tag_len, 32));
    return false;
}

} // namespace

void hmac_sha256_key::set(const void* key, size_t len)
{
    uint8_t k[block] = {};
    if (len > block) {
        uint32_t h[8];
        memcpy(h, sha256_init, sizeof h);
        finish(sha256_engine_best(), h, static_cast<const uint8_t*>(key), len, len, k);
        OPENSSL_cleanse(h, sizeof h);
    } else if (len) {
        memcpy(k, key, len);
    }
    uint8_t pad_block[block];
    for (size_t i = 0; i < block; ++i)
        pad_block[i] = k[i] ^ 0x36;
    memcpy(inner, sha256_init, sizeof inner);
    sha256_engine_best().compress(inner, pad_block, 1);
    for (size_t i = 0; i < block; ++i)
        pad_block[i] = k[i] ^ 0x5C;
    memcpy(outer, sha256_init, sizeof outer);
    sha256_engine_best().compress(outer, pad_block, 1);
    OPENSSL_cleanse(k, sizeof k);
    OPENSSL_cleanse(pad_block, sizeof pad_block);
}

void hmac_sha256_key::clear()
{
    OPENSSL_cleanse(inner, sizeof inner);
    OPENSSL_cleanse(outer, sizeof outer);
}

void hmac_sha256_batch(const hmac_sha256_job* jobs, size_t n, const sha256_engine& e)
{
    // An engine much wider than the batch would mostly compute idle lanes.
    if (2 * n < size_t(e.width)) {
        for (size_t i = 0; i < n; ++i)
            hmac_sha256(*jobs[i].key, jobs[i].data, jobs[i].len, jobs[i].tag, jobs[i].tag_len, e);
        return;
    }
    lane_work w;
    const int width = std::min(e.width, sha256_lanes::max);
    size_t next = 0;
    int active = 0;
    while (active < width && next < n)
        start(w, active++, jobs[next++]);
    while (active) {
        // A lane may have nothing left in its current phase (no whole data
        // blocks); it moves on before the kernel runs.
        for (int i = 0; i < active;) {
            if (w.l.lane[i].left) {
                ++i;
            } else if (advance(w, i)) {
                continue;
            } else if (next < n) {
                start(w, i, jobs[next++]);
            } else if (--active != i) {
                w.l.lane[i] = w.l.lane[active];
                w.m[i].job = w.m[active].job;
                w.m[i].phase = w.m[active].phase;
                memcpy(w.m[i].buf, w.m[active].buf, sizeof w.m[i].buf);
                // A lane reading from its own buffer follows it.
                if (w.l.lane[i].p >= w.m[active].buf && w.l.lane[i].p < w.m[active].buf + sizeof w.m[i].buf)
                    w.l.lane[i].p = w.m[i].buf + (w.l.lane[i].p - w.m[active].buf);
            }
        }
        if (!active)
            break;
        size_t steps = w.l.lane[0].left;
        for (int i = 1; i < active; ++i)
            steps = std::min(steps, w.l.lane[i].left);
        e.lanes(w.l, active, steps);
        for (int i = 0; i < active; ++i)
            w.l.lane[i].left -= steps;
    }
    OPENSSL_cleanse(&w, sizeof w);
}

void hmac_sha256_batch(const hmac_sha256_job* jobs, size_t n)
{
    hmac_sha256_batch(jobs, n, sha256_engine_for_batch(n));
}

void hmac_sha256(const hmac_sha256_key& key, const void* data, size_t len, uint8_t* tag, size_t tag_len,
                 const sha256_engine& e)
{
    uint32_t h[8];
    uint8_t inner[32], full[32];
    memcpy(h, key.inner, sizeof h);
    finish(e, h, static_cast<const uint8_t*>(data), len, block + len, inner);
    memcpy(h, key.outer, sizeof h);
    finish(e, h, inner, sizeof inner, block + sizeof inner, full);
    memcpy(tag, full, std::min<size_t>(tag_len, 32));
    OPENSSL_cleanse(h, sizeof h);
}
