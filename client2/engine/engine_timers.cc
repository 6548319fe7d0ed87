#include "client2/engine/engine.h"

#include "client2/engine/engine_config.h"
#include "client2/engine/engine_state.h"
#include "client2/engine/session/session_state.h"
#include "common/log.h"
#include "client2/shared/server_msg_types.h"

namespace {

// A server-side retry that is due now, rather than a rebuild by the servers.
constexpr uint8_t rebuild_delayed = 2;
// The last update check must be this old before the one-shot check runs.
constexpr uint64_t upd_once_min_age = 90;

} // namespace

void engine::arm(evl_timer& t, uint32_t interval_ms)
{
    t.interval = interval_ms;
    loop().timer_set(t);
}

uint32_t engine::setting_interval(const char* key, uint64_t value, uint32_t unit_ms)
{
    // The floor only ends a busy loop: sub-second values are in use (the
    // statistics period is 400 ms). The ceiling, about 12 days, leaves the
    // loop's 2^31 ms horizon a wide margin.
    constexpr uint32_t floor_ms = 10;
    constexpr uint32_t ceiling_ms = 1u << 30;
    uint64_t ms = value > ceiling_ms / unit_ms ? uint64_t{ceiling_ms} + 1 : value * unit_ms;
    if (ms >= floor_ms && ms <= ceiling_ms)
        return static_cast<uint32_t>(ms);
    uint32_t use = ms < floor_ms ? floor_ms : ceiling_ms;
    log_printf("cfg: %s %llu is out of range, its timer waits %u ms\n", key, static_cast<unsigned long long>(value),
        use);
    return use;
}

void engine::on_timer(evl_timer& t)
{
    if (&t == &reconnect) {
        loop().timer_cancel(t);
        if (st.state == STATE_reconnect)
            go_online(true);
        else if (st.state == STATE_delay)
            connmgr_go_online(true);
        else
            ASSERT(st.state == STATE_reconnect || st.state == STATE_delay);
    } else if (&t == &answer_timeout) {
        st.error_source = 11;
        st.source_detail = 0;
        on_error(2, true);
    } else if (&t == &keepalive) {
        ASSERT(st.state >= STATE_disc);
        send_keepalive();
    } else if (&t == &stats) {
        ipc_peer_stats();
    } else if (&t == &upd_periodic) {
        uint64_t now = static_cast<uint64_t>(loop().now_sec());
        if (cfg.next_update_check < now && cfg.update_auto)
            check_update(true, true);
        arm(upd_periodic, setting_interval("Update.LockUpdInterval", cfg.lock_upd_interval, 1000));
    } else if (&t == &upd_once) {
        uint64_t now = static_cast<uint64_t>(loop().now_sec());
        if (cfg.last_upd_time + upd_once_min_age < now && cfg.update_auto)
            check_update(true, false);
        loop().timer_cancel(t);
    } else if (&t == &tun_rebuild) {
        tunnel_rebuild_delayed();
        rebuild_list.clear();
        loop().timer_cancel(t);
    } else {
        ASSERT(!"unknown engine timer");
    }
}

void engine::send_keepalive()
{
    bytes m;
    msg_put_u8(m, msg_keepalive);
    for (uint32_t c : ka_counters)
        msg_put_u32(m, c);
    send_server_msg(m, false);
    if (io) {
        for (uint32_t& c : ka_counters)
            c = 0;
    }
}

void engine::tunnel_rebuild_delayed()
{
    for (const std::string& id : rebuild_list) {
        auto it = peers.find(id);
        if (it == peers.end()) {
            log_printf("tun: assert: peer not found at tunnel reset, [%s]\n", id.c_str());
            ASSERT(it != peers.end());
            continue;
        }
        peer* p = it->second.get();
        if (p->flags & PEER_no_rebuild)
            continue;
        bool usable = false;
        if (tunnel* t = p->current()) {
            for (const ref_ptr<struct link>& l : t->links)
                if (l->state == 0 && l->kind != LINK_T_server)
                    usable = true;
        }
        if (usable)
            continue;
        bytes m;
        msg_put_u8(m, msg_t13_tun);
        msg_put_string(m, id);
        msg_put_u8(m, rebuild_delayed);
        log_printf("tun: (asking server to rebuild the tunnel /delayed/)\n");
        send_server_msg(m, false);
    }
}
