// The files of the engine's settings: load, save and the identity file.

#include "client2/engine/store/engine_config.h"

#include "client2/engine/store/engine_keys.h"
#include "client2/engine/store/vpn_domain_file.h"
#include "client2/shared/cfg_file.h"
#include "client2/shared/cfg_secret.h"
#include "client2/shared/cfg_text.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "platform/file.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

constexpr const char* file_cfg = "t2-engine.cfg";
constexpr const char* file_override = "t2-engine-override.cfg";
constexpr const char* file_id = "t2-engine.id";
constexpr const char* file_server_key = "t2-server.key";
constexpr const char* file_client_key = "t2-client.key";
constexpr const char* file_vpn = "t2-engine.vpn";
constexpr const char* file_old_domains = "t2-engine.dom";
constexpr const char* file_log = "t2-engine.log";

// Server names of earlier releases that a load moves to today's defaults.
// The numbered TLS name is matched as the literal pattern, as releases that
// failed to fill it in wrote it.
constexpr const char* old_lb_host = "lb.tarnell.example";
constexpr const char* old_ssl_pattern = "ssl%02d.tarnell.example";
constexpr const char* old_ssl_host = "ssl.tarnell.example";

// Client key sizes that make sense; outside them generation would fail or
// take minutes on a typo.
constexpr uint32_t rsa_bits_min = 1024;
constexpr uint32_t rsa_bits_max = 8192;

constexpr size_t value_key_size = 32;

struct wiped_bytes {
    bytes buf;
    ~wiped_bytes() { secret_wipe(buf); }
};

