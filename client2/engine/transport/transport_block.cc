// Blocking: a peer's tunnel falls in a class by how secure it is, and the
// per-peer mask blocks classes; beside it the engine counts the peers with
// an encrypted tunnel in use and blocks those beyond its limit until there
// is room again.

#include "client2/engine/engine_ctx.h"
#include "client2/engine/transport/peer_directory.h"
#include "client2/engine/client_events.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/shared/suite_v2.h"
#include "common/log.h"

namespace {

enum : uint32_t {
    BLOCK_no_links = 0,
    BLOCK_unsecured = 1,
    BLOCK_keyed = 2,
    BLOCK_untrusted = 4,
    BLOCK_trusted = 8,
};


uint32_t block_class(const peer& p)
{
    const tunnel& t = p.tun;
    if (t.links.empty())
        return BLOCK_no_links;
    if (p.current_format()) {
        if (t.level == SA_level_auth)
            return (p.status_bits & PST_auth_mask) ? BLOCK_untrusted : BLOCK_trusted;
        return t.level == SA_level_keyed ? BLOCK_keyed : BLOCK_unsecured;
    }
    for (const ref_ptr<struct link>& l : t.links) {
        // A mobile client's own link carries its frames bare by design; the
        // server announced it and vouches for the sender.
        if (p.mobile() && l->kind == LINK_T_mobile)
            continue;
        // Any other link without a keyed context (a mobile link the servers
        // gave a legacy peer has none at all) may carry frames nobody
        // protected: it makes the tunnel unsecured, never trusted.
        if (!l->sa_legacy || !l->sa_legacy->ready)
            return BLOCK_unsecured;
    }
    return BLOCK_trusted;
}

bool tunnel_encrypts(const tunnel& t)
{
    return (t.options & SA_enc_mask) == 1;
}

// Sets or clears `bits` of the peer's status; a change is marked in the
// engine's roster.
void set_bits(engine_ctx* ctx, peer& p, uint32_t bits, bool on)
{
    if (p.set_transport_status(bits, on ? bits : 0) && ctx)
        ctx->peers.mark_changed(p);
}

} // namespace

void tunnel_service::update_block_state(peer& p, uint32_t mask)
{
    const uint32_t c = block_class(p);
    set_bits(ctx_, p, PST_blocked, (mask & c) != 0);
    const tunnel& t = p.tun;
    if (!t.links.empty() && !(p.status_bits & PST_blocked)) {
        const bool counts = p.current_format() ? tunnel_encrypts(t) : c == BLOCK_trusted;
        if (counts) {
            if (p.status_bits & PST_autoblocked)
                set_bits(ctx_, p, PST_blocked, true);
        } else {
            set_bits(ctx_, p, PST_autoblocked, false);
        }
    } else {
        set_bits(ctx_, p, PST_autoblocked, false);
    }

    uint32_t n = 0;
    peer* least = nullptr;
    peer* oldest_block = nullptr;
    peer* latest_blocked = nullptr;
    auto weigh = [&](peer& pr) {
        peer* q = &pr;
        const bool counted = !q->tun.links.empty() && !(q->status_bits & PST_blocked) && tunnel_encrypts(q->tun);
        if (counted) {
            ++n;
            if (!least || q->tun.last_frame_time < least->tun.last_frame_time)
                least = q;
        }
        if (q->status_bits & PST_autoblocked) {
            if (!oldest_block || q->tun.autoblock_time < oldest_block->tun.autoblock_time)
                oldest_block = q;
            if (!latest_blocked || q->tun.last_frame_time > latest_blocked->tun.last_frame_time)
                latest_blocked = q;
        }
    };
    if (ctx_)
        ctx_->peers.for_each_peer(weigh);
    const uint32_t limit = ctx_ ? ctx_->st.tuning[2] : 250;
    const bool least_used = ctx_ && ctx_->cfg.block_least_used;
    if (n == limit)
        return;
    if (n < limit) {
        peer* r = least_used ? latest_blocked : oldest_block;
        if (!r)
            return;
        set_bits(ctx_, *r, PST_blocked | PST_autoblocked, false);
        if (r != &p && ctx_)
            ctx_->clients.ipc_set_peer(r);
        return;
    }
    peer* b = least_used ? least : &p;
    if (!ASSERT(b))
        return;
    set_bits(ctx_, *b, PST_blocked | PST_autoblocked, true);
    b->tun.autoblock_time = static_cast<uint64_t>(loop().now_ms64());
    if (b != &p && ctx_)
        ctx_->clients.ipc_set_peer(b);
}
