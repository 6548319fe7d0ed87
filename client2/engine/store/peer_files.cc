#include "client2/engine/store/peer_files.h"

#include "client2/shared/cfg_secret.h"
#include "client2/shared/secret_record.h"
#include "common/log.h"
#include "platform/file.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* prefix_cfg = "t2-cfg-";
constexpr const char* prefix_key = "t2-key-";
constexpr const char* prefix_sta = "t2-sta-";
constexpr size_t max_id = 64;

bool write_whole(const std::string& path, const bytes& data)
{
    if (os_replace_file(path, data.data(), data.size()))
        return true;
    log_printf("cfg: cannot write [%s]: %s\n", path.c_str(), strerror(errno));
    return false;
}

void merge_peer_cfg(shared_peer_cfg& out, const shared_peer_cfg& f)
{
    uint32_t m = f.mask;
    if (m & PCM_auth) {
        out.auth_type = f.auth_type;
        out.auth_pass = f.auth_pass;
    }
    if (m & PCM_options) {
        out.sa_options = (out.sa_options & ~f.sa_mask) | (f.sa_options & f.sa_mask);
        out.sa_mask = f.sa_mask;
    }
    if (m & PCM_ka_tcp)
        out.ka_tcp_link = f.ka_tcp_link;
    if (m & PCM_ka_udp)
        out.ka_udp_link = f.ka_udp_link;
    if (m & PCM_ka_srv)
        out.ka_srv_link = f.ka_srv_link;
    if (m & PCM_link) {
        out.link_rtt = f.link_rtt;
        out.link_loss = f.link_loss;
    }
    if (m & PCM_block)
        out.block_mask = f.block_mask;
    if (m & PCM_domain)
        out.domain = f.domain;
    if (m & PCM_log)
        out.log_traffic = f.log_traffic;
    if (m & PCM_addr) {
        out.addr_type = f.addr_type;
        out.vpn_addr = f.vpn_addr;
    }
    if (m & PCM_alias)
        out.alias_addr = f.alias_addr;
    out.mask = m;
}

} // namespace

bool id_is_file_name(const std::string& id)
{
    if (id.empty() || id.size() > max_id || id == "." || id == "..")
        return false;
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return false;
    return true;
}

bool peer_file_path(const engine_config& cfg, const char* prefix, const std::string& id, std::string& path)
{
    if (!id_is_file_name(id)) {
        log_printf("cfg: id refused for a %s file\n", prefix);
        return false;
    }
    path = cfg.path(prefix) + id;
    return true;
}

namespace {

// The peer's file: its settings with the password sealed under the value
// key. False, logged, when the password cannot be sealed (longer than
// cfg_sealed_max: nothing is written then) or the file cannot be written.
bool write_peer_pc(const engine_config& cfg, const std::string& path, const shared_peer_cfg& r)
{
    shared_peer_cfg sealed = r;
    if (!r.auth_pass.empty()) {
        std::string value;
        if (!cfg_value_seal(r.auth_pass, value, cfg.value_key)) {
            log_printf("cfg: cannot write [%s]\n", path.c_str());
            return false;
        }
        sealed.auth_pass = std::move(value);
    }
    bytes data;
    shared_peer_cfg_write(data, sealed, nullptr, peer_cfg_sealed_version);
    return write_whole(path, data);
}

// Whether the stored password of a file of `version` gives its text back
// under the folder's value key; `plain` then holds it.
bool peer_pass_opens(const engine_config& cfg, uint8_t version, const std::string& stored, std::string& plain)
{
    if (version >= peer_cfg_sealed_version)
        return cfg_value_unseal(stored, plain, cfg.value_key);
    if (version == peer_cfg_encrypted_version)
        return cfg_value_decrypt(stored, plain, cfg.value_key);
    plain = stored;
    return true;
}

// The password of a file of `version` in the clear, or false (logged by the
// file's name, never shown) when its stored form does not give one back.
bool open_peer_pass(const engine_config& cfg, const std::string& path, uint8_t version, secret_string& pass)
{
    std::string plain;
    if (peer_pass_opens(cfg, version, pass.str(), plain)) {
        pass = std::move(plain);
        return true;
    }
    if (version >= peer_cfg_sealed_version)
        log_printf("cfg: the password in [%s] fails its check (damaged, or another value key's), not set\n",
                   path.c_str());
    else
        log_printf("cfg: the password in [%s] does not decrypt, not set\n", path.c_str());
    return false;
}

// The peer's file at `path` read whole into `out`, and its file version;
// false when it is missing or not a whole record.
bool read_peer_file(const std::string& path, shared_peer_cfg& out, uint8_t& version)
{
    secret_msg data;
    if (!os_read_file(path, data.b))
        return false;
    try {
        parser p(data.b);
        shared_peer_cfg_read(p, out);
        p.expect_end();
    } catch (const parser::err&) {
        return false;
    }
    version = static_cast<uint8_t>(data.b[0]);
    return true;
}

// A stored password that this folder's value key does not open: its bytes
// and the file version whose form they are in.
struct unopened_pass {
    uint8_t version = 0;
    secret_string stored;
};

// Whether the file at `path` holds a password that does not open (another
// value key's, or damaged); `out` then has it as it is stored.
bool stored_pass_unopened(const engine_config& cfg, const std::string& path, unopened_pass& out)
{
    shared_peer_cfg f;
    uint8_t version = 0;
    if (!read_peer_file(path, f, version))
        return false;
    std::string plain;
    const bool opens = f.auth_pass.empty() || peer_pass_opens(cfg, version, f.auth_pass.str(), plain);
    secret_wipe(plain);
    if (opens)
        return false;
    out.version = version;
    out.stored = std::move(f.auth_pass);
    return true;
}

} // namespace

