#pragma once

// An engine of the test's own in a temporary configuration folder, with
// clients whose pipes keep what the engine writes to them. Requests go
// through the engine's dispatcher as a connection would hand them in; the
// peer transport, the virtual LAN and the adapter layer are the recording
// forms of recording_parts.h, new for every test.

#include "client2/engine/discard_pipe.h"
#include "client2/engine/engine.h"
#include "client2/engine/ipc/ipc_peer.h"
#include "client2/engine/store/session_state.h"
#include "client2/engine/win32/win32_config.h"
#include "client2/engine/win32/win32_state.h"
#include "support/raw_client.h"
#include "recording_parts.h"
#include "support/temp_dir.h"
#include "common/msec.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

class engine_fixture : public ::testing::Test {
protected:
    engine_fixture() : st(cfg), rec((loop.init(), loop)), eng(loop, cfg, st, rec.parts())
    {
        cfg.config_dir = dir.path();
    }

    ~engine_fixture() override
    {
        eng.ipc().drop_clients();
        eng.ros().clear_peers();
        EXPECT_EQ(ipc_peer_gauge.current, 0);
    }

    // A client in `state` (ready unless told).
    ipc_peer* client(uint32_t state = IPCS_ready)
    {
        pipes.push_back(std::make_unique<discard_pipe>());
        discard_pipe* pipe = pipes.back().get();
        ipc_peer* c = eng.ipc().ipc_add_client(pipe);
        c->state = state;
        return c;
    }

    // What the engine wrote to the client so far; taken, so the next call
    // returns only what came after.
    std::vector<bytes> take(ipc_peer* c)
    {
        for (auto& p : pipes)
            if (p.get() == c->pipe) {
                std::vector<bytes> out = std::move(p->written);
                p->written.clear();
                return out;
            }
        return {};
    }

    // The type bytes of what the client got, taken.
    std::vector<uint8_t> types(ipc_peer* c)
    {
        std::vector<uint8_t> t;
        for (const bytes& b : take(c))
            t.push_back(b.empty() ? 0 : uint8_t(b[0]));
        return t;
    }

    void request(ipc_peer* c, const bytes& msg) { eng.ipc().ipc_dispatch(c, msg); }

    // A peer the engine knows, its tunnel at `level`.
    peer* known_peer(const std::string& id, uint32_t level = 4)
    {
        ref_ptr<peer> p = eng.tun().make_peer(id);
        p->tun.level = level;
        eng.ros().adopt_peer(p);
        return p.get();
    }

    std::string file(const std::string& name) const { return dir.file(name); }

    // What the engine asked of the recording parts.
    seam_calls& seams() { return rec.calls; }

    // Moves the stepped clock on by `ms`, running what falls due on the way.
    void step_ms(int64_t ms)
    {
        for (const int64_t end = stepped_ms + ms; stepped_ms < end;) {
            stepped_ms = std::min(end, stepped_ms + 100);
            loop.run_once(0);
        }
    }

    // An online session whose control connection is `server_link`: what
    // the engine sends the servers lands there, framed.
    void go_online()
    {
        eng.st.state = STATE_online;
        eng.st.step_done = true;
        eng.ses().set_control_io(&server_link);
    }

    temp_dir dir;
    // A test that sets it before arming anything steps the loop's clock by
    // hand (step_ms); 0 runs it on the real clock.
    int64_t stepped_ms = 0;
    evl loop{evl_clock{[this] { return stepped_ms ? stepped_ms : msec_now(); }, {}}};
    win32_config cfg;
    win32_state st;
    // The pipes outlive the engine's clients.
    std::vector<std::unique_ptr<discard_pipe>> pipes;
    discard_pipe server_link;
    recording_parts rec;
    engine eng;
};
