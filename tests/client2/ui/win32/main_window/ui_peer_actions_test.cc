/*
 * Checks which command lines pinging and browsing a peer hand to the launcher. Each test creates
 * its recording_launcher before it calls an action, then compares rec.started with the vectors
 * expected, in call order, or expects it to stay empty. The fixture's peer can be reached as it
 * stands, so a test changes just the field whose effect it is after.
 */
#include "client2/ui/win32/main_window/ui_peer_actions.h"

#include <gtest/gtest.h>

#include "client2/shared/shared_state.h"
#include "client2/ui/desktop/shell_args.h"
#include "client2/ui/model/ui_model.h"
#include "../recording_launcher.h"

namespace {

using argv_t = std::vector<std::string>;

// A peer with a tunnel over one link, reached by IPv4 10.1.2.3 unless the
// test says otherwise.
struct peer_fixture {
    win32_peer p;
    shared_state own;

    peer_fixture()
    {
        p.id = "090-123-456";
        p.state = 4;
        p.vip4_addr = 0x0A010203;
        p.vip6_addr = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        p.tunnel.links.push_back(std::make_unique<peer_link>());
    }
};

TEST(ui_peer_actions, ping_and_browse_build_argument_vectors)
{
    recording_launcher rec;
    peer_fixture f;
    EXPECT_TRUE(ui_ping_peer(&f.p, true, f.own));
    EXPECT_TRUE(ui_ping_peer(&f.p, false, f.own));
    EXPECT_TRUE(ui_browse_peer(&f.p, f.own));
    f.p.bits |= 0x80; // reached by IPv6
    EXPECT_TRUE(ui_browse_peer(&f.p, f.own));
    EXPECT_EQ(rec.started, (std::vector<argv_t>{
                               {"x-terminal-emulator", "-e", "ping", "090-123-456.local"},
                               {"x-terminal-emulator", "-e", "ping", "10.1.2.3"},
                               {"xdg-open", "smb://10.1.2.3/"},
                               {"xdg-open", "smb://[fd00::1]/"},
                           }));
}

TEST(ui_peer_actions, unreachable_peers_start_nothing)
{
    recording_launcher rec;
    struct row {
        const char* what;
        void (*change)(peer_fixture&);
    } rows[] = {
        {"no peer", nullptr},
        {"state 3", [](peer_fixture& f) { f.p.state = 3; }},
        {"blocked", [](peer_fixture& f) { f.p.status_bits |= TUN_PROBLEM_blocked; }},
        {"mismatched mode over a link", [](peer_fixture& f) { f.p.status_bits |= TUN_PROBLEM_ip_mismatch; }},
        // An id that a program would take for an option.
        {"option-like id", [](peer_fixture& f) { f.p.id = "-oProxyCommand=x"; }},
    };
    // A new fixture for each row keeps one row's change out of the next. p may be taken before the
    // change, as that edits the same f.p in place.
    for (const row& r : rows) {
        peer_fixture f;
        const peer* p = &f.p;
        if (r.change)
            r.change(f);
        else
            p = nullptr;
        EXPECT_FALSE(ui_ping_peer(p, true, f.own)) << r.what;
        // The row is known by its function pointer and a fixed index, so a row added before the
        // last one must move the 4.
        if (r.change != rows[4].change) { // browsing goes by address, not by id
            EXPECT_FALSE(ui_browse_peer(p, f.own)) << r.what;
        }
    }
    EXPECT_TRUE(rec.started.empty());
}

} // namespace
