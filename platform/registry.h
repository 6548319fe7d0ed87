#pragma once

// Registry values kept in typed key/value files. Two roots: the machine's
// file $TARNELL_ROOT/var/lib/tarnell-2/registry (0644 in a 0755 folder) and
// the user's file $XDG_CONFIG_HOME/tarnell-2/registry (0600 in 0700). Key
// paths use "\" between their parts; key paths and value names compare
// without regard to ASCII case. Values keep their type:
//   REG_sz, REG_expand_sz  the UTF-8 text, no terminator
//   REG_multi_sz           the texts, each ended by a 0 byte, then a 0 byte
//   REG_dword              4 bytes, least significant first
//   REG_binary             the bytes
// A change rewrites the file whole under an flock on "registry.lock" beside
// it (temporary file, fsync, rename), so readers never see half a file and
// two writers never lose each other's change. A file that others could
// change (group or world writable, or owned by another user than this one or
// root) is refused, since the values steer where the engine keeps its files.
//
// Callable from any thread; every call reads the file afresh.

#include <cstdint>
#include <string>
#include <vector>

enum class reg_root {
    local_machine,
    current_user,
};

enum : uint32_t {
    REG_sz = 1,
    REG_expand_sz = 2,
    REG_binary = 3,
    REG_dword = 4,
    REG_multi_sz = 7,
};

std::string reg_file_path(reg_root root);

// Reads one value. A missing or refused file or key returns false without a
// message; a missing value logs "reg: RegQueryValueEx '<name>' failed (2)"
// when `log_failure` is set.
bool reg_get_value(reg_root root, const std::string& key, const std::string& name, uint32_t& type,
                   std::string& data, bool log_failure = true);

// Creates the key when needed and stores the value.
bool reg_set_value(reg_root root, const std::string& key, const std::string& name, uint32_t type,
                   const std::string& data);
// A REG_sz value under the machine root.
bool reg_set_string(const std::string& key, const std::string& name, const std::string& text);

// True when the value is gone afterwards (also when the key or the value did
// not exist).
bool reg_delete_value(reg_root root, const std::string& key, const std::string& name);

// The last parts of the keys right below `key`, in the file's order (which
// sorts without case). False when the file cannot be read or `key` is
// neither a key nor above one.
bool reg_enum_subkeys(reg_root root, const std::string& key, std::vector<std::string>& names);

struct reg_entry {
    std::string name;
    uint32_t type = 0;
    std::string data;
};

// The values of `key`, in the file's order. False when the file cannot be
// read or the key does not exist.
bool reg_enum_values(reg_root root, const std::string& key, std::vector<reg_entry>& values);

// Removes the key with its values and every key below it. True when it is
// gone afterwards (also when it never existed).
bool reg_delete_key(reg_root root, const std::string& key);
