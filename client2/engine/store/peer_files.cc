#include "client2/engine/store/peer_files.h"

#include "client2/shared/cfg_secret.h"
#include "client2/shared/secret_record.h"
#include "common/log.h"
#include "platform/file.h"

namespace {

constexpr const char* prefix_cfg = "t2-cfg-";
constexpr const char* prefix_key = "t2-key-";
constexpr const char* prefix_sta = "t2-sta-";
constexpr size_t max_id = 64;

bool write_whole(const std::string& path, const bytes& data)
{
    if (os_replace_file(path, data.data(), data.size()))
        return true;
    log_printf("cfg: cannot write [%s]\n", path.c_str());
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

// The peer's file: its settings with the password encrypted under the
// value key, as the settings files keep theirs. False, logged, when the
// password cannot be encrypted (longer than cfg_secret_max: nothing is
// written then) or the file cannot be written.
bool write_peer_pc(const engine_config& cfg, const std::string& path, const shared_peer_cfg& r)
{
    shared_peer_cfg sealed = r;
    if (!r.auth_pass.empty()) {
        std::string value;
        if (!cfg_value_encrypt(r.auth_pass, value, cfg.value_key)) {
            log_printf("cfg: cannot write [%s]\n", path.c_str());
            return false;
        }
        sealed.auth_pass = std::move(value);
    }
    bytes data;
    shared_peer_cfg_write(data, sealed, nullptr, peer_cfg_sealed_version);
    return write_whole(path, data);
}

} // namespace

void engine_load_peer_pc(const engine_config& cfg, const std::string& id, shared_peer_cfg& out, bool merge)
{
    out = cfg.peer_defaults;
    std::string path;
    secret_msg data;
    if (!peer_file_path(cfg, prefix_cfg, id, path) || !os_read_file(path, data.b))
        return;
    shared_peer_cfg f;
    try {
        parser p(data.b);
        shared_peer_cfg_read(p, f);
        p.expect_end();
    } catch (const parser::err&) {
        return;
    }
    const uint8_t version = static_cast<uint8_t>(data.b[0]);
    if (version >= peer_cfg_sealed_version && !f.auth_pass.empty()) {
        std::string plain;
        if (cfg_value_decrypt(f.auth_pass, plain, cfg.value_key)) {
            f.auth_pass = std::move(plain);
        } else {
            // Another value key's, or damaged: named by file, never shown.
            log_printf("cfg: the password in [%s] does not decrypt, not set\n", path.c_str());
            f.auth_pass.clear();
        }
    } else if (version < peer_cfg_sealed_version && !f.auth_pass.empty()) {
        // Written by an older version with the password in the clear: it
        // is kept, encrypted from now on.
        if (write_peer_pc(cfg, path, f))
            log_printf("cfg: [%s] written again with its password encrypted\n", path.c_str());
    }
    if (merge)
        merge_peer_cfg(out, f);
    else
        out = f;
}

void engine_save_peer_pc(const engine_config& cfg, const std::string& id, const shared_peer_cfg& r)
{
    std::string path;
    if (peer_file_path(cfg, prefix_cfg, id, path))
        write_peer_pc(cfg, path, r);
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

void engine_save_peer_key(const engine_config& cfg, const std::string& id, const peer_key& r)
{
    std::string path;
    if (!peer_file_path(cfg, prefix_key, id, path))
        return;
    bytes data;
    msg_put_u8(data, 1);
    peer_key_write(data, r);
    write_whole(path, data);
}

void engine_delete_peer_key(const engine_config& cfg, const std::string& id)
{
    std::string path;
    if (peer_file_path(cfg, prefix_key, id, path))
        os_remove(path);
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
