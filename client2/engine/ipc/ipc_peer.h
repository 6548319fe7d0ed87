#pragma once

// One user interface or command-line client that passed the greeting. The
// engine's client list (`ipc_hub::ipc_peers`) holds the first reference; the
// dispatcher holds another while it handles one of the client's messages,
// so a client dropped inside its own message lives until that handling
// ends. Destroying the client closes its pipe stack, which ends the
// connection. Loop thread only.

#include "client2/engine/ipc/chat_outbox.h"
#include "client2/shared/ipc_types.h"
#include "client2/engine/transport/remote_test.h"
#include "common/gauge.h"
#include "common/msg.h"
#include "common/refcnt.h"
#include "stack/io_pipe.h"

#include <cstdint>
#include <string>
#include <vector>

struct engine_ctx;

extern gauge ipc_peer_gauge;

class ipc_peer : public ref_counted, public io_pipe_cb, public remote_test_cb, public remote_test_peer_cb {
public:
    ipc_peer(engine_ctx* ctx, io_pipe* pipe, uint32_t id);

    bool is_cli() const { return flags & IPCF_cli; }
    bool dead() const { return state == IPCS_dead; }

    // Writes a copy of msg (type byte and fields) unless the client is dead;
    // the framing pipe adds the length. A message over the link's limit
    // (ipc_message_max of Ipc.IoBuff) is logged and not written: the client
    // would end the link on it. A connection that cannot take it fails in
    // its own pipe.
    void send(const bytes& msg);
    // The statistics of a pass leave in pieces, each one whole statistics
    // event. stats_begin drops what of the previous pass has not left yet
    // (the new pass replaces it) and starts the first piece in `stats`;
    // stats_piece_done queues the piece built there, starts the next and
    // flushes; stats_flush writes queued pieces while the pipe keeps room for them
    // and `reserve` bytes more (the room that events which cannot wait
    // need); the rest leaves when the pipe reports that it drained.
    void stats_begin(uint32_t reserve);
    void stats_piece_done();
    void stats_flush();
    // Bytes of statistics queued and not yet written.
    size_t stats_waiting() const;
    // Chat lines and system messages (chat_outbox.h) are the hub's until
    // an interface sends a receipt. The interface's cursor is the next
    // number it is written; flush_lines writes the lines from there, in
    // order, while the bytes written without a receipt stay under the
    // receipt window (ipc_hub::receipt_window) and the pipe has room for
    // the next: one that is slow or busy waits, and is never let go for it.
    // Nothing written is lost with the link: the lines stay in the store.
    // start_lines puts the cursor at the store's oldest line (the link is
    // new, or the interface asks for the lines again from `from`);
    // take_receipt notes the interface's receipt through `through`, which
    // counts only up to the last line it was written, save the lines of the
    // chats `waiting` names from their numbers on (it could not keep them).
    void start_lines(uint64_t from = 0);
    void take_receipt(uint64_t through, std::vector<chat_outbox::not_kept> waiting = {});
    void flush_lines();
    // Whether the store's lines wait for this client's receipts: any but
    // the command-line client, from its connection on, its greeting too.
    // It must keep every line from joined() on, the first that came once
    // it was linked; the lines before came before it and wait for it only
    // while no other interface holds any (ipc_hub::release_lines).
    bool holds_lines() const { return !is_cli() && state != IPCS_dead; }
    uint64_t joined() const { return joined_; }
    uint64_t receipted() const { return receipted_; }
    // The chats its last receipt said it could not keep, each from a number
    // on: their lines wait in the store for it.
    const std::vector<chat_outbox::not_kept>& waiting() const { return waiting_; }
    // Bytes of the lines written to the client without a receipt.
    uint64_t unreceipted_bytes() const;
    // Marks the client dead and removes it from the engine, once.
    void drop();

    void on_io_ready() override;
    void on_io_read(bytes& data) override;
    void on_io_close() override;
    void on_io_error(const char* text, int32_t code) override;

    void start_remote_test(uint16_t version, const std::string& peer_id, const std::string& params);
    void on_test_result(const bytes& report) override;
    void on_peer_test_result(const bytes& report) override;
    void send_test_report();

    uint32_t id;
    uint32_t state = IPCS_hello;
    uint32_t flags = 0;
    engine_ctx* ctx;            // null once the client left the hub
    io_pipe* pipe;
    bytes stats;                // the statistics event being built for this client
    bool local_done = false;
    bool peer_done = false;
    bytes local_report;
    bytes peer_report;

private:
    ~ipc_peer() override;

    // Pieces of the current pass; [stats_next_, stats_count_) wait. The
    // strings keep their capacity from pass to pass.
    std::vector<bytes> stats_queue_;
    size_t stats_next_ = 0;
    size_t stats_count_ = 0;
    uint32_t stats_reserve_ = 0;
    // The next line to write (0: not started), and the last the client
    // sent a receipt for.
    uint64_t next_line_ = 0;
    uint64_t receipted_ = 0;
    uint64_t written_ = 0; // the last line written on this link
    uint64_t joined_ = 0;
    // The first line the receipt window counts: past the last receipt, or
    // where the lines are written again from.
    uint64_t window_from_ = 0;
    std::vector<chat_outbox::not_kept> waiting_;
    gauged<ipc_peer_gauge> counted_;
};
