// What a settings change sets off while the engine runs: a new settings
// record from a user interface, a peer's changed own settings, and the
// account policy that the servers impose on a managed account.

#include "client2/engine/engine.h"

#include "client2/engine/store/dir_enum.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/store/peer_files.h"
#include "client2/shared/chat_records.h"
#include "common/log.h"
#include "platform/dir_scan.h"
#include "platform/ipv6_state.h"

#include <cstdint>
#include <limits>
#include <set>
#include <string>

namespace {

constexpr uint32_t core_bit_ipv6 = 0x20;
constexpr uint32_t core_bit_ipv6_only = 0x80;
constexpr uint32_t core_bits_ipv6 = core_bit_ipv6 | core_bit_ipv6_only;

// Account policy bits (state Bits2).
constexpr uint32_t acc_managed = 0x1 | 0x2;
constexpr uint32_t acc_no_save_pass = 0x10;   // with Bits bit 31
constexpr uint32_t acc_chat_log = 0x20;
constexpr uint32_t acc_debug_log = 0x40;
constexpr uint32_t acc_encrypt = 0x10000;
constexpr uint32_t acc_compress = 0x20000;
constexpr uint32_t bits_no_save_pass = 0x80000000;

// Tunnel option bits of Peer.SaOptions: each pair is "on" and "off".
constexpr uint32_t sa_encrypt_on = 0x1;
constexpr uint32_t sa_encrypt_off = 0x2;
constexpr uint32_t sa_compress_on = 0x4;
constexpr uint32_t sa_compress_off = 0x8;

// The system message that tells the user the account lost its attachment.
constexpr uint8_t sm_kind_account = 7;
constexpr uint8_t sm_detached = 4;

// The tunnel state in which changed authentication settings need a new
// key exchange.
constexpr uint32_t tunnel_kx_auth = 3;

bool auth_changed(const shared_peer_cfg& a, const shared_peer_cfg& b)
{
    if (a.auth_type != b.auth_type)
        return true;
    return a.auth_type == 2 && a.auth_pass != b.auth_pass;
}

void force_pair(uint32_t& options, bool on, uint32_t on_bit, uint32_t off_bit)
{
    options = on ? (options | on_bit) & ~off_bit : (options & ~on_bit) | off_bit;
}

} // namespace

uint8_t engine::apply_config(const engine_config& old, bool apply)
{
    if (!apply)
        return IPCR_ok;
    uint8_t result = IPCR_ok;
    uint32_t v6_old = old.core_bits & core_bits_ipv6;
    uint32_t v6_new = cfg.core_bits & core_bits_ipv6;
    if (v6_old != v6_new) {
        if (v6_new == core_bit_ipv6_only) {
            result = 4;
        } else {
            uint8_t supported = 0, installed = 0;
            bool probe_ok = get_ipv6_stack_state(supported, installed);
            uint8_t level = ipv6_support_level(probe_ok, supported, installed);
            log_printf("vpn: IPv6 support is: %d\n", level);
            st.ipv6_level = level;
            if (level < 3 && (v6_new & core_bit_ipv6)) {
                result = 7;
            } else {
                st.ipv6_cfg = 2;
                st.save();
            }
        }
        if (result != IPCR_ok)
            cfg.core_bits = (cfg.core_bits & ~core_bits_ipv6) | v6_old;
    }

    if (!old.debug_log && cfg.debug_log) {
        log_printf("sys: debug log enabled\n");
        log_printf("sys: version %s\n", version_tag_.c_str());
        log_printf("sys: os %s\n", cfg.os_desc.c_str());
    }
    if (old.peer_defaults.domain != cfg.peer_defaults.domain)
        vpn_.rebind_vpn_peers();
    if (old.core_status != cfg.core_status)
        ses_.send_status();
    if (old.core_bits != cfg.core_bits)
        ses_.send_bits();
    return result;
}

void engine::apply_peer_cfg(const std::string& id, const shared_peer_cfg& now, const shared_peer_cfg& old)
{
    peer* known_peer = ros_.find_peer(id);
    if (!ASSERT(known_peer))
        return;
    peer* p = known_peer;
    tunnel* t = &p->tun;
    if (auth_changed(now, old) && t->level == tunnel_kx_auth)
        tun_.service().mark_key_exchange(*p);
    vpn_.vpn_info().set_peer_alias(*p, now.mask & PCM_alias ? now.alias_addr : 0);
    tun_.service().service_tunnel(t);
    vpn_.move_vpn_peer(p);
    ipc_.ipc_set_peer(p);
}

void engine::apply_account_bits(uint32_t old_bits2, bool& changed)
{
    const uint32_t now = st.bits2;
    const uint32_t core_bits = cfg.core_bits;
    const bool save_pass = cfg.save_pass;
    const bool debug_log = cfg.debug_log;
    const bool chat_log = cfg.chat_log;
    const uint32_t sa_options = cfg.peer_defaults.sa_options;

    if ((old_bits2 & acc_attached) && !(now & acc_attached)) {
        sm_record m;
        m.kind = sm_kind_account;
        m.time = static_cast<uint32_t>(loop().now_sec());
        m.c = sm_detached;
        ipc_.ipc_sm_message(m);
    }
    if ((old_bits2 & acc_attach_pending) && !(now & acc_attach_pending)) {
        if (!(now & acc_attached))
            st.email.clear();
        else
            st.account_flag = true;
    }

    if (now & acc_managed) {
        cfg.save_pass = !((now & acc_no_save_pass) && (st.bits & bits_no_save_pass));
        cfg.chat_log = now & acc_chat_log;
        cfg.debug_log = now & acc_debug_log;
        uint32_t& options = cfg.peer_defaults.sa_options;
        force_pair(options, now & acc_encrypt, sa_encrypt_on, sa_encrypt_off);
        force_pair(options, now & acc_compress, sa_compress_on, sa_compress_off);

        // Once, on becoming managed: no peer keeps settings of its own
        // against the policy. Every stored file counts, also those of peers
        // that the engine does not know right now, so that none of them
        // brings old overrides back later; a peer without a file has none.
        if (!(old_bits2 & acc_managed)) {
            std::set<std::string> ids;
            dir_enum e("t2-cfg-", 0, std::numeric_limits<uint32_t>::max(), &ids);
            dir_scan(cfg.config_dir, e);
            for (const std::string& id : ids) {
                shared_peer_cfg r;
                engine_load_peer_pc(cfg, id, r, false);
                if (r.mask == 0 && r.sa_mask == 0)
                    continue;
                r.mask = 0;
                r.sa_mask = 0;
                // A file that could not be written keeps its overrides:
                // the clients are not told of a reset that did not happen.
                if (!engine_save_peer_pc(cfg, id, r)) {
                    log_printf("cfg: peer %s keeps its own settings against the account's policy: its file could "
                               "not be written\n", id.c_str());
                    continue;
                }
                ipc_.ipc_set_peer_cfg(id, r);
            }
        }
    }

    changed = changed || cfg.core_bits != core_bits || cfg.save_pass != save_pass || cfg.debug_log != debug_log
        || cfg.chat_log != chat_log || cfg.peer_defaults.sa_options != sa_options;
}
