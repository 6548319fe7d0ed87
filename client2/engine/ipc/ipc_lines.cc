// Chat lines and system messages to the user interfaces (chat_outbox.h):
// kept in the hub's store until an interface receipts them, written to each
// ready interface from its cursor within the receipt window.

#include "client2/engine/ipc/ipc_hub.h"

#include "client2/engine/engine_ctx.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/roster/network.h"
#include "client2/engine/store/engine_config.h"
#include "client2/shared/chat_records.h"
#include "client2/shared/ipc_limits.h"
#include "common/log.h"

#include <algorithm>
#include <vector>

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
    if (outbox_.add_chat(net != nullptr, target, msg, ipc_message_max(cfg.ipc_io_buff)) == 0) {
        log_printf("ipc: a chat line of %zu bytes for [%s] refused, over the link's limit of %zu bytes\n",
                   msg.text.size(), target.c_str(), ipc_message_max(cfg.ipc_io_buff));
        return;
    }
    flush_lines();
}

void ipc_hub::ipc_sm_message(const sm_record& msg)
{
    if (outbox_.add_system(msg, ipc_message_max(cfg.ipc_io_buff)) == 0) {
        log_printf("ipc: a system message of %zu bytes refused, over the link's limit of %zu bytes\n",
                   msg.text.size() + msg.text2.size(), ipc_message_max(cfg.ipc_io_buff));
        return;
    }
    flush_lines();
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
    // A line no interface was written cannot be kept by one: a receipt
    // past the last written counts up to it.
    if (through > outbox_.last_written())
        through = outbox_.last_written();
    outbox_.receipt(through, waiting);
    client->take_receipt(through);
    if (resend) {
        uint64_t from = through + 1;
        for (const chat_outbox::not_kept& w : waiting)
            from = std::min(from, w.from);
        resend_lines(client, from);
    }
    // The receipt opened the window of every interface that waited.
    flush_lines();
}
