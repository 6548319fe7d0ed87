#pragma once

// Engines A and B of an engine_pair (the test server and both engines in
// namespaces of their own, B in A's network "office", both online in it)
// and A's `ui` in this process on A's engine socket over the real link, the
// test's thread turning the link's loop (link_fixture): what the tests of
// the windows that show or change what A's engine holds about B share.
// The test adjusts `options` before `start` and `cfg` before `link_to_a`;
// `stop` ends the link and then the engines, and the destructor ends the
// link before the engines go, also after a failed assertion. Header only;
// the test program defines the paths test_paths::tarnell_2 and
// test_paths::testserver and links test_engine_pair.

#include "client2/shared/ipc_types.h"
#include "client2/shared/peer_key.h"
#include "client2/ui/link_fixture.h"
#include "support/engine_pair.h"
#include "support/engine_socket.h"
#include "support/test_paths.h"

#include <memory>
#include <string>

// Sends `request` to the engine as a user interface of its own would and
// waits for the answer of its type; false when none came in ten seconds.
inline bool engine_answer(const engine_box& e, const bytes& request, bytes& answer)
{
    raw_client c;
    return c.connect(engine_socket(e.root.path())) && c.handshake(false) && c.send(request)
        && c.wait_event(uint8_t(request[0]), answer, 10000);
}

// The engine's stored key record of `peer` as get_peer_key answers it: its
// result, and with IPCR_ok the record; false without an answer about it.
inline bool engine_stored_key(const engine_box& e, const std::string& peer, uint8_t& rc, peer_key& rec)
{
    bytes answer;
    if (!engine_answer(e, with_text(IPC_get_peer_key, peer), answer))
        return false;
    parser p(answer);
    p.take(1);
    rc = msg_get_u8(p);
    if (msg_get_string(p) != peer)
        return false;
    if (rc == IPCR_ok)
        peer_key_read(p, rec);
    return true;
}

struct linked_engine_pair : link_fixture {
    // Namespaces named by `tag` on the switch's /24 `subnet`; both engines
    // with their TAPs and UPnP off.
    linked_engine_pair(const std::string& tag, const std::string& subnet)
    {
        options.tag = tag;
        options.subnet = subnet;
        options.taps = true;
        options.settings = [](const std::string&) { return std::string("Conn.DisableUpnp 1\n"); };
    }
    linked_engine_pair(const linked_engine_pair&) = delete;
    linked_engine_pair& operator=(const linked_engine_pair&) = delete;
    ~linked_engine_pair() { link.detach(); }

    // Builds the pair; with `direct` the server then has the engines link
    // straight to each other. False with `error` saying which step failed.
    bool start(std::string& error, bool direct = true)
    {
        pair = std::make_unique<engine_pair>(test_paths::tarnell_2, test_paths::testserver, options);
        if (!pair->start(error))
            return false;
        if (!direct)
            return true;
        const std::string answer = pair->control.command("link path direct");
        if (answer != "ok\n") {
            error = "link path direct: " + answer;
            return false;
        }
        return true;
    }

    // A's engine reports a keyed tunnel to B over an active direct UDP link
    // (with `both`, B's engine the same towards A); false with the output of
    // the engine that did not in `error`.
    bool direct_link_up(std::string& error, bool both = false)
    {
        if (!pair->a->wait_active(pair->id_b, 1, false)) {
            error = pair->a->program->output();
            return false;
        }
        if (both && !pair->b->wait_active(pair->id_a, 1, false)) {
            error = pair->b->program->output();
            return false;
        }
        return true;
    }

    // Starts the link to A's engine socket; false when it could not start.
    bool link_to_a()
    {
        const std::string path = engine_socket(pair->a->root.path());
        cfg.ipc_pipe = std::u16string(path.begin(), path.end());
        return ipc_init(link, cfg) == 0;
    }

    // Ends the link, then stops both engines; false with `error` when one
    // did not exit with 0.
    bool stop(std::string& error)
    {
        link.detach();
        return !pair || pair->stop(error);
    }

    engine_pair_options options;
    std::unique_ptr<engine_pair> pair;
};
