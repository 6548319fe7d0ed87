// The main window's answers to the engine, fed through the dispatcher as
// the engine link hands them over: the state record (address label, power
// button, error box, login password, UI mode), the end of a version check,
// the go-online answers, the IPv6 question, and the link's end.

#include "client2/shared/ipc_types.h"
#include "client2/ui/link/event_loop_thread.h"
#include "client2/ui/link/the_ipc_peer.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "client2/ui/win32/main_window/chat_router.h"
#include "client2/ui/win32/controls/cx_button.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/chat/dialog_chat_net.h"
#include "client2/ui/win32/chat/dialog_chat_peer.h"
#include "client2/ui/win32/main_window/dialog_starting.h"
#include "client2/ui/win32/main_window/main_link_events.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "client2/ui/win32/main_window/peer_windows.h"
#include "client2/ui/win32/app/ui_app.h"
#include "support/box_watcher.h"
#include "support/fake_engine.h"
#include "support/linked_main_window.h"
#include "support/log_capture.h"
#include "support/main_window_fixture.h"
#include "support/ui_messages.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

constexpr uint32_t own_client = 42;

// The boxes that came up, as their texts (the rich text's paragraph ends
// as line ends), "?" in front of a question.
std::vector<std::string> seen_of(const box_watcher& w)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < w.boxes.size(); ++i) {
        std::string text = w.boxes[i].substr(w.boxes[i].find('|') + 1);
        std::replace(text.begin(), text.end(), '\r', '\n');
        out.push_back((w.questions[i] ? "?" : "") + text);
    }
    return out;
}

std::string text_of(uint32_t id)
{
    // The box shows the text without its mark-up; these texts have none.
    return lng_text(1, id, 0);
}

struct main_state : ::testing::Test, main_window_fixture {
    box_watcher boxes;
    std::vector<std::string> seen() const { return seen_of(boxes); }

    main_state()
    {
        lng_parse("");
        f.link.client_id = own_client;
        f.cfg.own_version = {2, 3, 1, 0};
    }

    void dispatch(const bytes& m) { ui_ipc_dispatch(f.u, m); }
    // A state record: the current one with the test's changes.
    void state(const std::function<void(shared_state&)>& change)
    {
        shared_state s = f.sta;
        change(s);
        dispatch(state_msg(s));
    }
    void answer(uint8_t type, uint8_t rc)
    {
        bytes m(1, char(type));
        msg_put_u8(m, rc);
        msg_put_u32(m, 0);
        dispatch(m);
    }
    void answer_config(uint8_t rc) { dispatch(msg_of({IPC_set_config, rc})); }
    static bytes net_op(const std::string& id, uint8_t op, uint8_t arg)
    {
        bytes m(1, char(IPC_network_op));
        msg_put_string(m, id);
        msg_put_u8(m, op);
        msg_put_u8(m, arg);
        return m;
    }
};

