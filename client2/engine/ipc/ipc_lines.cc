// Chat lines and system messages to the user interfaces (chat_outbox.h):
// kept in the hub's store until an interface receipts them, written to each
// ready interface from its cursor within the receipt window.

#include "client2/engine/ipc/ipc_hub.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/engine_timers.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/roster/network.h"
#include "client2/engine/store/engine_config.h"
#include "client2/shared/chat_records.h"
#include "client2/shared/ipc_limits.h"
#include "common/log.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The system message kind of a text that the interfaces show as it is.
constexpr uint8_t lines_sm_kind_text = 6;

} // namespace

size_t ipc_hub::receipt_window() const
{
    // Four of the largest message: room for the two texts of a 2 MB paste
    // and then some at the default of 1 MiB, while the interface keeps
    // and receipts the first lines.
    const uint32_t mib = cfg.ipc_io_buff == 0 ? 1 : cfg.ipc_io_buff < 4095 ? cfg.ipc_io_buff : 4095;
    return (size_t(mib) << 20) * 4;
}

void ipc_hub::flush_lines()
{
    // A client may fail inside a write and leave the list; walk a copy.
    std::vector<ref_ptr<ipc_peer>> targets(ipc_peers.begin(), ipc_peers.end());
    for (const ref_ptr<ipc_peer>& c : targets)
        if (c->state == IPCS_ready)
            c->flush_lines();
}

void ipc_hub::ipc_im_message(network* net, const im_record& msg)
{
    const std::string& target = net ? net->rec.id : msg.from;
    const uint64_t seq = outbox_.add_chat(net != nullptr, target, msg, ipc_message_max(cfg.ipc_io_buff));
    if (seq == 0) {
        log_printf("ipc: a chat line of %zu bytes for [%s] refused, over the link's limit of %zu bytes\n",
                   msg.text.size(), target.c_str(), ipc_message_max(cfg.ipc_io_buff));
        return;
    }
    line_added(seq);
}

void ipc_hub::ipc_sm_message(const sm_record& msg)
{
    const uint64_t seq = outbox_.add_system(msg, ipc_message_max(cfg.ipc_io_buff));
    if (seq == 0) {
        log_printf("ipc: a system message of %zu bytes refused, over the link's limit of %zu bytes\n",
                   msg.text.size() + msg.text2.size(), ipc_message_max(cfg.ipc_io_buff));
        return;
    }
    line_added(seq);
}

void ipc_hub::line_added(uint64_t seq)
{
    if (!file_) {
        outbox_.set_ready(outbox_.next());
        flush_lines();
        return;
    }
    // The line reaches the interfaces once it is on the disk: at the end
    // of this turn, or before its text is answered kept (keep_lines), one
    // sync for every line that came meanwhile.
    file_->add_line(seq, *outbox_.find(seq));
    loop().at_turn_end(turn_end_);
}

size_t ipc_hub::kept_bound() const { return size_t(cfg.chat_kept_mib > 2 ? cfg.chat_kept_mib : 2) << 20; }

bool ipc_hub::sync_lines(bool at_stop)
{
    if (!file_) {
        outbox_.set_ready(outbox_.next());
        return true;
    }
    bool ok;
    if (file_->needs_rewrite()) {
        // A file that failed is written anew whole, at most every 10 s
        // (each try writes every line held) and once more at the stop. Only
        // a try counts: the lines that come between tries must not put the
        // next one off.
        const int64_t now = loop().now_ms64();
        const bool due = at_stop || rewrite_tried_ms_ < 0 || now - rewrite_tried_ms_ >= rewrite_retry_ms;
        ok = false;
        if (due && !file_->blocked()) {
            ok = file_->rewrite(outbox_);
            rewrite_tried_ms_ = ok ? -1 : now;
        }
    } else {
        ok = file_->write_pending(true);
    }
    if (!ok && !file_failing_)
        log_printf("ipc: the chat lines and system messages for the user interfaces cannot be kept in [%s]: the "
                   "engine holds them in its memory only, and answers peers' texts refused until it can\n",
                   file_->path().c_str());
    else if (ok && file_failing_)
        log_printf("ipc: [%s] holds the chat lines and system messages for the user interfaces again\n",
                   file_->path().c_str());
    file_failing_ = !ok;
    // A failing file is tried again on its own too: lines that stay in
    // memory while no other comes would otherwise wait for one.
    if (retry_.armed())
        loop().timer_cancel(retry_);
    if (!ok && !at_stop && !file_->blocked()) {
        const int64_t since = rewrite_tried_ms_ < 0 ? 0 : loop().now_ms64() - rewrite_tried_ms_;
        arm(loop(), retry_, since >= rewrite_retry_ms ? 1 : uint32_t(rewrite_retry_ms - since));
    }
    // Written to the interfaces whatever the disk did: what the file could
    // not keep is at least shown.
    outbox_.set_ready(outbox_.next());
    return ok;
}

