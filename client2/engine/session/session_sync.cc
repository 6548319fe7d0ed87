// The synchronisation that ends the login: the request marks what the
// engine knows as stale and reports its direct links; the servers describe
// the account's networks again and then reply, and the reply removes what
// nobody claimed, takes the account's bits, goes online and starts the first
// actions of the session (cloud-host report, automatic nickname, deployment
// or attachment, the computer's identity, going online in the networks).
// Also the replies to the deployment and identity messages.

#include "client2/engine/session/session_login.h"

#include "client2/engine/session/server_session.h"

#include "client2/engine/engine_core.h"
#include "client2/engine/update/azure_check.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/engine_ctx.h"
#include "client2/engine/client_events.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/store/dir_enum.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_notice.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/store/peer_files.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/engine/vlan/vlan.h"
#include "client2/shared/chat_records.h"
#include "client2/shared/server_msg_types.h"
#include "common/log.h"
#include "common/text_forms.h"
#include "platform/file.h"

#include <limits>

namespace {

constexpr int32_t reconnect_delay_start = 7500;

// Core.Bits that the cloud-host check sets.
constexpr uint32_t core_bit_cloud = 0x4000;
constexpr uint32_t core_bit_cloud_pre = 0x40000;
// Bits of Bits copied into Core.Bits.
constexpr uint32_t bit_no_ipv4 = 0x80;
constexpr uint32_t bit_ipv6 = 0x20;
constexpr uint32_t bit_copied = 0x1000;
// Peer bits: the peer keeps its direct links across a sync.
constexpr uint32_t pbit_keeps_links = 0x40;

// Replies with this code settle nothing: the pending identity or deployment is kept.
constexpr uint8_t rc_retry_later = 248;
constexpr uint8_t rc_attach_needed = 167;
constexpr size_t guid_bytes = 16;
// The system message that reports a deployment's result.
constexpr uint8_t sm_kind_deploy = 8;

// The GUID's 16 bytes as Windows writes a GUID: the first three groups
// little-endian.
std::string guid_text_of(const std::string& g)
{
    // Indexes into the 16 bytes, with -1 for a dash. Bytes 00 01 02 up to 0F come out as
    // 03020100-0504-0706-0809-0A0B0C0D0E0F. The text must hold at least 16 bytes, which the caller
    // checks.
    static const int order[] = {3, 2, 1, 0, -1, 5, 4, -1, 7, 6, -1, 8, 9, -1, 10, 11, 12, 13, 14, 15};
    std::string out;
    char buf[3];
    for (int i : order) {
        if (i < 0) {
            out += '-';
            continue;
        }
        // The cast keeps bytes from 80 up at two digits; as a negative char, FF would be widened
        // to FFFFFFFF and cut by the buffer.
        std::snprintf(buf, sizeof buf, "%02X", static_cast<uint8_t>(g[static_cast<size_t>(i)]));
        out += buf;
    }
    return out;
}

} // namespace

// Changes both arguments: the account's bits gain the IPv6 bit when IPv4 is off, so 0x80 becomes
// 0xA0, and only then are the family bits copied. The result tells whether core_bits changed, not
// whether bits did.
bool account_bits_to_core(uint32_t& bits, uint32_t& core_bits)
{
    uint32_t before = core_bits;
    core_bits = (core_bits & ~bit_copied) | (bits & bit_copied);
    if (bits & bit_no_ipv4)
        bits |= bit_ipv6;
    core_bits = (core_bits & ~account_bits_family) | (bits & account_bits_family);
    return core_bits != before;
}

