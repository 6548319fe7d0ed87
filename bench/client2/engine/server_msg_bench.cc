// Dispatch of server messages: relayed tunnel packets (type 57), which go
// to the peer transport without an event batch, against a message that is
// handled inside a batch (the via-server acknowledgement, 42) with two
// ready user interfaces that receive the batch brackets. Frames are
// dispatched as the control connection delivers them; the log is off.

#include "client2/engine/discard_pipe.h"
#include "client2/engine/engine.h"
#include "client2/engine/win32/engine_host.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "common/log.h"

#include <benchmark/benchmark.h>

namespace {

class null_io : public io_pipe {
public:
    void open(io_pipe_cb*) override {}
    int32_t write(bytes& data) override { return static_cast<int32_t>(data.size()); }
    void close() override {}
    void pause() override {}
    void resume() override {}
};

bytes frame(uint8_t type, size_t fields)
{
    bytes f;
    msg_put_u32(f, static_cast<uint32_t>(fields + 5));
    msg_put_u32(f, 0);
    msg_put_u8(f, type);
    f.append(fields, '\x5a');
    return f;
}

void dispatch(benchmark::State& bs, uint8_t type, size_t fields)
{
    log_sink_hook old = log_get_sink();
    log_set_sink(nullptr);
    {
        evl loop;
        loop.init();
        win32_config cfg;
        win32_state st(cfg);
        win32_host_services host;
        engine eng(loop, cfg, st, engine_parts{host});
        discard_pipe a, b;
        eng.ipc().ipc_add_client(&a);
        eng.ipc().ipc_add_client(&b);
        eng.ipc().for_each_client([&](ipc_peer* c) { c->state = IPCS_ready; });
        null_io io;
        eng.ses().set_control_io(&io);
        st.state = STATE_online;

        const bytes f = frame(type, fields);
        for (auto _ : bs) {
            bytes copy = f; // the connection hands over a frame of its own
            eng.ses().on_server_message(copy);
            a.written.clear();
            b.written.clear();
        }
        bs.SetItemsProcessed(bs.iterations());
        bs.SetBytesProcessed(bs.iterations() * static_cast<int64_t>(f.size()));
        eng.ses().set_control_io(nullptr);
        eng.ipc().drop_clients();
    }
    log_set_sink(old);
}

void BM_dispatch_srv_pkt(benchmark::State& bs) { dispatch(bs, 57, static_cast<size_t>(bs.range(0))); }
void BM_dispatch_batched(benchmark::State& bs) { dispatch(bs, 42, 1); }

} // namespace

BENCHMARK(BM_dispatch_srv_pkt)->Arg(64)->Arg(1400);
BENCHMARK(BM_dispatch_batched);