bool ipc_hub::keep_lines()
{
    if (!file_)
        return true;
    if (outbox_.ready() < outbox_.next() || file_->has_pending_lines() || file_->needs_rewrite()) {
        sync_lines();
        flush_lines();
    }
    return !file_failing_;
}

void ipc_hub::on_turn_end(evl_turn_end&)
{
    if (!file_)
        return;
    if (outbox_.ready() < outbox_.next() || file_->has_pending_lines())
        sync_lines();
    else if (file_->has_pending() && !file_->write_pending(false))
        file_failing_ = true;
    if (!file_->needs_rewrite() && file_->wants_compaction(kept_bound()))
        file_->rewrite(outbox_);
    flush_lines();
}

void ipc_hub::release_lines()
{
    // A line goes once an interface kept it and every interface linked
    // when it came kept it too (or its link ended); one that came before
    // any was linked waits for the next. A chat that an interface's
    // receipt names as waiting keeps its lines from that number on, in
    // their places, while the other lines through there go.
    uint64_t through = UINT64_MAX, kept = 0;
    bool any = false;
    // Each chat once, at the lowest number any interface named it from, in
    // the order of the chats whichever interface named them: the store
    // searches them by that order and sifts again only when they change.
    std::map<std::pair<uint8_t, std::string>, uint64_t> named;
    for (ipc_peer* c : ipc_peers) {
        if (!c->holds_lines())
            continue;
        any = true;
        through = std::min(through, std::max(c->receipted(), c->joined() - 1));
        kept = std::max(kept, c->receipted());
        for (const chat_outbox::not_kept& w : c->waiting()) {
            auto [at, fresh] = named.try_emplace({w.to_network, w.target}, w.from);
            if (!fresh)
                at->second = std::min(at->second, w.from);
        }
    }
    if (!any)
        return;
    through = std::min(through, kept);
    std::vector<chat_outbox::not_kept> waiting;
    waiting.reserve(named.size());
    for (const auto& [chat, from] : named)
        waiting.push_back({chat.first, chat.second, from});
    const uint64_t first = outbox_.first();
    chat_outbox::gone gone;
    outbox_.receipt(through, waiting, &gone);
    if (file_ && gone.lines != 0) {
        file_->add_let_go(outbox_.first() != first ? outbox_.first() - 1 : 0, gone.spans, gone.lines,
                          gone.event_bytes);
        loop().at_turn_end(turn_end_);
    }
}

void ipc_hub::restore_lines()
{
    if (cfg.config_dir.empty() || file_)
        return;
    file_ = std::make_unique<outbox_file>(cfg.path(outbox_file_name));
    // A file of the last run holds at most its bound and what waited for
    // its compaction; the bound may have been lowered since.
    const size_t limit = std::max(kept_bound() * 2 + (size_t(16) << 20), size_t(1) << 30);
    outbox_restored r = file_->load(limit);
    if (!r.damaged && r.run_id != 0) {
        outbox_.restore(r.run_id, r.next, r.lines);
    } else if (!r.lines.empty()) {
        // After damage the numbers the last run gave out are not all
        // known: what was read goes on under this run, numbered anew (an
        // interface may show some of them twice, and loses none).
        uint64_t seq = 1;
        for (auto& [number, event] : r.lines) {
            number = seq++;
            if (event.size() < 17)
                continue;
            bytes head;
            msg_put_u64(head, outbox_.run_id());
            msg_put_u64(head, number);
            event.replace(1, 16, head);
        }
        outbox_.restore(outbox_.run_id(), seq, r.lines);
    }
    if (outbox_.size() != 0)
        log_printf("ipc: %zu chat lines and system messages that no user interface kept read back from [%s]; they "
                   "go to the next one first\n",
                   outbox_.size(), file_->path().c_str());
    if (r.damaged)
        tell_lost_lines(r);
    // The notice is in the new file with the lines: a kill after it finds
    // it there, and one before finds the damaged file again.
    if (!file_->rewrite(outbox_)) {
        file_failing_ = true;
        log_printf("ipc: the chat lines and system messages for the user interfaces cannot be kept in [%s]: the "
                   "engine holds them in its memory only, and answers peers' texts refused until it can\n",
                   file_->path().c_str());
    }
    outbox_.set_ready(outbox_.next());
}

