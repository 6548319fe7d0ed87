// The ui object: listeners and their broadcast, the statistics
// subscription and the senders it owns, the version text, the crash log's
// history, and the change list's flush with the frees it does.

#include "client2/ui/model/ui.h"
#include "client2/ui/files/ui_log.h"

#include "support/hex.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <set>

namespace {

// While set, every address handed to operator delete leaves this set.
std::set<void*>* freed_watch = nullptr;

void note_freed(void* p) noexcept
{
    if (freed_watch && p) {
        std::set<void*>* w = freed_watch;
        freed_watch = nullptr;   // the erase below may itself free
        w->erase(p);
        freed_watch = w;
    }
}

struct recorder : ui_cb {
    std::vector<std::string> calls;
    std::function<void()> on_init;
    std::vector<std::vector<model_change>> changes;

    void on_ipc_init(int result) override
    {
        calls.push_back("init " + std::to_string(result));
        if (on_init)
            on_init();
    }
    void on_model_changed(const std::vector<model_change>& list) override { changes.push_back(list); }
};

} // namespace

TEST(ui_core, listener_registration)
{
    ui_fixture f;
    recorder a;
    log_capture logs;
    ui_add_cb(f.u, &a);
    ui_add_cb(f.u, &a);
    EXPECT_TRUE(logs.contains("assert "));
    EXPECT_EQ(f.u.listener_count(), 1u);
    ui_broadcast_ipc_init(f.u, 0);
    EXPECT_EQ(a.calls.size(), 1u);

    logs.clear();
    ui_del_cb(f.u, &a);
    ui_del_cb(f.u, &a);
    EXPECT_TRUE(logs.contains("assert"));
    EXPECT_EQ(f.u.listener_count(), 0u);
    ui_broadcast_ipc_init(f.u, 0);   // nobody listens: nothing happens
    EXPECT_EQ(a.calls.size(), 1u);
}

// A listener that removes itself, or another one, inside a broadcast is
// not called afterwards in it; one added inside is called by the next.
TEST(ui_core, broadcast_over_a_copy)
{
    ui_fixture f;
    recorder r[3];
    for (recorder& x : r)
        ui_add_cb(f.u, &x);
    // Whichever of the three comes first in the set's order removes the
    // other two and itself and adds a fourth.
    recorder late;
    for (recorder& x : r) {
        x.on_init = [&] {
            for (recorder& y : r) {
                if (f.u.has_listener(&y))
                    ui_del_cb(f.u, &y);
            }
            ui_add_cb(f.u, &late);
        };
    }
    ui_broadcast_ipc_init(f.u, 7);
    EXPECT_EQ(r[0].calls.size() + r[1].calls.size() + r[2].calls.size(), 1u);
    EXPECT_TRUE(late.calls.empty());
    late.on_init = nullptr;
    ui_broadcast_ipc_init(f.u, 8);
    EXPECT_EQ(late.calls, std::vector<std::string>{"init 8"});
}

TEST(ui_core, stats_subscription)
{
    ui_fixture f;
    f.cfg.label_defaults.compile_labels();
    ui_request_stats_all(f.u);
    ASSERT_EQ(f.link.sent.size(), 1u);
    EXPECT_EQ(to_hex(f.link.sent[0]), "24 00 00");

    f.cfg.label_defaults.label_conn = "$NICK $PING";
    f.cfg.label_defaults.compile_labels();
    ui_request_stats_all(f.u);
    EXPECT_EQ(to_hex(f.link.sent[1]), "24 00 01");

    // One peer: its own templates decide, or the force flag.
    win32_peer* p = f.add_peer("a");
    win32_peer_cfg own;
    own.label_type = 2;
    own.compile_labels();
    p->cfg = &own;
    ui_request_stats_peer(f.u, *p, false);
    EXPECT_EQ(to_hex(f.link.sent[2]), "24 01 61 00");
    ui_request_stats_peer(f.u, *p, true);
    EXPECT_EQ(to_hex(f.link.sent[3]), "24 01 61 01");
    own.label_type = 3;
    own.label_disc = "$RX_SPEED";
    own.compile_labels();
    ui_request_stats_peer(f.u, *p, false);
    EXPECT_EQ(to_hex(f.link.sent[4]), "24 01 61 01");
}

