#include "client2/engine/ipc/ipc_peer.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/ipc/chat_outbox.h"
#include "client2/engine/roster/roster.h"
#include "client2/engine/ipc/ipc_hub.h"
#include "client2/engine/store/engine_config.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/shared/cfg_secret.h"
#include "client2/shared/ipc_limits.h"
#include "common/log.h"

#include <algorithm>

gauge ipc_peer_gauge("ipc_peer");

namespace {

constexpr uint8_t tun_test_start = 0xE3;
constexpr size_t frame_head = ipc_frame_head;

// The test-report record of a peer that cannot answer: result 0 and one
// value (2: no such peer; 65535: the peer lacks the test version).
bytes peer_report_of(uint16_t value)
{
    bytes r;
    msg_put_u32(r, 0);
    put_len(r, 1);
    msg_put_u16(r, value);
    return r;
}

} // namespace

ipc_peer::ipc_peer(engine_ctx* ctx, io_pipe* pipe, uint32_t id) : id(id), ctx(ctx), pipe(pipe)
{
    // Linked from here on: every later line waits for its receipt, also
    // while it is still in its greeting.
    if (ctx)
        joined_ = ctx->ipc.outbox().next();
}

ipc_peer::~ipc_peer()
{
    if (ctx)
        ASSERT(ctx && ctx->ipc.ipc_peers.erase(this) == 0);
    if (pipe)
        pipe->close();
}

void ipc_peer::send(const bytes& msg)
{
    if (dead() || !pipe)
        return;
    // The client would end the link on a frame over its limit: the message
    // is refused here, where its maker can be found from the log.
    const uint32_t io_buff = ctx ? ctx->cfg.ipc_io_buff : 1;
    if (msg.size() > ipc_message_max(io_buff)) {
        log_printf("ipc: message %d of %zu bytes to client %u refused, over the link's limit of %zu bytes\n",
                   msg.empty() ? 0 : uint8_t(msg[0]), msg.size(), id, ipc_message_max(io_buff));
        return;
    }
    // Messages may carry passwords (the settings record): the framing puts
    // its length in front of the copy without moving it to a new block, and
    // the copy is wiped once the pipe has it.
    bytes copy;
    copy.reserve(msg.size() + frame_head);
    copy.assign(msg);
    pipe->write(copy);
    secret_wipe(copy);
}

void ipc_peer::stats_begin(uint32_t reserve)
{
    // Statistics are replaced by the next pass: what a client has not taken
    // yet is dropped rather than piled up behind one that does not read.
    for (size_t i = stats_next_; i < stats_count_; ++i)
        stats_queue_[i].clear();
    stats_next_ = stats_count_ = 0;
    stats_reserve_ = reserve;
    stats.assign(1, static_cast<char>(IPC_ev_peer_stats));
}

void ipc_peer::stats_piece_done()
{
    if (stats.size() <= 1)
        return;
    if (stats_count_ == stats_queue_.size())
        stats_queue_.emplace_back();
    // The piece moves into the queue without a copy; `stats` takes the
    // queue slot's old buffer for the next one.
    stats_queue_[stats_count_++].swap(stats);
    stats.assign(1, static_cast<char>(IPC_ev_peer_stats));
    // A client that reads keeps up piece by piece, so its queue stays one
    // piece long and the same two buffers serve the whole pass.
    stats_flush();
}

void ipc_peer::stats_flush()
{
    while (stats_next_ < stats_count_) {
        bytes& piece = stats_queue_[stats_next_];
        if (dead() || !pipe) {
            piece.clear();
        } else {
            // The room kept free is for the events that cannot be held back,
            // which would overflow the pipe and cost the client its
            // connection. Without room the pipe reports when it drained.
            if (!pipe->room(static_cast<uint32_t>(piece.size()) + stats_reserve_))
                return;
            pipe->write(piece);
            piece.clear();
        }
        ++stats_next_;
    }
    stats_next_ = stats_count_ = 0;
}

size_t ipc_peer::stats_waiting() const
{
    size_t n = 0;
    for (size_t i = stats_next_; i < stats_count_; ++i)
        n += stats_queue_[i].size();
    return n;
}

void ipc_peer::start_lines(uint64_t from)
{
    if (!ctx || is_cli())
        return;
    const chat_outbox& box = ctx->ipc.outbox();
    next_line_ = from > box.first() ? from : box.first();
    // The window counts from here: the lines before are receipted, or
    // held for a chat the interface could not keep and written again now.
    window_from_ = next_line_;
    flush_lines();
}

void ipc_peer::take_receipt(uint64_t through, std::vector<chat_outbox::not_kept> waiting)
{
    // A line this interface was never written cannot be kept by it (a
    // client that lies or counts wrong).
    if (through > written_)
        through = written_;
    if (through > receipted_)
        receipted_ = through;
    if (through >= window_from_)
        window_from_ = through + 1;
    // Each receipt names every chat that waits: it replaces the last.
    waiting_ = std::move(waiting);
}