void ipc_hub::tell_lost_lines(const outbox_restored& r)
{
    std::string chats;
    for (const std::string& c : r.lost_chats)
        chats += (chats.empty() ? "" : ", ") + c;
    log_printf("ipc: [%s] was damaged (%s)%s%s: %zu lines lost%s%s\n", file_->path().c_str(), r.why.c_str(),
               r.aside.empty() ? "" : ", kept as ", r.aside.c_str(), r.lost, chats.empty() ? "" : ", of ",
               chats.c_str());
    sm_record m;
    m.kind = lines_sm_kind_text;
    m.time = static_cast<uint32_t>(loop().now_sec());
    std::string text = "Chat messages that no user interface had shown were lost when the engine last ended: its "
                       "file of them could not be read whole (" + r.why + ").";
    if (!r.lost_chats.empty())
        text += " Lines were lost in the chats of " + chats + ".";
    else
        text += " Which chats lost lines could not be read.";
    if (r.lost != 0)
        text += " " + std::to_string(r.lost) + (r.lost == 1 ? " line is" : " lines are") + " known lost.";
    if (!r.aside.empty())
        text += " The file is kept as " + r.aside + ".";
    if (!r.lines.empty())
        text += " The " + std::to_string(r.lines.size()) + " lines that could be read come as well.";
    // Square brackets are the interfaces' mark-up: none of the file's.
    for (char& c : text)
        if (c == '[' || c == ']')
            c = c == '[' ? '(' : ')';
    m.text2 = text;
    if (outbox_.add_system(m, ipc_message_max(cfg.ipc_io_buff)) == 0)
        log_printf("ipc: the notice of lost lines of %zu bytes refused, over the link's limit\n", text.size());
}

void ipc_hub::resend_lines(ipc_peer* client, uint64_t from)
{
    // The answer goes ahead of the lines: what the interface has of the
    // earlier sending is older than it and dropped.
    if (from < outbox_.first())
        from = outbox_.first();
    bytes m;
    msg_put_u8(m, IPC_im_receipt);
    msg_put_u64(m, outbox_.run_id());
    msg_put_u64(m, from);
    client->send(m);
    log_printf("ipc: client %u asks again for the lines from %llu\n", client->id, (unsigned long long)from);
    client->start_lines(from);
}

void ipc_hub::take_receipt(ipc_peer* client, uint64_t run_id, uint64_t through, bool resend,
                           const std::vector<chat_outbox::not_kept>& waiting)
{
    if (run_id != outbox_.run_id()) {
        // Numbers of an earlier run of the engine mean nothing in this one;
        // the interface gets this run's lines from its oldest.
        log_printf("ipc: client %u sent a receipt of another run of the engine, ignored\n", client->id);
        if (resend)
            resend_lines(client, outbox_.first());
        return;
    }
    client->take_receipt(through, waiting);
    release_lines();
    if (resend) {
        // From the first line it lacks: past its receipt, or the first of
        // a chat it could not keep.
        uint64_t from = std::min(through, client->receipted()) + 1;
        for (const chat_outbox::not_kept& w : waiting)
            from = std::min(from, w.from);
        resend_lines(client, from);
    }
    // The receipt opened the window of every interface that waited.
    flush_lines();
}
