#pragma once

// One user interface or command-line client that passed the greeting. The
// engine's client list (`ipc_hub::ipc_peers`) holds the first reference; the
// dispatcher holds another while it handles one of the client's messages,
// so a client dropped inside its own message lives until that handling
// ends. Destroying the client closes its pipe stack, which ends the
// connection. Loop thread only.

#include "client2/shared/ipc_types.h"
#include "client2/engine/transport/remote_test.h"
#include "common/gauge.h"
#include "common/msg.h"
#include "common/refcnt.h"
#include "stack/io_pipe.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct engine_ctx;
struct held_event;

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
    // Chat lines and system messages (held_event.h) wait in the client's
    // queue, in order, and leave one at a time, each only once the pipe has
    // drained: so each is in the socket whole or still here, however the
    // connection ends, and a burst waits here instead of passing the
    // pipe's limit. queue_held adds one (the client becomes one of its
    // holders) and flushes; flush_held writes what waits while the pipe
    // keeps draining; the rest leaves when the pipe reports that it drained.
    void queue_held(const ref_ptr<held_event>& e);
    // Adds them in order ahead of every one not yet written (behind the
    // one under way), as older lines go before newer.
    void queue_held_first(const std::vector<ref_ptr<held_event>>& events);
    void flush_held();
    // Bytes of the messages the client holds, written or not.
    size_t held_bytes() const { return held_bytes_; }
    // Hands over what the client holds and has not seen leave whole,
    // oldest first, as it ends; the taker releases each for it
    // (ipc_hub::release_held).
    std::vector<ref_ptr<held_event>> take_held();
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
    // Held messages not yet in the socket whole; the front is written
    // already when `held_front_written_`, and leaves once the pipe drains.
    std::deque<ref_ptr<held_event>> held_;
    size_t held_bytes_ = 0;
    bool held_front_written_ = false;
    gauged<ipc_peer_gauge> counted_;
};
