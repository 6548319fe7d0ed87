#include "client2/engine/store/engine_config.h"

#include "client2/shared/cfg_secret.h"
#include "client2/shared/icmp_probe.h"
#include "platform/os_version.h"
#include "stack/obf_stream.h"

#include <random>

namespace {

// LLMNR answers only where the system has no responder of its own, which
// is where its version cannot be read or is older than 6.
bool default_llmnr()
{
    os_version_info v;
    return !os_version_get(v) || v.major < 6;
}

// The first-start marker: any number the session does not read as one of
// its two markers, which lie far above this range.
uint32_t draw_amn()
{
    std::random_device rd;
    return rd() % 32768;
}

} // namespace

engine_config::engine_config()
    : value_key(cfg_default_value_key()),
      probe_key(icmp_probe_default_key()),
      obf_multiplier(obf_default_params.multiplier),
      obf_addend(obf_default_params.addend)
{
    stage_auth_type = peer_defaults.auth_type;
    stage_addr_type = peer_defaults.addr_type;

    vpn_domain_cfg null_domain;
    null_domain.enabled = false;
    null_domain.addr_type = VPN_ADDR_local;
    vpn[vpn_null_domain] = null_domain;
    vpn_domain_cfg default_domain;
    default_domain.enabled = true;
    default_domain.l2 = false;
    vpn[vpn_default_domain] = default_domain;

    mdns_auto = true;
    llmnr_auto = default_llmnr();
    amn = draw_amn();
    bind_keys();
}

engine_config::engine_config(const engine_config& other) : shared_config(other)
{
    copy_from(other);
    bind_keys();
}

engine_config& engine_config::operator=(const engine_config& other)
{
    if (this != &other) {
        // A password's block may be given up by the assignment: nothing of
        // it stays behind (the peers' default wipes itself).
        secret_wipe(login_pass);
        secret_wipe(pxy_pass);
        shared_config::operator=(other);
        copy_from(other);
    }
    return *this;
}

engine_config::~engine_config()
{
    secret_wipe(value_key);
}

void engine_config::copy_from(const engine_config& o)
{
    log_rotate = o.log_rotate;
    rsa_bits = o.rsa_bits;
    client_priv = o.client_priv;
    server_key_to_write = o.server_key_to_write;
    client_key_to_write = o.client_key_to_write;
    link_stats = o.link_stats;
    rddp_queue_bytes = o.rddp_queue_bytes;
    nick_aging = o.nick_aging;
    stop_limit = o.stop_limit;
    deploy_id = o.deploy_id;
    value_key = o.value_key;
    probe_key = o.probe_key;
    stage_auth_type = o.stage_auth_type;
    stage_addr_type = o.stage_addr_type;
    deploy_id_text = o.deploy_id_text;
    deploy_email = o.deploy_email;
    vpn = o.vpn;
    vpn_reinstall = o.vpn_reinstall;
    vpn_bridge = o.vpn_bridge;
    supr_guid = o.supr_guid;
    ipc_io_buff = o.ipc_io_buff;
    ipc_pipe_buff = o.ipc_pipe_buff;
    ipc_max_clients = o.ipc_max_clients;
    chat_kept_mib = o.chat_kept_mib;
    last_upd_time = o.last_upd_time;
    lock_upd_interval = o.lock_upd_interval;
    force_upd_interval = o.force_upd_interval;
    force_upd_random = o.force_upd_random;
    next_update_check = o.next_update_check;
    amn = o.amn;
    avc_url = o.avc_url;
    update_trust_file = o.update_trust_file;
    update_signer = o.update_signer;
    update_program = o.update_program;
    update_installer = o.update_installer;
    tap_open_retry_num = o.tap_open_retry_num;
    tap_open_delay = o.tap_open_delay;
    use_legacy_driver = o.use_legacy_driver;
    test_string = o.test_string;
    lb_dc_net = o.lb_dc_net;
    obf_multiplier = o.obf_multiplier;
    obf_addend = o.obf_addend;
}

std::string engine_config::path(const char* name) const
{
    return config_dir + "/" + name;
}
