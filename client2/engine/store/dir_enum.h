#pragma once

// Collects the ids of the per-peer files of one kind from a folder scan:
// the part of each name after `prefix`, passing over the first `skip`
// matches and stopping once `count` are collected. The request that lists
// stored keys scans with "t2-key-"; the session's clean-up after a sync
// with "t2-cfg-".
//
//   std::set<std::string> ids;
//   dir_enum e("t2-key-", 0, 100, &ids);
//   dir_scan(cfg.config_dir, e);

#include "platform/dir_scan.h"

#include <cstdint>
#include <set>
#include <string>

class dir_enum : public dir_item_cb {
public:
    dir_enum(std::string prefix, uint32_t skip, uint32_t count, std::set<std::string>* ids)
        : prefix(std::move(prefix)), skip(skip), count(count), ids(ids)
    {
    }

    // False stops the scan: no target set, or enough names collected.
    bool on_item(const dir_item& item) override;

    std::string prefix;
    uint32_t skip;                      // matches still to pass over
    uint32_t count;                     // names still wanted
    std::set<std::string>* ids;         // not owned
};