bool is_alnum_text(const std::string& s)
{
    for (char c : s)
        if (!isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

constexpr const char* value_key_name = "Priv.ValueKey";

// Takes the value key from a settings text before the text is applied, so
// that encrypted values are read with the right key wherever its line
// stands. A line that is not 32 bytes in hex is logged and passed over.
void take_value_key(const std::string& file, const std::string& text, std::string& key)
{
    std::string raw;
    bool seen = false;
    cfg_table only;
    only[value_key_name] = cfg_bind_list(
        [&](const std::string& v) {
            raw = v;
            seen = true;
        },
        nullptr);
    cfg_parse_text(text, only);
    if (!seen)
        return;
    std::string k;
    for (size_t i = 0; i + 1 < raw.size() && raw.size() == 2 * value_key_size; i += 2) {
        int hi = hex_value(raw[i]), lo = hex_value(raw[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        k.push_back(static_cast<char>(hi << 4 | lo));
    }
    if (k.size() == value_key_size)
        key = k;
    else
        log_printf("cfg: %s in [%s] is not %zu bytes in hex, passed over\n", value_key_name, file.c_str(),
                   value_key_size);
    secret_wipe(k);
    secret_wipe(raw);
}

// While the files are applied, the value key line goes to a scratch
// variable: the key is settled first and must not change half-way.
class value_key_aside {
public:
    explicit value_key_aside(cfg_table& table) : table_(table), saved_(table[value_key_name])
    {
        table_[value_key_name] = cfg_bind_bytes(scratch_);
    }
    ~value_key_aside() { table_[value_key_name] = saved_; }
    value_key_aside(const value_key_aside&) = delete;
    value_key_aside& operator=(const value_key_aside&) = delete;

private:
    cfg_table& table_;
    cfg_entry saved_;
    std::string scratch_;
};

} // namespace

bool engine_config::create_id()
{
    id_to_write = !cfg_file_save(path(file_id), id_table);
    if (id_to_write) {
        id_error = strerror(errno);
        return false;
    }
    id_error.clear();
    if (on_id_written)
        on_id_written();
    return true;
}

bool engine_config::load()
{
    log_printf("cfg: load()\n");
    if (config_dir.empty()) {
        // Paths would be taken from the file system's root.
        log_printf("cfg: no configuration folder\n");
        return false;
    }

    std::string main_text, override_text;
    bool have_main = cfg_load(path(file_cfg), main_text);
    bool have_override = cfg_load(path(file_override), override_text);
    if (have_main)
        take_value_key(path(file_cfg), main_text, value_key);
    if (have_override)
        take_value_key(path(file_override), override_text, value_key);
    value_key_aside aside(main_table);
    if (have_main)
        cfg_parse_text(main_text, main_table);

    core_bits = (core_bits & ~core_bits_forced_off) | core_bits_forced_on;

    shared_config defaults;
    if (srv_addr == old_lb_host)
        srv_addr = defaults.srv_addr;
    if (ssl_addr == old_ssl_pattern || ssl_addr == old_ssl_host)
        ssl_addr = defaults.ssl_addr;

    path_kind id_kind = os_path_kind(path(file_id));
    if (id_kind != path_kind::missing && id_kind != path_kind::folder)
        cfg_file_load(path(file_id), id_table);
    else
        create_id();

    if (have_override)
        cfg_parse_text(override_text, main_table);

    peer_defaults.auth_type = stage_auth_type;
    peer_defaults.addr_type = stage_addr_type;

    parse_deploy_id();
    load_server_key();
    if (!load_client_key())
        return false;
    read_vpn_file();
    if (log_file.empty())
        log_file = path(file_log);
    return true;
}

void engine_config::parse_deploy_id()
{
    const std::string& t = deploy_id_text;
    std::string guid;
    bool ok = false;
    if (t.size() == 36 && t[8] == '-' && t[13] == '-' && t[18] == '-' && t[23] == '-'
        && guid_from_text(t, guid)) {
        deploy_id = guid;
        ok = true;
    } else if (t.size() == 40 && is_alnum_text(t)) {
        deploy_id = t;
        ok = true;
    }
    log_printf("dbg: deploy_id '%s' parse %s\n", t.c_str(), ok ? "ok" : "failed");
    deploy_pending = ok;
}

namespace {

// What the folder holds under a key file's name.
enum class key_file { parsed, absent, damaged };

// A missing or empty file holds no key to lose; anything else that does not
// read whole is damaged.
key_file read_key_file(const std::string& p, bytes& data)
{
    if (os_read_file(p, data))
        return key_file::parsed;
    uint64_t size = 0;
    path_kind kind = os_path_kind(p, &size);
    if (kind == path_kind::missing || (kind == path_kind::file && size == 0))
        return key_file::absent;
    log_printf("cfg: cannot read [%s]\n", p.c_str());
    return key_file::damaged;
}

} // namespace

// The write flags say whether the folder still lacks the key that memory
// holds, so a second load before the first save (the host's load, then the
// engine start's) keeps them set. A damaged server key file is left in
// place for its owner to mend; the built-in key serves meanwhile.
void engine_config::load_server_key()
{
    const std::string p = path(file_server_key);
    bytes data;
    key_file got = read_key_file(p, data);
    if (got == key_file::parsed && !server_key_parse(data, server_pub)) {
        log_printf("cfg: [%s] is damaged, the built-in key is used\n", p.c_str());
        got = key_file::damaged;
    }
    if (got != key_file::parsed && server_pub.n.is_zero())
        server_key_parse(builtin_server_key(), server_pub);
    server_key_to_write = got == key_file::absent;
    server_key_hash = server_key_fingerprint(server_pub);
}

bool engine_config::load_client_key()
{
    const std::string p = path(file_client_key);
    wiped_bytes data;
    key_file got = read_key_file(p, data.buf);
    if (got == key_file::damaged)
        return false;
    if (got == key_file::parsed && !client_key_parse(data.buf, client_pub, client_priv)) {
        log_printf("cfg: [%s] is damaged\n", p.c_str());
        return false;
    }
    log_printf("cfg: hkc set: [%d] [%d]\n", bn_bits(client_pub.n), bn_bits(client_priv.n));
    client_key_to_write = got == key_file::absent;
    if (!client_pub.n.is_zero() && !client_priv.n.is_zero())
        return true;
    uint32_t bits = rsa_bits;
    if (bits < rsa_bits_min || bits > rsa_bits_max) {
        log_printf("cfg: Priv.RSABits %u is out of range, 2048 is used\n", bits);
        bits = 2048;
    }
    if (rsa_generate_key(bits, client_pub, client_priv))
        client_key_to_write = true;
    else
        log_printf("cfg: cannot generate the client key\n");
    return true;
}

void engine_config::read_vpn_file()
{
    bytes data;
    if (os_read_file(path(file_vpn), data))
        vpn_domain_file_read(data, vpn);
}

bool engine_config::save()
{
    log_printf("cfg: save()\n");
    if (config_dir.empty()) {
        log_printf("cfg: no configuration folder\n");
        return false;
    }
    stage_auth_type = peer_defaults.auth_type;
    stage_addr_type = peer_defaults.addr_type;

    bool result = cfg_file_save(path(file_cfg), main_table);
    if (id_to_write && !create_id())
        result = false;

    log_printf("cfg: hks: [%d] [%d]\n", server_key_to_write, bn_bits(server_pub.n));
    if (server_key_to_write && !server_pub.n.is_zero()) {
        bytes rec;
        rsa_pubkey_write(rec, server_pub);
        if (os_replace_file(path(file_server_key), rec.data(), rec.size()))
            server_key_to_write = false;
        else
            result = false;
    }

    log_printf("cfg: hkc: [%d] [%d] [%d]\n", client_key_to_write, bn_bits(client_pub.n), bn_bits(client_priv.n));
    if (client_key_to_write && !client_pub.n.is_zero() && !client_priv.n.is_zero()) {
        wiped_bytes rec;
        client_key_write(rec.buf, client_pub, client_priv);
        // Replaced whole: a key file cut short by a crash would keep the
        // engine from starting.
        if (os_replace_file(path(file_client_key), rec.buf.data(), rec.buf.size()))
            client_key_to_write = false;
        else
            result = false;
    }

    if (!write_vpn_file())
        result = false;
    os_remove(path(file_old_domains));
    // Each step logs its own failure; the retries that follow are said once.
    if (!result && !unsaved)
        log_printf("cfg: settings not saved, trying again until they are\n");
    else if (result && unsaved)
        log_printf("cfg: settings saved after all\n");
    unsaved = !result;
    return result;
}

bool engine_config::write_vpn_file()
{
    bytes data = vpn_domain_file_write(vpn);
    if (data.empty())
        return os_remove(path(file_vpn));
    return os_replace_file(path(file_vpn), data.data(), data.size());
}
