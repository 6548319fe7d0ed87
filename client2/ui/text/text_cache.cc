#include "client2/ui/text/text_cache.h"

#include "client2/ui/text/lng.h"

#include <unordered_map>

std::string text_cache::text()
{
    if (text_.empty())
        text_ = lng_text(1, id_, 0);
    return text_;
}

text_cache& text_cache_for(uint32_t id)
{
    // Process-wide by design: a cache lives as long as the program. Nodes of
    // an unordered_map keep their place, so a reference stays valid.
    static std::unordered_map<uint32_t, text_cache> caches;
    return caches.try_emplace(id, id).first->second;
}

std::string cached_text(uint32_t id)
{
    return text_cache_for(id).text();
}