void engine_load_peer_pc(const engine_config& cfg, const std::string& id, shared_peer_cfg& out, bool merge)
{
    out = cfg.peer_defaults;
    std::string path;
    shared_peer_cfg f;
    uint8_t version = 0;
    if (!peer_file_path(cfg, prefix_cfg, id, path) || !read_peer_file(path, f, version))
        return;
    if (!f.auth_pass.empty()) {
        if (!open_peer_pass(cfg, path, version, f.auth_pass)) {
            // Kept as it is: the right value key may yet come back.
            f.auth_pass.clear();
        } else if (version < peer_cfg_sealed_version && write_peer_pc(cfg, path, f)) {
            // An older version's password, in the clear or encrypted
            // without a check: kept, sealed from now on.
            log_printf("cfg: [%s] written again with its password sealed\n", path.c_str());
        }
    }
    if (merge)
        merge_peer_cfg(out, f);
    else
        out = f;
}

bool engine_save_peer_pc(const engine_config& cfg, const std::string& id, const shared_peer_cfg& r)
{
    std::string path;
    if (!peer_file_path(cfg, prefix_cfg, id, path))
        return false;
    // A load gives such a password as none, so a record that comes back
    // without one would erase it: it is written back as it was stored, in
    // its own file version, until a password is set, as the settings files
    // keep a value that they cannot read.
    unopened_pass kept;
    if (r.auth_pass.empty() && stored_pass_unopened(cfg, path, kept)) {
        shared_peer_cfg with_kept = r;
        with_kept.auth_pass = std::move(kept.stored);
        bytes data;
        shared_peer_cfg_write(data, with_kept, nullptr, kept.version);
        return write_whole(path, data);
    }
    return write_peer_pc(cfg, path, r);
}

bool engine_load_peer_key(const engine_config& cfg, const std::string& id, peer_key& out)
{
    std::string path;
    bytes data;
    if (!peer_file_path(cfg, prefix_key, id, path) || !os_read_file(path, data))
        return false;
    try {
        parser p(data);
        msg_get_u8(p);
        peer_key k;
        peer_key_read(p, k);
        p.expect_end();
        out = k;
        return true;
    } catch (const parser::err&) {
        log_printf("cfg: [%s] is damaged, deleted\n", path.c_str());
        os_remove(path);
        return false;
    }
}

bool engine_save_peer_key(const engine_config& cfg, const std::string& id, const peer_key& r)
{
    std::string path;
    if (!peer_file_path(cfg, prefix_key, id, path))
        return false;
    bytes data;
    msg_put_u8(data, 1);
    peer_key_write(data, r);
    return write_whole(path, data);
}

bool engine_delete_peer_key(const engine_config& cfg, const std::string& id)
{
    std::string path;
    if (!peer_file_path(cfg, prefix_key, id, path))
        return false;
    // Unlinked, never removed as a folder: a folder in the file's place is
    // none of ours, and it stays listed among the stored keys.
    if (os_unlink(path))
        return true;
    log_printf("cfg: cannot remove [%s]: %s\n", path.c_str(), strerror(errno));
    return false;
}

bool engine_load_peer_sta(const engine_config& cfg, const std::string& id, int64_t now_sec, std::string& nickname)
{
    std::string path;
    bytes data;
    if (!peer_file_path(cfg, prefix_sta, id, path) || !os_read_file(path, data))
        return false;
    uint32_t written;
    std::string nick;
    try {
        parser p(data);
        msg_get_u8(p);
        written = msg_get_u32(p);
        nick = msg_get_string(p);
        p.expect_end();
    } catch (const parser::err&) {
        return false;
    }
    // A clock set back makes the age negative: still young.
    if (now_sec - int64_t(written) >= int64_t(cfg.nick_aging))
        return false;
    nickname = std::move(nick);
    return true;
}

void engine_save_peer_sta(const engine_config& cfg, const std::string& id, int64_t now_sec,
                          const std::string& nickname)
{
    std::string path;
    if (!peer_file_path(cfg, prefix_sta, id, path))
        return;
    bytes data;
    msg_put_u8(data, 1);
    msg_put_u32(data, static_cast<uint32_t>(now_sec));
    msg_put_string(data, nickname);
    write_whole(path, data);
}
