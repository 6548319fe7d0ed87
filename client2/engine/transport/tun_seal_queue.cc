/*
 * Collects packets as pairs of a CBC job and a MAC job, then seals them in one batch. Jobs point
 * into keys_ and into the packets' own buffers, so both must stay put until seal_pending, which
 * empties both arrays together.
 */
#include "client2/engine/transport/tun_seal_queue.h"

#include "client2/engine/transport/tun_sa.h"

#include <openssl/crypto.h>

tun_seal_queue::~tun_seal_queue()
{
    seal_pending();
    OPENSSL_cleanse(keys_, sizeof keys_);
}

bool tun_seal_queue::takes(const tun_sa& sa) { return sa.schedule() && sa.mac.batch_key(); }

const tun_seal_queue::keys& tun_seal_queue::keys_for(const tun_sa& sa)
{
    for (size_t i = 0; i < key_count_; ++i)
        if (keys_[i].serial == sa.serial)
            return keys_[i];
    // Queued jobs still point at these slots, so they are sealed before one is reused.
    if (key_count_ == max_keys)
        seal_pending();
    keys& k = keys_[key_count_++];
    k.serial = sa.serial;
    k.aes = *sa.schedule();
    k.mac = *sa.mac.batch_key();
    return k;
}

void tun_seal_queue::add(const tun_sa& sa, uint8_t* text, size_t blocks, const uint8_t* iv, uint8_t* start,
                         size_t len)
{
    // Must come before keys_for: flushing afterwards would wipe the keys just looked up.
    if (n_ == max_jobs)
        seal_pending();
    const keys& k = keys_for(sa);
    seal_job& j = jobs_[n_++];
    j.cbc = {&k.aes, iv, text, text, blocks};
    j.mac = {&k.mac, start, len, start + len, sa.mac.tag_len()};
}

void tun_seal_queue::seal_pending()
{
    if (n_ && pool_)
        pool_->seal(jobs_, n_);
    else if (n_)
        seal_batch(jobs_, n_);
    n_ = 0;
    // The copies go with the packets they served.
    if (key_count_)
        OPENSSL_cleanse(keys_, key_count_ * sizeof(keys));
    key_count_ = 0;
}
