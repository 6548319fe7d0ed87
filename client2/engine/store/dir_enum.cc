/*
 * Gathers one page of the names that start with a prefix, stored without it.
 */
#include "client2/engine/store/dir_enum.h"

#include "common/log.h"

bool dir_enum::on_item(const dir_item& item)
{
    if (!ASSERT(ids))
        return false;
    if (count == 0)
        return false;
    if (item.name.compare(0, prefix.size(), prefix) != 0)
        return true;
    // Only matching names use up the skip.
    if (skip > 0) {
        skip--;
        return true;
    }
    ids->insert(item.name.substr(prefix.size()));
    return --count > 0;
}
