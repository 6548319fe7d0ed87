#pragma once

// The self-diagnosis' tunnel test ("Tunnels"): walks the known peers in id
// order and gives each one without a working tunnel a details line saying
// why (no information yet, offline while sharing an online network, set-up
// in progress, unreachable, the warnings the engine reports for the tunnel,
// no tunnel at all). Reads only the model; synchronous: it finishes before
// run returns, and always lets the run go on.
//
// Each progress call pumps the window's messages, and an engine event may
// change or free a peer meanwhile. So the walk goes over a copy of the ids,
// looks each peer up again when its turn comes, and takes what it words
// before the progress call: a peer removed before its turn is not reported.

#include "client2/ui/diagnosis/diag_test.h"

#include <cstdint>
#include <string>

// The engine's tunnel warnings as details text: each set bit that has a
// text, in the order that puts the worst first, followed by "\n\t"; empty
// when none is set.
std::string tunnel_warning_text(uint32_t bits);

// Appends " <name> <text>\n" to `details`, the name being the nickname, or
// the client id for a peer without one. A line longer than
// peer_line_max characters is cut there (on a character boundary).
void add_peer_line(std::string& details, const std::string& nickname, const std::string& client_id,
                   const std::string& text);
constexpr size_t peer_line_max = 1024;

class DTTunnels final : public DiagTestBase {
public:
    DTTunnels(diag_cb* cb, ui& u) : DiagTestBase(cb), u_(u) {}
    std::string test_name() const override;
    void run() override;

private:
    ui& u_;
};