void session_login::send_msg_sync()
{
    log_printf("ses: << msg_sync ..\n");
    // Go-online requests of an earlier connection will never be answered:
    // none may hold its network back on this one. Cleared before the
    // servers describe the networks, whose own go-online requests count.
    ctx.ses.networks().forget_online_requests();
    // First half of a mark and sweep: whatever the servers do not describe again before their
    // reply is removed by delete_stale. It has to run before the request goes out.
    ctx.ros.mark_stale();

    // At most one entry for each peer, for its first direct link: 1 when that link runs over TCP,
    // else 0.
    std::vector<std::pair<std::string, uint32_t>> entries;
    ctx.ros.for_each_peer([&](peer& p) {
        if (!(p.bits & pbit_keeps_links))
            return;
        for (const ref_ptr<struct link>& l : p.tun.links) {
            if (l->kind != LINK_T_direct)
                continue;
            entries.emplace_back(p.id, l->tcp ? 1 : 0);
            log_printf("dbg: link to [%s] %d\n", p.id.c_str(), l->tcp ? 1 : 0);
            break;
        }
    });

    const azure_check& avc = ctx.core.cloud_check();
    // The old value, so that the settings are written only when a cloud bit was really added. The
    // bits are settled before the message is built because it carries them.
    uint32_t core_bits = cfg.core_bits;
    if (avc.done) {
        log_printf("avc: send detect at sync\n");
        if (avc.is_cloud)
            cfg.core_bits |= core_bit_cloud;
    }
    if (avc.amn_marker) {
        log_printf("avc: send pre at sync\n");
        cfg.core_bits |= core_bit_cloud_pre;
    }
    if (cfg.core_bits != core_bits)
        cfg.save();
    log_printf("ses:   sync bits: [%08x]\n", cfg.core_bits);

    bytes m;
    msg_put_u8(m, msg_sync);
    msg_put_u32(m, cfg.core_bits);
    put_len(m, static_cast<uint32_t>(entries.size()));
    for (const auto& [id, kind] : entries) {
        msg_put_string(m, id);
        msg_put_u32(m, kind);
    }
    msg_put_u8(m, static_cast<uint8_t>(st.conn.mode));
    // The fields after the mode depend on it: CONM_static sends both pairs of step and error (10
    // bytes), CONM_web_lb only the DNS pair (5 bytes), and CONM_dns_lb neither.
    if (st.conn.mode == CONM_web_lb || st.conn.mode == CONM_static) {
        msg_put_u8(m, ctx.ses.conn().dns_lb_step_value());
        msg_put_u32(m, ctx.ses.conn().dns_lb_error_value());
    }
    if (st.conn.mode == CONM_static) {
        msg_put_u8(m, ctx.ses.conn().web_lb_step_value());
        msg_put_u32(m, ctx.ses.conn().web_lb_error_value());
    }
    sync_sent = true;
    ctx.ses.set_state(STATE_sync, false);
    ctx.ses.conn().stop_answer_timer();
    ctx.ses.send_server_msg(m, false);
}

void session_login::delete_stale()
{
    // The records go first, since the steps below ask the roster which peers and networks are
    // left, and treat files and domains without one as leftovers.
    ctx.ros.delete_stale_records();

    std::set<std::string> ids;
    dir_enum files("t2-cfg-", 0, std::numeric_limits<uint32_t>::max(), &ids);
    dir_scan(cfg.config_dir, files);
    for (const std::string& id : ids) {
        if (ctx.ros.find_peer(id))
            continue;
        // Ids that cannot be part of a file name (the empty one among them)
        // still name a file that the scan found: this one.
        std::string path;
        if (!peer_file_path(cfg, "t2-cfg-", id, path))
            path = cfg.path("t2-cfg-") + id;
        // An id with a slash would name a path in another directory, so it is left alone.
        if (id.find('/') == std::string::npos)
            os_remove(path);
    }

    // Collected first and deleted afterwards, so that the domains do not change while
    // for_each_domain walks them.
    std::vector<std::pair<std::string, std::string>> domains; // name, network
    ctx.vpn.for_each_domain([&](vpn_domain& d) {
        if (d.roaming && !ctx.ros.find_network(d.network_id))
            domains.emplace_back(d.name, d.network_id);
    });
    for (const auto& [name, net_id] : domains) {
        log_printf("vpn: delete domain [%s] (net: %s)\n", name.c_str(), net_id.c_str());
        ctx.vpn.delete_vpn_domain(name);
    }
}

