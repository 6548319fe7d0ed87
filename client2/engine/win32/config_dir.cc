#include "client2/engine/win32/config_dir.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "client2/shared/client_id_text.h"
#include "client2/shared/save_leftovers.h"
#include "common/log.h"
#include "platform/dir_scan.h"
#include "platform/file.h"
#include "platform/file_move.h"
#include "platform/local_socket.h"
#include "platform/registry.h"

// "\?" keeps "??-" from reading as a trigraph.
const char* const config_file_patterns[] = {
    "t2-engine-notice",
    "t2-key-\?\?\?-\?\?\?-\?\?\?",
    "t2-sta-\?\?\?-\?\?\?-\?\?\?",
    "t2-cfg-\?\?\?-\?\?\?-\?\?\?",
    "t2-engine.cfg",
    "t2-engine-override.cfg",
    "t2-engine.id",
    "t2-engine.ini",
    "t2-client.key",
    "t2-server.key",
    "t2-engine.log",
    "t2-engine.cfg.bak",
    "t2-engine.id.bak",
    "t2-engine.ini.bak",
    "t2-engine.unread",
    "tarnell-update",
    "t2-engine.vpn",
    "t2-as.bin",
    "t2-as.bin.bak",
};
const size_t config_file_pattern_count = std::size(config_file_patterns);

namespace {

// The files that the engine saves by writing a temporary beside them and
// renaming it over them (os_replace_file): a crash mid-save may leave that
// temporary, and only such a temporary is the engine's to clear.
const char* const replaced_file_patterns[] = {
    "t2-engine.cfg", "t2-engine.cfg.bak", "t2-engine.id", "t2-engine.id.bak", "t2-engine.ini",
    "t2-engine.ini.bak", "t2-server.key", "t2-client.key", "t2-engine.vpn", "t2-engine-notice", "t2-engine.unread",
    "tarnell-update.pkg",
};

// The per-peer files' prefixes, each followed by a client id as the
// servers give them: three groups of digits joined by "-" (900-000-001).
const char* const peer_file_prefixes[] = {"t2-cfg-", "t2-key-", "t2-sta-"};

bool is_replaced_file(const std::string& target)
{
    for (const char* pattern : replaced_file_patterns)
        if (target == pattern)
            return true;
    for (const char* prefix : peer_file_prefixes)
        if (target.starts_with(prefix) && client_id_text_ok(std::string_view(target).substr(strlen(prefix))))
            return true;
    return false;
}

// Collects the entries of one or more folder listings.
class config_dir : public dir_item_cb {
public:
    bool on_item(const dir_item& item) override
    {
        items.push_back(item);
        return true;
    }
    std::vector<dir_item> items;
};

std::string without_trailing_slash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A user by name, or by number when the user has no name.
std::string user_text(uint32_t uid)
{
    std::string name = local_user_name(uid);
    return name == std::to_string(uid) ? "uid " + name : name;
}

} // namespace

bool config_dir_link_ok(const std::string& folder, std::string& real, std::string& why)
{
    real.clear();
    uint32_t owner = 0;
    std::string target;
    if (os_folder_link(folder, target, owner) != folder_link::folder)
        return true;
    if (owner != geteuid()) {
        why = "it is a link to " + target + ", which belongs to " + user_text(owner) + ", not to " +
              user_text(geteuid());
        return false;
    }
    real = target;
    return true;
}

bool config_dir_store(const std::string& folder)
{
    // The registry logs a failing write ("reg: ... failed, res: [..]").
    return reg_set_string(engine_product_key, engine_config_dir_value, folder);
}

bool config_dir_resolve(std::string& folder)
{
    std::string old;
    uint32_t type = 0;
    // A per-user record is a leftover of older versions: it goes, unread.
    if (reg_get_value(reg_root::current_user, engine_product_key, engine_config_dir_value, type, old))
        reg_delete_value(reg_root::current_user, engine_product_key, engine_config_dir_value);

    log_printf("cfg: check HKLM for EngineConfigDir\n");
    bool computed = false;
    if (read_record(reg_root::local_machine, folder) && !folder.empty()) {
        log_printf("cfg: found EngineConfigDir in HKLM, [%s]\n", folder.c_str());
    } else {
        log_printf("cfg: checking config path for first time\n");
        folder = config_service_folder();
        log_printf("cfg: found LocalService path, [%s]\n", folder.c_str());
        log_printf("cfg: final config path: [%s]\n", folder.c_str());
        computed = true;
    }
    // Before anything is made or recorded there.
    std::string real, why;
    if (!config_dir_link_ok(folder, real, why)) {
        log_printf("cfg: cannot use the configuration folder [%s]: %s\n", folder.c_str(), why.c_str());
        return false;
    }
    // The folder may be new on this machine, parents and all.
    bool there = os_mkdirs(folder, 0700);
    if (!there) {
        // Without its folder the engine could save nothing it learns.
        log_printf("cfg: cannot create [%s]: %s\n", folder.c_str(), strerror(errno));
        log_printf("cfg: cannot get Local AppData.");
        return false;
    }
    if (computed)
        config_dir_store(folder);
    return true;
}

namespace {

// Takes the bits outside `mode` away and logs when there were any; only
// from a folder with `folder`.
void restrict_mode(const std::string& path, unsigned mode, bool folder)
{
    unsigned old = 0;
    if (!(folder ? os_restrict_folder_mode(path, mode, old) : os_restrict_mode(path, mode, old))) {
        if (errno != ENOENT)
            log_printf("cfg: cannot restrict the access to [%s]: %s\n", path.c_str(), strerror(errno));
        return;
    }
    if (old & ~mode & 0777)
        log_printf("cfg: [%s] was mode %03o, now %03o\n", path.c_str(), old & 0777, old & mode & 0777);
}

} // namespace

