#pragma once

// Folder listing for the configuration-folder enumerators.

#include <cstdint>
#include <string>

enum : uint32_t {
    DIR_file = 1,
    DIR_folder = 2,
};

struct dir_item {
    uint32_t kind; // DIR_file or DIR_folder (a link counts as what it points to)
    std::string name;
};

// Receives the entries of one dir_scan call, on the calling thread.
class dir_item_cb {
public:
    // False stops the listing.
    virtual bool on_item(const dir_item& item) = 0;
    virtual ~dir_item_cb() = default;
};

// Hands every entry of `folder` ("." and ".." included) that matches the
// shell pattern (all when null) to the callback in the order the system
// gives, until the callback returns false. False when the folder cannot be
// read or nothing matches.
bool dir_scan(const std::string& folder, dir_item_cb& cb, const char* pattern = nullptr);