TEST_F(main_state, address_label_power_button_and_its_tooltip)
{
    state([](shared_state& s) {
        s.state = 3;
        s.own_ip4 = 0x0A000005;
        s.vip6_addr = {0xfd, 0x54, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
        s.bits = 0x20;
    });
    EXPECT_EQ(main.address_label()->text().toStdString(), "10.0.0.5 / fd54::5");
    ASSERT_TRUE(main.address_label()->own_font());
    EXPECT_EQ(main.address_label()->own_font()->pointSize(), 9);
    EXPECT_TRUE(main.power_on_look());
    EXPECT_EQ(main.power_button()->toolTip().toStdString(), text_of(156));

    state([](shared_state& s) {
        s.state = 2;
        s.bits = 0;
    });
    EXPECT_EQ(main.address_label()->text().toStdString(), "10.0.0.5");
    EXPECT_EQ(main.address_label()->own_font()->pointSize(), 12);
    EXPECT_FALSE(main.power_on_look());
    EXPECT_EQ(main.power_button()->toolTip().toStdString(), text_of(155));

    // Stopped by an error the engine is offline: a press logs in.
    state([](shared_state& s) { s.state = 1; });
    EXPECT_FALSE(main.power_on_look());
    EXPECT_EQ(main.power_button()->toolTip().toStdString(), text_of(155));
    state([](shared_state& s) { s.state = 2; });

    state([](shared_state& s) { s.bits = 0x20 | 0x80; });
    EXPECT_EQ(main.address_label()->text().toStdString(), "fd54::5");
    EXPECT_EQ(main.address_label()->own_font()->pointSize(), 12);
    EXPECT_TRUE(seen().empty());
}

TEST_F(main_state, error_box_for_this_client_only)
{
    auto error = [&](uint32_t kind, uint32_t code, uint32_t client, bool reconnect) {
        state([](shared_state& s) { s.state = 4; });
        state([&](shared_state& s) {
            s.state = 1;
            s.error = kind;
            s.server_code = code;
            s.status_client = client;
            s.reconnect = reconnect;
        });
    };
    error(4, 236, own_client, false);
    ASSERT_EQ(seen(), (std::vector<std::string>{"?" + text_of(473)}));
    EXPECT_EQ(f.link.sent, (std::vector<bytes>{msg_of({IPC_login, 1})}));

    // No: nothing is sent.
    boxes.buttons = {2};
    error(8, 248, own_client, false);
    EXPECT_EQ(seen().back(), "?" + text_of(472));
    EXPECT_EQ(f.link.sent.size(), 1u);

    error(4, 7, own_client, false);
    EXPECT_EQ(seen().back(), text_of(475));
    error(4, 5, own_client, false);
    EXPECT_EQ(seen().size(), 3u);

    // Another client's error, or one the engine recovers from by itself.
    error(4, 236, own_client + 1, false);
    error(4, 236, own_client, true);
    EXPECT_EQ(seen().size(), 3u);

    // A record that only repeats the stopped state asks nothing again.
    error(4, 7, own_client, false);
    state([](shared_state& s) { s.bits = 0x1000; });
    EXPECT_EQ(seen().size(), 4u);

    // Lost after being online; the text of the project's own for a plain
    // failure names no link.
    state([](shared_state& s) { s.state = 17; });
    state([&](shared_state& s) {
        s.state = 1;
        s.error = 0;
        s.status_client = own_client;
    });
    EXPECT_EQ(seen().back(), text_of(474));
    error(0, 0, own_client, false);
    EXPECT_EQ(seen().back(), text_of(480));
    EXPECT_EQ(text_of(480).find("[l"), std::string::npos);
    EXPECT_EQ(f.link.sent.size(), 1u);
}

TEST_F(main_state, the_login_password_is_sent_once_online_and_wiped)
{
    log_capture logs;
    f.cfg.pending_pass = "s3cret-pass";
    state([](shared_state& s) { s.state = 16; });
    EXPECT_TRUE(f.link.sent.empty());
    state([](shared_state& s) { s.state = 17; });
    state([](shared_state& s) { s.state = 17; });
    bytes want(1, char(IPC_set_pass));
    msg_put_string(want, "s3cret-pass");
    msg_put_string(want, "");
    EXPECT_EQ(f.link.sent, (std::vector<bytes>{want}));
    EXPECT_TRUE(f.cfg.pending_pass.empty());
    EXPECT_EQ(logs.text().find("s3cret"), std::string::npos);
}

TEST_F(main_state, update_check_of_this_client)
{
    log_capture logs;
    auto check = [&](const std::string& avail, const std::string& link, uint32_t client = own_client,
                     uint8_t result = 1, bool automatic = false) {
        state([&](shared_state& s) {
            s.update_state = 2;
            s.update_requester = client;
        });
        state([&](shared_state& s) {
            s.update_state = 1;
            s.update_result = result;
            s.update_version = avail;
            s.update_changes = link;
            s.update_auto = automatic;
        });
    };
    boxes.buttons = {1};
    check("2.4.0.0", "https://notes.example/2.4");
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].rfind("?A new version of Tarnell is available.", 0), 0u) << seen()[0];
    EXPECT_NE(seen()[0].find("Release notes:\thttps://notes.example/2.4"), std::string::npos) << seen()[0];
    EXPECT_EQ(f.link.sent, (std::vector<bytes>{msg_of({IPC_update_get_package})}));
    EXPECT_TRUE(logs.contains("upd: initiating an update, have [2.3.1.0], avail [2.4.0.0]\n"));
    EXPECT_TRUE(logs.contains("ipc: sending update_get_package\n"));

    // A link that would add mark-up: the prompt without it, and why.
    boxes.buttons = {2};
    check("2.4.0.0", "https://x.example/a]b[b]c");
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[1].find("Release notes"), std::string::npos) << seen()[1];
    EXPECT_EQ(seen()[1].find("x.example"), std::string::npos) << seen()[1];
    EXPECT_TRUE(logs.contains("upd: release notes link not offered (square bracket)"));
    EXPECT_EQ(f.link.sent.size(), 1u);

    check("2.3.1", "");
    EXPECT_EQ(seen().back(), text_of(442));
    EXPECT_TRUE(logs.contains("upd: not updating, have [2.3.1.0], avail [2.3.1.0]\n"));
    check("2.4.0.0", "", own_client, 0);
    EXPECT_EQ(seen().back(), text_of(441));
    EXPECT_EQ(seen().size(), 4u);

    check("two", "");
    EXPECT_TRUE(logs.contains("upd: invalid version string\n"));
    check("2.4.0.0", "", own_client + 1);
    check("2.4.0.0", "", own_client, 0, true);
    EXPECT_EQ(seen().size(), 4u);
    EXPECT_EQ(f.link.sent.size(), 1u);
}