void config_dir_secure(const std::string& folder)
{
    // Settings, keys and identity hold secrets that others must not read,
    // whatever made the folder or the files looser than the engine writes
    // them (a hand-made file, an older version, a copy).
    std::string dir = without_trailing_slash(folder);
    // The name is the folder's without its slash: a file of that name is
    // not the folder, and keeps its mode. A link in the folder's place (a
    // recorded folder moved to another disk) leads to the folder that holds
    // the files: that one is made private, when it is the engine's user's.
    std::string real, why;
    if (!config_dir_link_ok(dir, real, why)) {
        log_printf("cfg: [%s] left as it is: %s\n", dir.c_str(), why.c_str());
        return;
    }
    restrict_mode(real.empty() ? dir : real, 0700, true);
    config_dir files;
    for (size_t i = 0; i < config_file_pattern_count; ++i)
        dir_scan(dir, files, config_file_patterns[i]);
    for (auto& item : files.items)
        if (item.kind == DIR_file)
            restrict_mode(dir + "/" + item.name, 0600, false);

    // Another program's or the user's hidden file here (a ".t2-notes", a
    // ".t2-engine.cfg.backup") is not the engine's: only the exact names of
    // its own saves' temporaries go.
    remove_save_leftovers(dir, is_replaced_file, "cfg");
}

bool has_config(const std::string& folder)
{
    log_printf("cfg: has_config()\n");
    config_dir dir;
    bool found = false;
    if (!dir_scan(folder, dir)) {
        log_printf("dir: error, cannot scan dir, [%s]\n", folder.c_str());
    } else {
        for (auto& item : dir.items)
            if (item.kind == DIR_file && (item.name == "t2-engine.cfg" || item.name == "t2-engine-override.cfg"))
                found = true;
    }
    log_printf("cfg: has_config(), res: [%s]\n", found ? "true" : "false");
    return found;
}

bool config_dir_copy(const std::string& source, const std::string& destination, const char* const* patterns,
                     size_t pattern_count)
{
    log_printf("dir: copy directory: [%s] -> [%s], is_recursive: [%s], has patterns: [%s]\n", source.c_str(),
               destination.c_str(), "no", patterns ? "yes" : "no");
    config_dir dir;
    if (patterns) {
        for (size_t i = 0; i < pattern_count; ++i)
            dir_scan(source, dir, patterns[i]);
    } else if (!dir_scan(source, dir)) {
        log_printf("dir: copydir(), res: [%s]\n", "nok");
        return false;
    }
    log_printf("dir: md [%s], level: [%d]\n", destination.c_str(), 1);
    os_mkdirs(destination, 0700);

    bool ok = true;
    std::vector<std::string> moved;
    for (auto& item : dir.items) {
        if (item.kind != DIR_file)
            continue;
        log_printf("dir: move file [%s]\n", item.name.c_str());
        int err = os_move_file(source + "/" + item.name, destination + "/" + item.name);
        if (err == 0) {
            moved.push_back(item.name);
            continue;
        }
        log_printf("dir: move file [%s] failed: %s\n", item.name.c_str(), strerror(err));
        ok = false;
        break;
    }
    if (!ok) {
        // Keys and identity must never end up split between two folders.
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            int err = os_move_file(destination + "/" + *it, source + "/" + *it);
            if (err != 0)
                log_printf("dir: cannot move [%s] back: %s\n", it->c_str(), strerror(err));
        }
    }
    log_printf("dir: level: [%d], go up\n", 1);
    log_printf("dir: level: [%d]\n", 0);
    log_printf("dir: copydir(), res: [%s]\n", ok ? "ok" : "nok");
    return ok;
}

void config_path_check()
{
    log_printf("cfg: checking config path...\n");
    std::string service = config_service_folder();
    log_printf("cfg: found LocalService path, [%s]\n", service.c_str());
    std::string stored;
    if (!read_record(reg_root::local_machine, stored)) {
        log_printf("cfg: no config folder found (clean install)\n");
        return;
    }
    log_printf("cfg: got config folder: [%s]\n", stored.c_str());
    if (stored.empty()) {
        log_printf("cfg: EngineConfigDir is empty!\n");
        return;
    }
    // Paths compare exactly, letter case included; only a trailing slash
    // does not make another folder.
    if (without_trailing_slash(stored) == service) {
        log_printf("cfg: config is already in the folder of LocalService\n");
        return;
    }
    log_printf("cfg: stored config path is old\n");
    if (!has_config(stored)) {
        log_printf("cfg: no config found in current folder. changing location only\n");
        config_dir_store(service);
        return;
    }
    log_printf("cfg: config is in old folder\n");
    // Keys and identity go neither into nor out of another user's folder.
    for (const std::string& folder : {stored, service}) {
        std::string real, why;
        if (!config_dir_link_ok(folder, real, why)) {
            log_printf("cfg: config not moved, [%s]: %s\n", folder.c_str(), why.c_str());
            return;
        }
    }
    if (!config_dir_copy(stored, service, config_file_patterns, config_file_pattern_count))
        return;
    log_printf("cfg: create MOVEDCFG file\n");
    std::string marker = "Config moved to folder:\n" + service + "\n";
    if (!os_write_text(without_trailing_slash(stored) + "/MOVEDCFG.TXT", marker.c_str()))
        log_printf("cfg: cannot create MOVEDCFG file\n");
    config_dir_store(service);
    log_printf("cfg: old config has copied to the folder of LocalService\n");
}
