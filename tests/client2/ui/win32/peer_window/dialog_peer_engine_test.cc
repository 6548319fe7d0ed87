// The peer window end to end: engines A and B in network "office" with
// their TAPs and a direct tunnel, A's `ui` in this process on A's engine
// socket over the real link (tests/support/linked_engine_pair.h), and A's
// window for B, which follows its peer through the `ui` itself. The status
// page reads "direct" and "completed", its counters and speed rise while A
// pings B's virtual address, and compression turned off on the settings
// page reaches A's engine. Needs root, ip, /dev/net/tun and ping.

#include "client2/ui/win32/peer_window/dialog_peer.h"
#include "client2/ui/win32/peer_window/dialog_peer_settings.h"
#include "client2/ui/win32/peer_window/dialog_peer_status.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <unistd.h>

#include "client2/shared/ipc_types.h"
#include "client2/shared/shared_peer_cfg.h"
#include "client2/ui/peer_window/peer_rows.h"
#include "support/linked_engine_pair.h"
#include "support/recording_main_dialogs.h"

namespace {

// The engine's options record for `peer`, as get_peer_cfg answers it.
bool engine_options(const engine_box& e, const std::string& peer, shared_peer_cfg& pc)
{
    bytes answer;
    if (!engine_answer(e, with_text(IPC_get_peer_cfg, peer), answer))
        return false;
    parser p(answer);
    p.take(1);
    if (msg_get_u8(p) != IPCR_ok || msg_get_string(p) != peer)
        return false;
    shared_peer_cfg_read(p, pc);
    return true;
}

QString text_of(QWidget* page, uint32_t id) { return static_cast<QLabel*>(ui_control_by_id(page, id))->text(); }

enum : uint32_t {
    ST_CONNECTION = 1039,
    ST_AUTH = 1043,
    ST_BYTES_OUT = 1065,
    ST_SPEED_OUT = 1073,
};

} // namespace

TEST(peer_window_engine, status_follows_a_ping_and_compression_off_reaches_the_engine)
{
    if (!netns_available() || access("/dev/net/tun", R_OK | W_OK) != 0 || access("/usr/bin/ping", X_OK) != 0)
        GTEST_SKIP() << "needs root, ip, /dev/net/tun and ping";
    linked_engine_pair f("dpw", "10.233.0");
    std::string error;
    ASSERT_TRUE(f.start(error)) << error;
    ASSERT_TRUE(f.direct_link_up(error, true)) << error;
    engine_box& a = *f.pair->a;
    const std::string id_b = f.pair->id_b;
    const std::string ip_b = f.pair->b->own_address();
    ASSERT_FALSE(ip_b.empty());

    // A short speed window: a speed shows after two buckets.
    f.cfg.stats_win.speed = 2;
    ASSERT_TRUE(f.link_to_a());
    auto peer_ready = [&] {
        auto* found = f.u.find_peer(id_b);
        return found && found->pc && found->state >= peer_state_tunnel
            && found->tunnel.key_type == 4;
    };
    ASSERT_TRUE(f.run_until(peer_ready, 30)) << a.program->output();

    recording_main_window_ops main;
    auto* w = new CDialogPeer(f.u, main, id_b, false);
    w->Create();
    CDialogPeerStatus* st = w->status_page();
    EXPECT_EQ(text_of(st, ST_CONNECTION), "direct");
    EXPECT_EQ(text_of(st, ST_AUTH), "completed");

    // Statistics come while the window is open; the ping's bytes raise the
    // counter and a speed shows.
    ASSERT_TRUE(f.run_until([&] { return text_of(st, ST_BYTES_OUT) != "-"; }, 20)) << a.program->output();
    const QString before = text_of(st, ST_BYTES_OUT);
    run_result r = run_in(f.pair->ns_a, {"ping", "-c5", "-i", "0.2", "-w", "20", ip_b});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(f.run_until(
        [&] {
            return text_of(st, ST_BYTES_OUT) != before && text_of(st, ST_SPEED_OUT) != "n/a"
                && text_of(st, ST_SPEED_OUT) != "-";
        },
        20))
        << text_of(st, ST_BYTES_OUT).toStdString() << " " << text_of(st, ST_SPEED_OUT).toStdString();

    // Compression "Disable" on the settings page.
    w->settings_page()->OnOptionCommand(peer_opt_menu::zip, ID_TUN_OPT_OFF);
    shared_peer_cfg pc;
    ASSERT_TRUE(f.run_until(
        [&] { return engine_options(a, id_b, pc) && (pc.sa_mask & 0xC) == 0xC; }, 10));
    EXPECT_EQ(pc.sa_options & 0xC, 8u);
    EXPECT_TRUE(pc.mask & 0x4);

    delete w;
    EXPECT_TRUE(f.stop(error)) << error;
}