uint64_t ipc_peer::unreceipted_bytes() const
{
    if (!ctx || next_line_ == 0)
        return 0;
    return ctx->ipc.outbox().bytes_between(window_from_, next_line_);
}

void ipc_peer::flush_lines()
{
    // A failed write drops the client, which lets go of the hub's
    // reference.
    ref_ptr<ipc_peer> self(this);
    // A ready interface starts at the oldest line (start_lines, after the
    // sync answer); the command-line client and one in its greeting take
    // none.
    if (next_line_ == 0 && (state != IPCS_ready || is_cli()))
        return;
    while (ctx && !dead() && pipe) {
        const chat_outbox& box = ctx->ipc.outbox();
        // Past the lines another interface kept: those that came before
        // this interface was linked, or let go among the lines a receipt
        // named waiting chats in.
        next_line_ = box.next_kept(next_line_);
        // A line not yet in the file is not written: an engine that ends
        // before its sync would give its number to another line.
        const bytes* line = next_line_ < box.ready() ? box.find(next_line_) : nullptr;
        if (!line)
            return;
        // The first line past the window waits for a receipt; one larger
        // than the window goes alone.
        const uint64_t waiting = unreceipted_bytes();
        if (waiting != 0 && waiting + line->size() > ctx->ipc.receipt_window())
            return;
        // One line at a time in the pipe, the next once the last has gone
        // to the system: the pipe's room stays free for the events that
        // cannot wait (a frame past it ends the link). Otherwise the pipe
        // reports when it has drained.
        if (!pipe->drained())
            return;
        // The framing puts its length in front of a copy; the store's stays.
        bytes m;
        m.reserve(line->size() + frame_head);
        m.assign(*line);
        const int32_t taken = pipe->write(m);
        if (taken <= 0)
            return; // failed, and reported by the pipe
        // Taken in part, the rest goes with the pipe; a link that ends
        // before has the line again at the next link.
        written_ = std::max(written_, next_line_++);
    }
}

void ipc_peer::on_io_ready()
{
    ref_ptr<ipc_peer> self(this);
    flush_lines();
    stats_flush();
}

void ipc_peer::drop()
{
    if (dead())
        return;
    state = IPCS_dead;
    if (ctx)
        ctx->ipc.ipc_del_client(this);
}

void ipc_peer::on_io_read(bytes& data)
{
    if (!ASSERT(state != IPCS_dead))
        return;
    ctx->ipc.ipc_dispatch(this, data);
    // The request may have carried a password.
    secret_wipe(data);
}

void ipc_peer::on_io_close()
{
    if (!ASSERT(state != IPCS_dead))
        return;
    log_printf("ipc: client %u closed its link\n", id);
    drop();
}

void ipc_peer::on_io_error(const char* text, int32_t code)
{
    if (!ASSERT(state != IPCS_dead))
        return;
    log_printf("ipc: client %u: its link ended on an error, %s (%d)\n", id, text ? text : "?", code);
    drop();
}

void ipc_peer::start_remote_test(uint16_t version, const std::string& peer_id, const std::string& params)
{
    local_report.clear();
    peer_report.clear();
    local_done = false;
    peer_done = false;

    bytes local_desc, remote_desc;
    msg_put_string(local_desc, peer_id);
    msg_put_string(local_desc, params);
    msg_put_string(remote_desc, ctx->cfg.username);
    msg_put_string(remote_desc, params);

    if (version == 1) {
        if (remote_test_base* t = ctx->tun.tests().test_packet_create(this, local_desc)) {
            ctx->tun.tests().remote_test_start(t);
            t->release();
        }
    }

    peer* p = ctx->ros.find_peer(peer_id);
    if (!p || !p->test_versions.count(version)) {
        peer_report = peer_report_of(!p ? 2 : 65535);
        peer_done = true;
        if (local_done)
            send_test_report();
        return;
    }
    ctx->ipc.remote_test_target = this;
    if (p->bits & PBIT_remote_test) {
        bytes payload;
        msg_put_u8(payload, tun_test_start);
        msg_put_u16(payload, version);
        msg_put_string(payload, remote_desc);
        ctx->tun.sender().tunnel_send(p, payload);
    }
}

void ipc_peer::on_test_result(const bytes& report)
{
    local_report = report;
    local_done = true;
    if (peer_done)
        send_test_report();
}

void ipc_peer::on_peer_test_result(const bytes& report)
{
    peer_report = report;
    peer_done = true;
    if (local_done)
        send_test_report();
}

void ipc_peer::send_test_report()
{
    if (dead())
        return;
    bytes m;
    msg_put_u8(m, IPC_ev_remote_test);
    msg_put_string(m, local_report);
    msg_put_string(m, peer_report);
    send(m);
}
