/*
 * Keeps a bounded number of replies by request digest and drops the one stored longest ago; put
 * renews an entry's age, find does not.
 */
#include "client2/engine/transport/tun_exchange_cache.h"

#include <algorithm>

void xhg_reply_cache::put(const bytes& digest, const bytes& reply)
{
    auto it = map_.find(digest);
    if (it != map_.end()) {
        it->second = reply;
        // Moved rather than added again, so order_ lists each digest of map_ once.
        order_.erase(std::find(order_.begin(), order_.end(), digest));
        order_.push_back(digest);
        return;
    }
    if (map_.size() >= capacity) {
        map_.erase(order_.front());
        order_.pop_front();
    }
    map_.emplace(digest, reply);
    order_.push_back(digest);
}

const bytes* xhg_reply_cache::find(const bytes& digest) const
{
    auto it = map_.find(digest);
    return it == map_.end() ? nullptr : &it->second;
}

void xhg_reply_cache::clear()
{
    map_.clear();
    order_.clear();
}