struct main_ack : main_state {
    main_ack()
    {
        f.add_network("a-gw", true)->bits = 0x40000;
        f.add_network("b-gw", false)->bits = 0x40000;
        f.add_network("c-plain", false);
    }
    // The tree's go-online request for the network, then the answer.
    void go_online_answered(const std::string& id, uint8_t rc)
    {
        main.link_events().await_answer(id);
        f.link.sent.clear();
        answer(IPC_network_op, rc);
        EXPECT_EQ(f.u.ack_cb(), nullptr);
        EXPECT_TRUE(main.link_events().pending_network_id().empty());
    }
};

TEST_F(main_ack, another_gateway_network_online)
{
    log_capture logs;
    go_online_answered("b-gw", 160);
    ASSERT_EQ(seen(), (std::vector<std::string>{"?" + text_of(499)}));
    EXPECT_EQ(f.link.sent, (std::vector<bytes>{net_op("a-gw", 2, 0), net_op("b-gw", 1, 0)}));
    EXPECT_TRUE(logs.contains("ui: set ack_cb 00000000\n"));

    boxes.buttons = {2};
    go_online_answered("b-gw", 160);
    EXPECT_EQ(seen().size(), 2u);
    EXPECT_TRUE(f.link.sent.empty());

    // The other gateway is the pending one itself, or none is online, or
    // the network left the model: nothing shown.
    go_online_answered("a-gw", 160);
    go_online_answered("gone", 160);
    f.u.find_network("a-gw")->online = 0;
    go_online_answered("b-gw", 160);
    EXPECT_EQ(seen().size(), 2u);
    EXPECT_TRUE(f.link.sent.empty());
}

TEST_F(main_ack, the_gateway_answers)
{
    f.u.find_network("b-gw")->mshp = 0x80;
    boxes.buttons = {1, 2};
    go_online_answered("b-gw", 162);
    EXPECT_EQ(f.link.sent, (std::vector<bytes>{net_op("b-gw", 1, 1)}));
    go_online_answered("b-gw", 162);
    EXPECT_EQ(f.link.sent, (std::vector<bytes>{net_op("b-gw", 2, 1)}));
    EXPECT_EQ(seen(), (std::vector<std::string>(2, "?" + text_of(550))));
    // Not a gateway network, or its gateway is there: no question.
    go_online_answered("c-plain", 162);
    f.u.find_network("b-gw")->mshp = 0;
    go_online_answered("b-gw", 162);
    EXPECT_EQ(seen().size(), 2u);

    go_online_answered("b-gw", 161);
    EXPECT_EQ(seen().back(), text_of(530));
    go_online_answered("b-gw", 163);
    EXPECT_EQ(seen().back(), text_of(549));
    for (uint8_t rc : {164, 165, 166, 1})
        go_online_answered("b-gw", rc);
    EXPECT_EQ(seen().size(), 4u);
    go_online_answered("b-gw", 167);
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"browser login lock 1"}));
    EXPECT_TRUE(f.link.sent.empty());
}