void session_login::on_msg_sync(parser& p)
{
    // Saved before the reply overwrites them; the comparisons further down decide what has to be
    // set up again.
    const uint32_t old_bits = st.bits;
    const uint32_t old_bits2 = st.bits2;
    uint8_t rc = msg_get_u8(p);
    uint32_t bits = msg_get_u32(p);
    // These three fields are not used but must be read, or the ones after them would be taken from
    // the wrong place.
    msg_get_u32(p);
    msg_get_u32(p);
    msg_get_string(p);
    uint32_t bits2 = msg_get_u32(p);
    uint32_t prefix = msg_get_u32(p);
    uint64_t flags = msg_get_u64(p);
    p.expect_end();
    st.server_code = rc;
    st.bits = bits;
    st.bits2 = bits2;
    st.tuning[0] = prefix;
    // Bit 0 turns the peer transport's protocol-1 fallback off.
    ctx.tun.receiver().set_server_flags(static_cast<uint32_t>(flags));
    log_printf("ses: >> msg_sync, rc %d\n", rc);

    // Runs after the servers have described the networks and before the loop over net_states,
    // which keeps only the states of networks still in the roster.
    delete_stale();

    ctx.ses.set_state(STATE_sync, true);
    st.reconnect = true;

    for (auto it = st.net_states.begin(); it != st.net_states.end();) {
        if (ctx.ros.find_network(it->first)) {
            ++it;
            continue;
        }
        // The notice is erased while the key is still valid. The map's erase then gives the next
        // iterator, so only the branch that keeps an entry steps forward.
        engine_notice_erase(cfg, it->first);
        it = st.net_states.erase(it);
    }
    st.save();

    bool changed = false;
    if (st.bits != old_bits) {
        changed = account_bits_to_core(st.bits, cfg.core_bits);
        // Compared after account_bits_to_core has added the implied bit. If the servers send 0x80
        // again and 0xA0 was stored, the two are equal by now and the domains are not set up anew.
        if ((st.bits ^ old_bits) & account_bits_family)
            setup_own_address_domains();
    }
    if (st.bits2 != old_bits2)
        ctx.core.apply_account_bits(old_bits2, changed);
    if (changed) {
        cfg.save();
        ctx.clients.ipc_set_config();
    }
    if (!cfg.core_status.empty())
        ctx.ses.send_status();
    // The state was set to STATE_sync a few steps above. If one of the calls since then moved the
    // session elsewhere, going online here would override that.
    if (st.state != STATE_sync)
        return;

    if (st.bits2 & acc_attached)
        st.account_flag = true;
    ctx.ses.set_state(STATE_online, true);
    ctx.ses.set_retry_delay(reconnect_delay_start);

    if (ctx.core.take_cloud_report()) {
        const azure_check& avc = ctx.core.cloud_check();
        log_printf("avc: online_chk, [%d], [%d], [%d]\n", avc.done ? 1 : 0, avc.is_cloud ? 1 : 0,
            avc.amn_marker ? 1 : 0);
        uint32_t before = cfg.core_bits;
        if (avc.done && avc.is_cloud)
            cfg.core_bits |= core_bit_cloud;
        if (avc.amn_marker)
            cfg.core_bits |= core_bit_cloud_pre;
        // The settings are written only on a change, but the bits are sent to the servers either
        // way.
        if (cfg.core_bits != before)
            cfg.save();
        ctx.ses.send_bits();
    }

    changed = false;
    if (!cfg.auto_nick.empty()) {
        // The nickname is used once: it is cleared below and the cleared setting is saved together
        // with any deployment change.
        std::string nick = cfg.auto_nick == "$HOST" ? ctx.host.computer_name() : cfg.auto_nick;
        send_nickname(nick);
        cfg.auto_nick.clear();
        changed = true;
    }

    // Starts as the servers' code, and 1 lets the networks go online. The first matching branch
    // wins, so a deployment goes before an attachment. An attachment that is requested, pending or
    // done forces 1, even when the servers' code was another.
    uint8_t r = rc;
    if (!cfg.deploy_id.empty() && !(st.bits2 & (acc_attach_pending | acc_attached))) {
        bytes m;
        msg_put_u8(m, msg_t21_cli_deploy);
        msg_put_string(m, cfg.deploy_id);
        ctx.ses.send_server_msg(m, true);
        log_printf("ses: << msg_t21_cli_deploy ..\n");
        // Only the flag goes now. The deployment's id and email stay until on_msg_t21_cli_deploy
        // has the result, which needs the email.
        cfg.deploy_pending = false;
        ctx.clients.ipc_set_config();
    } else if (!cfg.deploy_id_text.empty()) {
        clear_deployment();
        changed = true;
    } else if (!cfg.attach_account.empty()) {
        ctx.ses.dispatch().send_cli_attach(nullptr, cfg.attach_account, cfg.attach_flag ? 1 : 0);
        r = 1;
    } else if (st.bits2 & (acc_attach_pending | acc_attached)) {
        r = 1;
    }
    if (changed)
        cfg.save();

    // Needs STATE_online, which it asserts, so it cannot move above the change of state.
    send_computer_identity();

    if (r == 1) {
        ctx.ses.networks().try_online_networks();
    } else if (r == rc_attach_needed && st.status_client) {
        if (ipc_peer* c = ctx.clients.find_client(st.status_client))
            ctx.clients.ipc_attach_needed(c);
    }
}