TEST(ui_core, senders)
{
    ui_fixture f;
    ui_ipc_send_login(f.u, 1);
    ui_ipc_send_disconnect(f.u);
    ui_ipc_send_set_nickname(f.u, "Bob");
    ui_ipc_send_break_io(f.u);
    ASSERT_EQ(f.link.sent.size(), 4u);
    EXPECT_EQ(to_hex(f.link.sent[0]), "03 01");
    EXPECT_EQ(to_hex(f.link.sent[1]), "04");
    EXPECT_EQ(to_hex(f.link.sent[2]), "13 03 42 6F 62");
    EXPECT_EQ(to_hex(f.link.sent[3]), "1E");
}

TEST(ui_core, version_and_loop_flags)
{
    ui_fixture f;
    EXPECT_EQ(ui_version_text(f.cfg), "linux64-2.3.1.0");
    log_capture logs;
    ui_init(f.u);
    EXPECT_TRUE(f.u.loop_running);
    EXPECT_TRUE(logs.contains("sys: version linux64-2.3.1.0\n"));
    ui_term(f.u);
    EXPECT_FALSE(f.u.loop_running);
    EXPECT_TRUE(logs.contains("ui: term\n"));
}

// The crash log's history: oldest line first, a line feed after a last line
// that has none, nothing for empty lines.
TEST(ui_core, log_history_writer)
{
    temp_dir dir;
    std::string path = dir.file("crash.txt");
    {
        log_capture quiet;   // the history fills from the sink under test only
        log_sink_hook old = log_get_sink();
        log_set_sink(ui_log_sink);
        for (int i = 0; i < 70; ++i)
            log_printf("line %d\n", i);
        log_printf("no line feed");
        log_set_sink(old);
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ui_write_log_history(fd);
    close(fd);
    std::string text = temp_dir::read(path);
    EXPECT_EQ(text.rfind("[log history]\nline 7\nline 8\n", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 21), "line 69\nno line feed\n");
    EXPECT_EQ(text.find("line 6\n"), std::string::npos);
}

TEST(ui_core, flush_delivers_even_when_empty)
{
    ui_fixture f;
    recorder r;
    ui_add_cb(f.u, &r);
    EXPECT_FALSE(ui_model_flush_changes(f.u));
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_TRUE(r.changes[0].empty());

    win32_network* n = f.add_network("n1");
    n->sta_new = true;
    ui_note_network_change(f.u, n, MC_add);
    EXPECT_TRUE(ui_model_flush_changes(f.u));
    ASSERT_EQ(r.changes.size(), 2u);
    ASSERT_EQ(r.changes[1].size(), 1u);
    EXPECT_EQ(r.changes[1][0].flags, MC_add | MC_network);
    EXPECT_FALSE(n->sta_new);
    EXPECT_EQ(f.u.change_count(), 0u);
    ui_del_cb(f.u, &r);
}

// Removing a peer and its member: while online (17) the peer's UI settings
// and state records go with it, logged; while offline both stay. The
// listener still reads the removed objects during the delivery.
TEST(ui_core, flush_frees_removed_peer)
{
    for (uint32_t state : {STATE_online, 2u}) {
        SCOPED_TRACE(state);
        ui_fixture f;
        f.sta.state = state;
        win32_network* n = f.add_network("n1");
        win32_peer* p = f.add_peer("p1", "anna");
        f.add_member(n, p);
        f.cfg.peer_cfgs["p1"] = std::make_unique<win32_peer_cfg>();
        f.sta.peer_stas["p1"] = std::make_unique<win32_peer_sta>();
        p->cfg = f.cfg.peer_cfgs["p1"].get();

        struct reader : ui_cb {
            std::string seen;
            void on_model_changed(const std::vector<model_change>& list) override
            {
                for (const model_change& c : list) {
                    if (c.kind() == MC_member)
                        seen += c.member->p->nickname + "@" + c.member->n->id + " ";
                    else if (c.kind() == MC_peer)
                        seen += c.peer->id;
                }
            }
        } r;
        ui_add_cb(f.u, &r);

        // As the removal handlers do it: out of every map, then noted.
        win32_member* m = n->members["p1"].release();
        n->members.erase("p1");
        p->members.erase("n1");
        ui_note_member_change(f.u, m, MC_delete);
        win32_peer* gone = f.u.take_peer("p1").release();
        ui_note_peer_change(f.u, gone, MC_delete);

        log_capture logs;
        ui_model_flush_changes(f.u);
        EXPECT_EQ(r.seen, "anna@n1 p1");
        EXPECT_TRUE(logs.contains("dbg: del member [p1] -- [n1]\n"));
        EXPECT_TRUE(logs.contains("dbg: del peer [p1]\n"));
        bool online = state == STATE_online;
        EXPECT_EQ(logs.contains("dbg: del peer_cfg [p1]\n"), online);
        EXPECT_EQ(logs.contains("dbg: del peer_sta [p1]\n"), online);
        EXPECT_EQ(f.cfg.peer_cfgs.count("p1"), online ? 0u : 1u);
        EXPECT_EQ(f.sta.peer_stas.count("p1"), online ? 0u : 1u);
        ui_del_cb(f.u, &r);
    }
}

// A peer removed and made again within one list keeps its records: the new
// peer points at them.
TEST(ui_core, flush_keeps_records_of_a_peer_made_again)
{
    ui_fixture f;
    f.sta.state = STATE_online;
    win32_peer* old = f.add_peer("p1");
    f.cfg.peer_cfgs["p1"] = std::make_unique<win32_peer_cfg>();
    old->cfg = f.cfg.peer_cfgs["p1"].get();
    win32_peer* gone = f.u.take_peer("p1").release();
    ui_note_peer_change(f.u, gone, MC_delete);
    win32_peer* again = f.add_peer("p1");
    again->cfg = f.cfg.peer_cfgs["p1"].get();
    ui_note_peer_change(f.u, again, MC_add);
    ui_model_flush_changes(f.u);
    ASSERT_EQ(f.cfg.peer_cfgs.count("p1"), 1u);
    EXPECT_EQ(again->cfg, f.cfg.peer_cfgs["p1"].get());
}

// Removed objects that no flush freed go with the ui; so do networks with
// their members. The model's classes are final, so the test watches their
// addresses reach operator delete.
TEST(ui_core, destructor_frees_pending_removals)
{
    std::set<void*> watch;
    {
        ui_fixture f;
        win32_network* n = f.add_network("n1");
        win32_peer* p = f.add_peer("p1");
        win32_member* m = f.add_member(n, p);
        auto* gone_peer = new win32_peer;
        auto* gone_network = new win32_network;
        ui_note_peer_change(f.u, gone_peer, MC_delete);
        ui_note_network_change(f.u, gone_network, MC_delete);
        watch = {n, p, m, gone_peer, gone_network};
        freed_watch = &watch;
    }
    freed_watch = nullptr;
    EXPECT_TRUE(watch.empty()) << watch.size() << " of 5 not freed";
}

TEST(ui_core, tray_queue_reaches_listeners)
{
    ui_fixture f;
    struct tray_rec : ui_cb {
        std::vector<std::string> got;
        void on_tray_front(const tray_msg& m) override { got.push_back("front " + m.text1); }
        void on_tray_empty() override { got.push_back("empty"); }
    } r;
    ui_add_cb(f.u, &r);
    f.u.tray.notify_start();
    tray_msg m;
    m.type = 1;
    m.text1 = "x";
    f.u.tray.push(m);
    f.u.tray.remove(m);
    EXPECT_EQ(r.got, (std::vector<std::string>{"empty", "front x", "empty"}));
    ui_del_cb(f.u, &r);
}

// The program's allocation functions, replaced so that the test above can
// watch frees; they allocate as the library's own do. Kept out of line, as
// the library's are, so that the compiler does not pair a new it sees with
// the free inside.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* p) noexcept
{
    note_freed(p);
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    note_freed(p);
    std::free(p);
}