TEST_F(main_state, ui_mode_2_hides_everything_and_a_later_change_closes_the_menu)
{
    f.sta.bits = 0x1000;
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    win32_peer* bob = f.add_peer("111-222-333");
    win32_network* office = f.add_network("office");
    main.chats().open_peer(bob, true);
    main.chats().open_network(office, true);
    main.peers().open(bob);
    f.cfg.presence = true;
    f.cfg.changed = false;
    f.sta.changed = false;

    // The switch arrives while an error box is open.
    boxes.during = [&] {
        boxes.during = nullptr;
        state([](shared_state& s) { s.bits2 = 2; });
    };
    state([](shared_state& s) {
        s.state = 1;
        s.error = 4;
        s.server_code = 7;
        s.status_client = own_client;
    });
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(main.chats().find_peer(bob->id), nullptr);
    EXPECT_EQ(main.chats().find_network(office->id), nullptr);
    EXPECT_EQ(main.peers().find(bob->id), nullptr);
    EXPECT_EQ(f.sta.window_mode, 2);
    EXPECT_TRUE(f.sta.changed);
    EXPECT_FALSE(f.cfg.presence);
    EXPECT_TRUE(f.cfg.changed);

    // The next change of mode closes an open menu first.
    main.ShowAtStart();
    std::unique_ptr<QMenu> menu(main.tray().build_menu());
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    state([](shared_state& s) { s.bits2 = 1; });
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(menu->isVisible());
}

// A settings change that the engine could not write to its folder (its
// answer 2) is said in a box: a restart would not see it until the
// engine's retry has written it. A change that went through shows none.
TEST_F(main_state, a_settings_change_the_engine_could_not_save_is_said)
{
    answer_config(1);
    EXPECT_TRUE(seen().empty());
    answer_config(2);
    ASSERT_EQ(seen(), std::vector<std::string>{text_of(IDS_E_SETTINGS_UNSAVED)});
    EXPECT_EQ(boxes.icons.back(), msgbox_icon::warning);
    EXPECT_TRUE(f.link.sent.empty());
}

// The power button's login password that reached the engine after another
// login (the command line's, another window's) had logged it in: the engine
// kept the password it logged in with and answered IPCR_logged_in, which a
// box says, so that the user does not take the typed one for the one in use.
TEST_F(main_state, a_login_password_the_engine_did_not_use_is_said)
{
    answer_config(IPCR_logged_in);
    ASSERT_EQ(seen(), std::vector<std::string>{text_of(IDS_E_LOGIN_PASS_NOT_USED)});
    EXPECT_EQ(seen()[0], "Tarnell logged in meanwhile (another login, at the command line or in another window) with "
                         "the login password that it holds, so the password entered was not used. Tarnell stays "
                         "logged in.");
    EXPECT_EQ(boxes.icons.back(), msgbox_icon::information);
    EXPECT_TRUE(f.link.sent.empty());
}