void session_login::setup_own_address_domains()
{
    // The own address is brought up to date before the domains that are not roaming are set up
    // again.
    ctx.vpn.vpn_info().update_own_vpn_addr(true);
    ctx.vpn.for_each_domain([&](vpn_domain& d) {
        if (!d.roaming)
            ctx.vpn.setup_vpn_domain(&d, nullptr, true);
    });
}

// Clears the values in memory only; each caller sees to saving the settings.
void session_login::clear_deployment()
{
    cfg.deploy_id_text.clear();
    cfg.deploy_id.clear();
    cfg.deploy_email.clear();
    cfg.deploy_pending = false;
}

// Sends one of two messages. If the stored GUID belongs to this account, only a host name that
// differs from the last confirmed one is sent; otherwise the name goes with the GUID, which is
// empty when the computer has none.
void session_login::send_computer_identity()
{
    if (cfg.supr_guid)
        return;
    if (!ASSERT(st.state == STATE_online))
        return;
    std::string guid_text;
    std::string stored_id;
    if (!ctx.host.computer_guid_load(stored_id, guid_text))
        return;
    if (!guid_text.empty())
        log_printf("sys: found computer GUID ('%s', '%s')\n", guid_text.c_str(), stored_id.c_str());
    else
        log_printf("sys: no computer GUID found\n");
    // Kept for on_msg_t21_set_guid, which needs to know what was sent when the reply comes.
    pending_host = ctx.host.computer_name();
    pending_guid = guid_text;

    if (!guid_text.empty() && stored_id == cfg.username) {
        if (pending_host == st.host_sent)
            return;
        bytes m;
        msg_put_u8(m, msg_t21_set_hostname);
        msg_put_string(m, pending_host);
        ctx.ses.send_server_msg(m, true);
        log_printf("ses: << msg_t21_set_hostname('%s')\n", pending_host.c_str());
        return;
    }
    std::string guid;
    // An empty text passes without conversion and leaves guid empty; any other text must convert
    // or nothing is sent.
    if (!ASSERT(guid_text.empty() || guid_from_text(guid_text, guid)))
        return;
    bytes m;
    msg_put_u8(m, msg_t21_set_guid);
    msg_put_string(m, pending_host);
    msg_put_string(m, guid);
    ctx.ses.send_server_msg(m, true);
    log_printf("ses: << msg_t21_set_guid('%s', '%s')\n", pending_host.c_str(), guid_text.c_str());
}

void session_login::on_msg_t21_set_guid(parser& p)
{
    uint8_t rc = msg_get_u8(p);
    std::string guid;
    if (!p.at_end())
        guid = msg_get_string(p);
    log_printf("ses: >> msg_t21_set_guid, %d, %d\n", rc, static_cast<int>(guid.size()));
    // The pending values and st.host_sent stay as they are, so the identity is not recorded as
    // delivered.
    if (rc == rc_retry_later)
        return;
    // With a GUID of our own only the account it belongs to is recorded. Otherwise the servers' 16
    // bytes are turned into text and stored with the account.
    if (!pending_guid.empty()) {
        ctx.host.computer_guid_save(cfg.username, std::nullopt);
    } else {
        std::string text;
        if (ASSERT(guid.size() == guid_bytes))
            text = guid_text_of(guid);
        ctx.host.computer_guid_save(cfg.username, text);
    }
    pending_guid.clear();
    // Recorded only after the reply, and saved, so that a later login with the same name and
    // account sends nothing.
    st.host_sent = pending_host;
    st.save();
    pending_host.clear();
}

void session_login::on_msg_t21_cli_deploy(parser& p)
{
    uint8_t rc = msg_get_u8(p);
    p.expect_end();
    log_printf("ses: >> msg_t21_cli_deploy, %d\n", rc);
    // The email is copied before clear_deployment empties it below.
    if (rc == 1 || rc == 2) {
        st.email = cfg.deploy_email;
        st.account_flag = false;
        ctx.clients.ipc_set_state();
    }
    if (rc == 1) {
        clear_deployment();
        cfg.save();
        return;
    }
    // Code 248 keeps the deployment, so the next sync sends it again unless the account is
    // attached or pending by then. Any other code here ends it.
    if (rc != rc_retry_later) {
        clear_deployment();
        cfg.save();
    }
    // Reached for every code but 1: a plain success is not reported to the clients as a message,
    // while 2 and 248 are.
    sm_record m;
    m.kind = sm_kind_deploy;
    m.time = static_cast<uint32_t>(ctx.loop.now_sec());
    m.c = rc;
    ctx.clients.ipc_sm_message(m);
}