// A peer's settings that the engine could not write (its answer 2) are
// said in a box naming the peer, and the engine's own record is asked for,
// which the windows then show; a save that went through, or a refusal that
// no window of ours causes, shows none.
TEST_F(main_state, a_peer_settings_change_the_engine_could_not_save_is_said)
{
    auto answer_peer_cfg = [&](uint8_t rc) {
        bytes m = msg_of({IPC_set_peer_cfg, rc});
        msg_put_string(m, "900-000-001");
        dispatch(m);
    };
    answer_peer_cfg(IPCR_ok);
    EXPECT_TRUE(seen().empty());
    EXPECT_TRUE(f.link.sent.empty());
    answer_peer_cfg(IPCR_error);
    ASSERT_EQ(seen(), std::vector<std::string>{lng_format_one(IDS_E_PEER_SETTINGS_UNSAVED, "900-000-001")});
    EXPECT_EQ(seen()[0], "Tarnell could not save the settings for 900-000-001 in its settings folder (is the disk "
                         "full?), so they stay as they were.");
    EXPECT_EQ(boxes.icons.back(), msgbox_icon::warning);
    bytes get = msg_of({IPC_get_peer_cfg});
    msg_put_string(get, "900-000-001");
    EXPECT_EQ(f.link.sent, std::vector<bytes>{get});
}

// A peer's stored key that the engine could not write or remove (its
// answer 2 to set_peer_key or del_peer_key: a trust, an update or a
// removal) is said in a box naming the peer; a change that went through,
// or a key that is gone (3), shows none. The failure went unsaid.
TEST_F(main_state, a_peer_key_change_the_engine_could_not_save_is_said)
{
    f.add_peer("900-000-002", "bob");
    auto answer_key = [&](uint8_t type, uint8_t rc, const std::string& id) {
        bytes m = msg_of({type, rc});
        msg_put_string(m, id);
        dispatch(m);
    };
    answer_key(IPC_set_peer_key, IPCR_ok, "900-000-002");
    answer_key(IPC_del_peer_key, IPCR_ok, "900-000-002");
    answer_key(IPC_set_peer_key, IPCR_not_found, "900-000-002");
    EXPECT_TRUE(seen().empty());
    answer_key(IPC_set_peer_key, IPCR_error, "900-000-002");
    answer_key(IPC_del_peer_key, IPCR_error, "900-000-001");
    ASSERT_EQ(seen(), (std::vector<std::string>{lng_format_one(IDS_E_PEER_KEY_UNSAVED, "bob"),
                                                lng_format_one(IDS_E_PEER_KEY_UNSAVED, "900-000-001")}));
    EXPECT_EQ(seen()[0], "Tarnell could not change the stored key of bob in its settings folder, so it stays as it "
                         "was.");
    EXPECT_EQ(boxes.icons.back(), msgbox_icon::warning);
}

TEST_F(main_state, ipv6_question_and_its_answer)
{
    log_capture logs;
    f.sta.ipv6_level = 2;
    main.link_events().await_ipv6_answer(0x20);
    boxes.buttons = {1};
    answer_config(7);
    ASSERT_EQ(seen(), (std::vector<std::string>{"?" + text_of(564)}));
    EXPECT_EQ(f.link.sent, (std::vector<bytes>{msg_of({IPC_load_ipv6})}));
    EXPECT_TRUE(logs.contains("ipc: sending load_ipv6\n"));
    EXPECT_EQ(f.u.load_ipv6_bits(), 0x20u);
    EXPECT_EQ(main.link_events().pending_ipv6_bits(), 0u);

    dispatch(msg_of({IPC_load_ipv6, 2}));
    EXPECT_EQ(seen().back(), text_of(565));
    EXPECT_EQ(f.u.load_ipv6_bits(), 0u);

    // No, or another answer, or IPv6 already there: nothing sent, the
    // pending bits cleared all the same.
    f.link.sent.clear();
    boxes.buttons = {2};
    main.link_events().await_ipv6_answer(0x20);
    answer_config(7);
    EXPECT_EQ(main.link_events().pending_ipv6_bits(), 0u);
    main.link_events().await_ipv6_answer(0x20);
    answer_config(1);
    EXPECT_EQ(main.link_events().pending_ipv6_bits(), 0u);
    f.sta.ipv6_level = 3;
    main.link_events().await_ipv6_answer(0x20);
    answer_config(7);
    EXPECT_EQ(main.link_events().pending_ipv6_bits(), 0u);
    EXPECT_EQ(seen().size(), 3u);
    EXPECT_TRUE(f.link.sent.empty());
    EXPECT_EQ(text_of(564).find("Microsoft"), std::string::npos);
}

// The link's end, on a real engine link to the stand-in engine: during the
// start-up wait and after the start.
struct main_link : ::testing::Test {
    temp_dir run;
    std::string socket = run.file("Tarnell2.Rpc");
    fake_engine engine{socket};
    linked_main_window w{socket};
    box_watcher boxes;
    std::vector<std::string> seen() const { return seen_of(boxes); }

    // Marks the start-up done as the application does once the link is
    // ready, before any later message reaches the window.
    struct starter final : ui_cb {
        CUiApp& app;
        explicit starter(CUiApp& a) : app(a) {}
        void on_ipc_init(int result) override { app.started = result == 0; }
    } start_mark{w.app};
    bool marked = false;

    void start(bool mark_started)
    {
        marked = mark_started;
        if (mark_started)
            ui_add_cb(w.u, &start_mark);
        show_starting_window(IDS_STARTING);
        engine.start();
        w.open();
    }
    ~main_link() override
    {
        w.close();
        if (marked)
            ui_del_cb(w.u, &start_mark);
        close_starting_window();
    }
};

TEST_F(main_link, dying_during_the_start_up_wait)
{
    // The engine answers the greeting and ends the link at the hello.
    engine.on_message = [](const bytes&, fake_engine::link& l) { l.close(); };
    start(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.app.link_wait; }, 20000));
    EXPECT_EQ(seen(), (std::vector<std::string>{text_of(131)}));
    EXPECT_EQ(starting_window(), nullptr);
    EXPECT_NE(w.link.state, IPCS_ready); // the start-up fails: no window
    EXPECT_FALSE(w.main->isVisible());
    EXPECT_FALSE(w.app.quit_requested());
}

TEST_F(main_link, dying_during_the_start_up_wait_with_auto_start_shows_nothing)
{
    w.cfg.auto_start = true;
    engine.on_message = [](const bytes&, fake_engine::link& l) { l.close(); };
    start(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.app.link_wait; }, 20000));
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(starting_window(), nullptr);
    EXPECT_NE(w.link.state, IPCS_ready);
}

TEST_F(main_link, dying_after_the_start_ends_the_program_without_a_box)
{
    log_capture logs;
    // The handshake as usual; the first request after it ends the link.
    engine.on_request = [](const bytes&, fake_engine::link& l) { l.close(); };
    start(true);
    // The program's own loop runs, as after a real start; the exit ends it
    // (and leaves no exit pending for the later tests' modal windows).
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(20000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << logs.text();
    ASSERT_TRUE(w.app.quit_requested()) << logs.text();
    EXPECT_TRUE(w.app.started);
    EXPECT_TRUE(logs.contains("sys: on_ipc_dead(0)\n"));
    EXPECT_TRUE(seen().empty());
    EXPECT_FALSE(w.main->isVisible());
}

} // namespace

namespace {

// No engine at the first attempt: the start-up says so at once (in the
// start-up window, shown for it when the splash is off; nothing when
// quiet) and goes on waiting; an engine that comes within the wait is
// linked as usual.
TEST(main_start_up, no_engine_at_first_is_said_at_once_and_the_wait_goes_on)
{
    temp_dir run;
    const std::string socket = run.file("Tarnell2.Rpc");
    const struct {
        bool splash;
        bool quiet;
        uint32_t shown;
    } cases[] = {{true, false, IDS_NO_ENGINE}, {false, false, IDS_NO_ENGINE}, {false, true, 0}};
    for (const auto& c : cases) {
        log_capture logs;
        linked_main_window w(socket);
        w.cfg.quiet = c.quiet;
        if (c.splash)
            show_starting_window(IDS_STARTING);
        w.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains("sys: no engine yet, still trying\n"); }, 10000));
        EXPECT_EQ(starting_window() ? starting_window()->text_id() : 0u, c.shown) << c.splash << c.quiet;
        EXPECT_TRUE(w.app.link_wait);

        fake_engine engine(socket);
        engine.start();
        EXPECT_TRUE(w.ready());
        w.close();
        close_starting_window();
    }
}

} // namespace
