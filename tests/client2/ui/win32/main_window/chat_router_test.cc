// The main window's chat routing: engine chat events fed through the
// dispatcher reach the chat windows, or the tray, the unread marks and the
// chat sound while the windows are hidden; the status lines that follow
// peers and members; a network's notice; the windows' end; and the unread
// messages kept for the next start.

#include "client2/shared/chat_records.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/model/tray_msg.h"
#include "client2/ui/link/the_ipc_peer.h"
#include "client2/ui/main_window/tray_texts.h"
#include "client2/ui/model/ui_stats.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/files/unread_chats.h"
#include "client2/ui/win32/main_window/chat_router.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/main_window/tree_texts.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/chat/dialog_chat_net.h"
#include "client2/ui/win32/chat/dialog_chat_peer.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/chat/peer_label.h"
#include "support/log_capture.h"
#include "support/main_window_fixture.h"
#include "support/ui_messages.h"

#include "../../recording_sound_player.h"
#include "../chat_window_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t chat_enabled = 0x1000;
// The engine's state while it synchronises, before online.
constexpr uint32_t state_sync = 16;

struct chat_routing : ::testing::Test, main_window_fixture {
    recording_sound_player* sound = nullptr;
    win32_peer* bob = nullptr;
    win32_network* office = nullptr;

    chat_routing()
    {
        auto player = std::make_unique<recording_sound_player>();
        sound = player.get();
        main.chats().set_sound_player(std::move(player));
        f.sta.state = STATE_online;
        f.sta.bits = chat_enabled;
        // The model as the engine's events build it: a network, a linked
        // peer that takes chat, its membership.
        dispatch(network_msg("office"));
        dispatch(peer_msg("111-222-333", {1}));
        dispatch(member_msg("office", "111-222-333"));
        bob = f.u.find_peer("111-222-333");
        bob->bits = 0x1000;
        office = f.u.find_network("office");
        office->sta_new = false;
    }

    // One message in a turn of its own.
    void dispatch(const bytes& m) { burst({m}); }

    // A chat line as the engine writes it, numbered after the last.
    bytes im_msg(uint8_t to_network, const std::string& target, const std::string& from, const std::string& text,
                 uint32_t time = 1700000000)
    {
        return numbered(++last_seq, to_network, target, from, text, time);
    }

    static bytes numbered(uint64_t seq, uint8_t to_network, const std::string& target, const std::string& from,
                          const std::string& text, uint32_t time = 1700000000)
    {
        bytes m(1, char(IPC_ev_im_message));
        msg_put_u64(m, engine_run);
        msg_put_u64(m, seq);
        msg_put_string(m, target);
        msg_put_u8(m, to_network);
        im_record_write(m, im_record{from, time, text});
        return m;
    }

    void message(uint8_t to_network, const std::string& target, const std::string& from, const std::string& text)
    {
        dispatch(im_msg(to_network, target, from, text));
    }

    // Messages that reach the program's link together, handed to the main
    // window as the link hands them: in the turns of the event loop that
    // it asks for. The number of turns.
    size_t burst(const std::vector<bytes>& list)
    {
        std::vector<int> posted;
        the_ipc_peer link([&](int kind, intptr_t) { posted.push_back(kind); });
        for (bytes m : list)
            link.on_io_read(m);
        size_t turns = 0;
        while (!posted.empty()) {
            const int kind = posted.front();
            posted.erase(posted.begin());
            turns += kind == IPCM_waiting;
            link.do_message(f.u, kind, 0);
        }
        return turns;
    }

    static constexpr uint64_t engine_run = 0x5151;
    uint64_t last_seq = 0;

    // The unread messages of `path` as the next start reads them, without
    // the engine's numbers.
    static std::vector<unread_chat> kept_in(const std::string& path)
    {
        unread_chats file;
        file.load(path);
        std::vector<unread_chat> out = file.messages();
        for (unread_chat& c : out)
            c.run = c.seq = 0;
        return out;
    }

    std::string peer_line(uint32_t text) const { return chat_format(text, peer_label_text(f.cfg, bob).toStdString()); }

    // The history's lines without their time stamps.
    static std::vector<std::string> lines(const CDialogChat& w)
    {
        std::vector<std::string> out;
        for (const QString& l : w.history()->toPlainText().split(u'\n', Qt::SkipEmptyParts)) {
            int tab = l.indexOf(u'\t');
            out.push_back((tab < 0 ? l : l.mid(tab + 1)).toStdString());
        }
        return out;
    }
};

// Preferences accepted with only the input text's colour changed re-colour
// every open chat window with one set_config; chat turned off in the
// account's bits hides them all.
TEST_F(chat_routing, preferences_recolour_and_hide_the_chat_windows)
{
    f.cfg.core_bits |= chat_enabled;
    CDialogChat* peer_window = main.chats().open_peer(bob, true);
    CDialogChat* network_window = main.chats().open_network(office, true);
    dialogs.answers["preferences"] = dlg_ok;
    dialogs.during = [&](const std::string&) { f.cfg.colors.msg_fore = 0x0000FF; };
    f.link.sent.clear();
    main.OnCommand(ID_SYS_PREFS);
    int set_configs = 0;
    for (const bytes& m : f.link.sent)
        set_configs += !m.empty() && uint8_t(m[0]) == IPC_set_config;
    EXPECT_EQ(set_configs, 1);
    for (CDialogChat* w : {peer_window, network_window}) {
        EXPECT_EQ(w->input()->palette().color(QPalette::Text), gdi_color(0x0000FF));
        EXPECT_TRUE(w->isVisible());
    }

    dialogs.during = [&](const std::string&) { f.cfg.core_bits &= ~chat_enabled; };
    main.OnCommand(ID_SYS_PREFS);
    EXPECT_FALSE(peer_window->isVisible());
    EXPECT_FALSE(network_window->isVisible());
}

} // namespace

TEST_F(chat_routing, a_message_for_a_hidden_window_marks_queues_and_sounds_once)
{
    struct row {
        uint8_t to_network;
        uint32_t blink;
        bool window_shown_first;
        bool unread, shown;
        size_t tray, sounds;
        uint32_t tray_type;
    } rows[] = {
        {0, 1, false, true, false, 1, 1, TM_peer_chat},
        {0, 1, true, false, true, 0, 0, 0},
        {0, 0, false, false, true, 0, 1, 0},
        {1, 1, false, true, false, 1, 1, TM_network_chat},
        {1, 0, false, false, true, 0, 1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "network " << int(r.to_network) << " blink " << r.blink << " shown "
                                        << r.window_shown_first);
        main.chats().close_peer_chats();
        main.chats().close_network_chats();
        f.u.tray.remove(tray_msg_from_im(im_record{bob->id, 0, ""}, ""));
        f.u.tray.remove(tray_msg_from_im(im_record{bob->id, 0, ""}, "office"));
        bob->unread = office->unread = false;
        sound->played.clear();
        f.cfg.chat_blink = r.blink;
        CDialogChat* w = r.to_network ? static_cast<CDialogChat*>(main.chats().open_network(office, r.window_shown_first))
                                      : main.chats().open_peer(bob, r.window_shown_first);

        message(r.to_network, r.to_network ? "office" : bob->id, bob->id, "hello <b>there</b>");

        EXPECT_EQ(r.to_network ? office->unread : bob->unread, r.unread);
        EXPECT_EQ(w->isVisible(), r.shown);
        ASSERT_EQ(f.u.tray.size(), r.tray);
        if (r.tray) {
            EXPECT_EQ(f.u.tray.messages()[0].type, r.tray_type);
        }
        EXPECT_EQ(sound->played, std::vector<std::string>(r.sounds, "event message-new-instant"));
        // Mark-up from a peer shows as it stands.
        EXPECT_EQ(lines(*w).back(), "hello <b>there</b>");
    }
}

TEST_F(chat_routing, with_the_chat_sound_off_a_hidden_windows_message_plays_nothing)
{
    f.cfg.chat_sound = false;
    message(0, bob->id, bob->id, "quiet");
    EXPECT_TRUE(bob->unread);
    EXPECT_TRUE(sound->played.empty());
}

TEST_F(chat_routing, typing_results_and_log_pages_reach_the_window_and_only_a_registered_one)
{
    dispatch(id_msg(IPC_ev_im_typing, bob->id));
    CDialogChatPeer* w = main.chats().find_peer(bob->id);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->typing_label()->text().toStdString(), lng_text(1, IDS_CHAT_TYPING, 0));
    message(0, bob->id, bob->id, "done typing");
    EXPECT_TRUE(w->typing_label()->text().isEmpty());

    // A send result for the window that sends.
    w->input()->setPlainText("hi bob");
    w->OnOK();
    ASSERT_TRUE(w->sending());
    bytes result{char(IPC_im_message), char(IPCR_ok), 0};
    msg_put_string(result, bob->id);
    dispatch(result);
    EXPECT_FALSE(w->sending());
    EXPECT_EQ(lines(*w).back(), "hi bob");

    // A log page goes to a window that is there and opens none.
    bytes page{char(IPC_im_load_log), char(IPCR_ok), 1};
    msg_put_string(page, "office");
    msg_put_u32(page, 0);
    chat_log_list_write(page, {});
    msg_put_u32(page, 0);
    dispatch(page);
    EXPECT_EQ(main.chats().find_network("office"), nullptr);
}

TEST_F(chat_routing, events_for_targets_the_model_lacks_are_logged_and_dropped)
{
    log_capture log;
    message(0, "999-999-999", "999-999-999", "who?");
    message(1, "nowhere", "999-999-999", "who?");
    dispatch(id_msg(IPC_ev_im_typing, "999-999-999"));
    bytes result{char(IPC_im_message), char(IPCR_ok), 1};
    msg_put_string(result, "nowhere");
    dispatch(result);
    EXPECT_EQ(log.count("assert p in"), 2u) << log.text();
    EXPECT_EQ(log.count("assert n in"), 2u) << log.text();
    EXPECT_EQ(main.chats().find_peer("999-999-999"), nullptr);
    EXPECT_EQ(main.chats().find_network("nowhere"), nullptr);
    EXPECT_TRUE(f.u.tray.empty());
    EXPECT_EQ(f.link.closes, 0);
}

TEST_F(chat_routing, without_chat_events_are_ignored_and_the_next_state_closes_the_windows)
{
    main.chats().open_peer(bob, false);
    main.chats().open_network(office, false);
    f.sta.bits = 0;
    message(0, bob->id, bob->id, "ignored");
    dispatch(id_msg(IPC_ev_im_typing, bob->id));
    EXPECT_EQ(lines(*main.chats().find_peer(bob->id)).size(), 1u);
    EXPECT_TRUE(main.chats().find_peer(bob->id)->typing_label()->text().isEmpty());
    EXPECT_TRUE(f.u.tray.empty());

    main.on_set_state(shared_state{});
    EXPECT_EQ(main.chats().find_peer(bob->id), nullptr);
    EXPECT_EQ(main.chats().find_network("office"), nullptr);

    // Closing the main window only hides the chat windows: the lines they
    // hold are there when they show again.
    f.sta.bits = chat_enabled;
    CDialogChatPeer* w = main.chats().open_peer(bob, true);
    message(0, bob->id, bob->id, "kept");
    main.OnClose();
    ASSERT_EQ(main.chats().find_peer(bob->id), w);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(lines(*w).back(), "kept");
}

TEST_F(chat_routing, peer_status_lines_follow_its_link_and_messaging_while_online)
{
    CDialogChatPeer* w = main.chats().open_peer(bob, false);
    EXPECT_TRUE(w->connected);
    EXPECT_FALSE(w->encryption_label()->isVisibleTo(w));

    bob->tunnel.key_type = 2;
    w->OnPeerChange(bob, MC_update);
    EXPECT_TRUE(w->encryption_label()->isVisibleTo(w));
    bob->bits = 0;
    w->OnPeerChange(bob, MC_update);
    bob->bits = 0x1000;
    w->OnPeerChange(bob, MC_update);
    bob->tunnel.links.clear();
    bob->update_state();
    w->OnPeerChange(bob, MC_update);
    // While not online nothing changes.
    f.sta.state = state_sync;
    bob->bits = 0;
    w->OnPeerChange(bob, MC_update);
    w->OnPeerChange(bob, MC_delete);
    f.sta.state = STATE_online;
    w->OnPeerChange(bob, MC_delete);
    EXPECT_FALSE(w->connected);
    EXPECT_EQ(lines(*w), (std::vector<std::string>{peer_line(IDS_PCHAT_P_ONLINE), peer_line(IDS_PCHAT_P_MSG_OFF),
                                                   peer_line(IDS_PCHAT_P_MSG_ON), peer_line(IDS_PCHAT_P_OFFLINE),
                                                   peer_line(IDS_PCHAT_P_LEFT)}));
    EXPECT_EQ(peer_line(IDS_PCHAT_P_MSG_ON), "[" + peer_label_text(f.cfg, bob).toStdString() + "] messaging is on");
}

TEST_F(chat_routing, member_lines_only_past_the_first_picture)
{
    CDialogChatNet* w = main.chats().open_network(office, false);
    win32_member* m = office->members.at(bob->id).get();

    // The network's own batch and a state before online write nothing.
    office->sta_new = true;
    main.chats().update_member(m, MC_add);
    office->sta_new = false;
    f.sta.state = state_sync;
    main.chats().update_member(m, MC_add);
    f.sta.state = STATE_online;

    m->online = 0;
    main.chats().update_member(m, MC_update); // offline, never seen online: nothing
    m->online = 1;
    main.chats().update_member(m, MC_update);
    main.chats().update_member(m, MC_update); // still online: nothing
    m->online = 0;
    main.chats().update_member(m, MC_update);
    m->online = 1;
    main.chats().update_member(m, MC_add);
    main.chats().update_member(m, MC_delete);
    EXPECT_TRUE(w->online_members.empty());
    main.chats().update_network(office, MC_add);
    EXPECT_EQ(lines(*w), (std::vector<std::string>{chat_format(IDS_NCHAT_HEADER, office->name),
                                                   peer_line(IDS_NCHAT_P_ONLINE), peer_line(IDS_NCHAT_P_OFFLINE),
                                                   peer_line(IDS_NCHAT_P_JOINED), peer_line(IDS_NCHAT_P_LEFT),
                                                   lng_text(1, IDS_NCHAT_U_JOINED, 0)}));
}

TEST_F(chat_routing, a_network_notice_shows_once_per_larger_number)
{
    ASSERT_NE(office->sta, nullptr);
    office->notice = "maintenance tonight";
    for (uint32_t rev : {0u, 5u, 5u, 4u, 6u}) {
        office->notice_rev = rev;
        main.chats().show_network_notice(office);
    }
    CDialogChatNet* w = main.chats().find_network("office");
    ASSERT_NE(w, nullptr);
    std::string text = history_text(*w);
    size_t count = 0;
    for (size_t at = text.find("maintenance tonight"); at != std::string::npos;
         at = text.find("maintenance tonight", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(office->sta->notice_rev, 6u);
    EXPECT_TRUE(f.sta.changed);
}

TEST_F(chat_routing, windows_made_or_shown_for_a_message_leave_the_focus_where_it_is)
{
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    f.cfg.chat_blink = 0;
    message(0, bob->id, bob->id, "hi");
    main.chats().open_network(office, false);
    QApplication::processEvents();
    ASSERT_NE(main.chats().find_peer(bob->id), nullptr);
    EXPECT_TRUE(main.chats().find_peer(bob->id)->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), &main);

    // Opening one to show it puts it in front; minimising it brings the
    // main window back.
    CDialogChatNet* w = main.chats().open_network(office, true);
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    w->showMinimized();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
}

// What waits unseen outlives the interface: each message for a hidden chat
// (a peer's, a network's, one the engine kept) is in the UI state's file of
// unread messages under the account, while a network's notice and a
// message shown at once are not, and seeing a chat takes its messages out.
// Read again, as the next start reads it, they come back with the link as
// the engine's kept messages come back: into hidden windows in the order
// they came, unread, one tray message per chat; once, and only the
// account's.
TEST_F(chat_routing, unseen_messages_are_kept_until_seen_and_come_back_once_for_their_account)
{
    const std::string path = dir.file("t2-ui-unread.ini");
    f.sta.unread.load(path);
    f.cfg.username = "900-000-001";
    auto kept = [&] { return kept_in(path); };
    message(0, bob->id, bob->id, "one");
    message(1, "office", bob->id, "two");
    dispatch(im_msg(0, bob->id, bob->id, "three", 1700000002));
    ASSERT_NE(office->sta, nullptr);
    office->notice = "maintenance tonight";
    office->notice_rev = office->sta->notice_rev + 1;
    main.chats().show_network_notice(office);
    ASSERT_TRUE(office->unread);
    const std::vector<unread_chat> account_messages = {
        {"900-000-001", 0, bob->id, {bob->id, 1700000000, "one"}},
        {"900-000-001", 1, "office", {bob->id, 1700000000, "two"}},
        {"900-000-001", 0, bob->id, {bob->id, 1700000002, "three"}},
    };
    EXPECT_EQ(kept(), account_messages);
    // Another account's message for a peer of the same id waits for it.
    const unread_chat other{"900-000-077", 0, bob->id, {bob->id, 1700000003, "not this account's"}};
    ASSERT_EQ(f.sta.unread.add(other.account, 0, other.target, {other.msg}), unread_chats::taken::kept);
    ASSERT_TRUE(f.sta.unread.commit());

    // The next start: no window, no mark, no tray message; the file read.
    main.chats().close_peer_chats();
    main.chats().close_network_chats();
    bob->unread = office->unread = false;
    f.u.tray.remove(tray_msg_from_im(im_record{bob->id, 0, ""}, ""));
    f.u.tray.remove(tray_msg_from_im(im_record{bob->id, 0, ""}, "office"));
    ASSERT_TRUE(f.u.tray.empty());
    f.sta.unread.load(path);
    sound->played.clear();
    for (int twice = 0; twice < 2; twice++) {
        ui_broadcast_ipc_init(f.u, 0);
        CDialogChatPeer* pw = main.chats().find_peer(bob->id);
        CDialogChatNet* nw = main.chats().find_network("office");
        ASSERT_NE(pw, nullptr);
        ASSERT_NE(nw, nullptr);
        EXPECT_FALSE(pw->isVisible());
        EXPECT_FALSE(nw->isVisible());
        EXPECT_EQ(lines(*pw), (std::vector<std::string>{peer_line(IDS_PCHAT_P_ONLINE), "one", "three"}));
        EXPECT_EQ(lines(*nw).back(), "two");
        EXPECT_EQ(history_text(*nw).find("maintenance tonight"), std::string::npos);
        EXPECT_TRUE(bob->unread);
        EXPECT_TRUE(office->unread);
        ASSERT_EQ(f.u.tray.size(), 2u);
        EXPECT_TRUE(sound->played.empty());
    }

    // Seen: the tree's chat command for the peer, the tray's "Show
    // message" for the network.
    main.chats().clear_peer_unread(bob);
    EXPECT_EQ(kept(), (std::vector<unread_chat>{account_messages[1], other}));
    ASSERT_TRUE(main.tray().pop_message());
    EXPECT_TRUE(main.chats().find_network("office")->isVisible());
    EXPECT_EQ(kept(), std::vector<unread_chat>{other});
    // With Chat.Blink 0 the window shows the message: nothing to keep.
    main.chats().find_peer(bob->id)->hide();
    f.cfg.chat_blink = 0;
    message(0, bob->id, bob->id, "shown at once");
    EXPECT_TRUE(main.chats().find_peer(bob->id)->isVisible());
    EXPECT_EQ(kept(), std::vector<unread_chat>{other});
}

namespace {

// Notes, each time the chat sound tells of messages, how many the file of
// unread messages holds and how many the window had taken by then.
class kept_at_sound final : public sound_player, public ui_cb {
public:
    explicit kept_at_sound(std::string path) : path_(std::move(path)) {}
    bool play_file(const std::string&) override { return note(); }
    bool play_event(const std::string&) override { return note(); }
    void on_im_message(uint8_t, const std::string&, const im_record&) override
    {
        if (taken_++ == 0)
            in_file_at_first = kept();
    }

    // Per sound: the file's messages and the messages taken.
    std::vector<std::pair<size_t, size_t>> told;
    // The file's messages when the first was shown.
    size_t in_file_at_first = 0;

private:
    size_t kept() const
    {
        unread_chats file;
        file.load(path_);
        return file.size();
    }
    bool note()
    {
        told.emplace_back(kept(), taken_);
        return true;
    }
    std::string path_;
    size_t taken_ = 0;
};

std::string burst_text(int i) { return "line " + std::to_string(i) + " " + std::string(1024, char('a' + i % 26)); }

} // namespace

// A burst for a hidden chat as the link hands it over (300 messages of
// 1 KiB): the lines go into the file with one write as they come, before
// the first of them is shown; then into the window in the turns of the
// event loop that the link asks for, each turn marking the peer, queueing
// the tray message and playing the sound once, and none kept twice.
// Before, each turn kept only what it had shown, at its end, so a kill
// lost every line that still waited (and earlier still, every message
// rewrote the whole file and the window froze).
TEST_F(chat_routing, a_burst_for_a_hidden_chat_is_kept_with_one_write_as_it_comes_before_it_is_shown)
{
    const std::string path = dir.file("t2-ui-unread.ini");
    f.sta.unread.load(path);
    f.cfg.username = "900-000-001";
    auto probe = std::make_unique<kept_at_sound>(path);
    kept_at_sound* told = probe.get();
    ui_add_cb(f.u, told);
    main.chats().set_sound_player(std::move(probe));

    std::vector<bytes> list;
    std::vector<unread_chat> want;
    for (int i = 0; i < 300; i++) {
        list.push_back(im_msg(0, bob->id, bob->id, burst_text(i), 1700000000 + uint32_t(i)));
        want.push_back({"900-000-001", 0, bob->id, {bob->id, 1700000000 + uint32_t(i), burst_text(i)}});
    }
    log_capture logs;
    const size_t turns = burst(list);
    ui_del_cb(f.u, told);

    EXPECT_EQ(logs.count(" unread messages of [" + bob->id + "] kept\n"), 1u) << "writes";
    EXPECT_EQ(told->in_file_at_first, 300u);
    ASSERT_EQ(told->told.size(), turns);
    for (const auto& [in_file, taken] : told->told)
        EXPECT_EQ(in_file, 300u);
    EXPECT_EQ(kept_in(path), want);
    EXPECT_TRUE(bob->unread);
    ASSERT_EQ(f.u.tray.size(), 1u);
    EXPECT_EQ(f.u.tray.messages()[0].text3, burst_text(0));
    EXPECT_EQ(f.u.tray.messages()[0].flag, 0);
    CDialogChatPeer* w = main.chats().find_peer(bob->id);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(lines(*w).size(), 301u);
}

namespace {

// Calls `box` when a typing notice is dispatched, as a message box that a
// message of the turn opens holds the turn until the user closes it.
struct box_in_turn final : ui_cb {
    std::function<void()> box;
    void on_im_typing(const std::string&) override { box(); }
};

std::vector<std::string> texts_in(const std::string& path)
{
    unread_chats file;
    file.load(path);
    std::vector<std::string> out;
    for (const unread_chat& c : file.messages())
        out.push_back(c.msg.text);
    return out;
}

} // namespace

// A message box that a message of the turn opens holds the turn, not the
// keeping: while it shows, the file holds the line shown before it, the
// one still waiting behind it and one that comes meanwhile (the box's own
// event loop handles the link's notices). Before, the turn's lines reached
// the file only once the user had closed the box.
TEST_F(chat_routing, lines_are_kept_while_a_message_box_holds_the_turn)
{
    const std::string path = dir.file("t2-ui-unread.ini");
    f.sta.unread.load(path);
    f.cfg.username = "900-000-001";
    std::vector<int> posted;
    the_ipc_peer link([&](int kind, intptr_t) { posted.push_back(kind); });
    box_in_turn opener;
    std::vector<std::string> in_box;
    opener.box = [&] {
        bytes m = im_msg(0, bob->id, bob->id, "three");
        posted.clear();
        link.on_io_read(m);
        for (const int kind : std::vector<int>(posted))
            if (kind != IPCM_waiting)
                link.do_message(f.u, kind, 0);
        in_box = texts_in(path);
    };
    ui_add_cb(f.u, &opener);
    bytes typing(1, char(IPC_ev_im_typing));
    msg_put_string(typing, bob->id);
    for (bytes m : {im_msg(0, bob->id, bob->id, "one"), typing, im_msg(0, bob->id, bob->id, "two")})
        link.on_io_read(m);
    while (!posted.empty()) {
        const int kind = posted.front();
        posted.erase(posted.begin());
        link.do_message(f.u, kind, 0);
    }
    ui_del_cb(f.u, &opener);
    EXPECT_EQ(in_box, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(texts_in(path), (std::vector<std::string>{"one", "two", "three"}));
    CDialogChatPeer* w = main.chats().find_peer(bob->id);
    ASSERT_NE(w, nullptr);
    const std::vector<std::string> shown = lines(*w);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "three"), 1);
}

// A hidden chat that the user shows while lines kept as they came still
// wait: the line seen before leaves the file at once, the waiting ones
// stay until they are in the window, and then leave it too, with one
// rewrite once none of the chat's waits.
TEST_F(chat_routing, lines_kept_as_they_came_stay_in_the_file_until_the_shown_window_has_them)
{
    const std::string path = dir.file("t2-ui-unread.ini");
    f.sta.unread.load(path);
    f.cfg.username = "900-000-001";
    message(0, bob->id, bob->id, "before");
    ASSERT_EQ(texts_in(path), std::vector<std::string>{"before"});

    std::vector<int> posted;
    the_ipc_peer link([&](int kind, intptr_t) { posted.push_back(kind); });
    // One line a turn.
    link.turn_ms = 0;
    const std::vector<std::string> burst = {"b0", "b1", "b2", "b3"};
    for (const std::string& t : burst) {
        bytes m = im_msg(0, bob->id, bob->id, t);
        link.on_io_read(m);
    }
    ASSERT_EQ(posted.front(), IPCM_waiting);
    posted.erase(posted.begin());
    link.do_message(f.u, IPCM_waiting, 0);
    EXPECT_EQ(texts_in(path), (std::vector<std::string>{"before", "b0", "b1", "b2", "b3"}));

    CDialogChatPeer* w = main.chats().open_peer(bob, true);
    EXPECT_EQ(texts_in(path), (std::vector<std::string>{"b1", "b2", "b3"}));
    log_capture logs;
    while (!posted.empty()) {
        const int kind = posted.front();
        posted.erase(posted.begin());
        link.do_message(f.u, kind, 0);
        if (!posted.empty()) {
            EXPECT_EQ(texts_in(path).size(), 3u);
        }
    }
    EXPECT_EQ(texts_in(path), std::vector<std::string>{});
    EXPECT_EQ(logs.count(" unread messages of [" + bob->id + "] seen\n"), 1u);
    const std::vector<std::string> shown = lines(*w);
    for (const std::string& t : burst)
        EXPECT_EQ(std::count(shown.begin(), shown.end(), t), 1) << t;
}

// A backlog past the general file limit of 1 MiB comes back whole: 1,100
// messages of 1 KiB for a hidden chat are all in the file (the last
// version kept 979 and dropped the rest with a line in its log).
TEST_F(chat_routing, a_backlog_of_1100_messages_of_1_KiB_is_kept_whole)
{
    const std::string path = dir.file("t2-ui-unread.ini");
    f.sta.unread.load(path);
    f.cfg.username = "900-000-001";
    std::vector<bytes> list;
    for (int i = 0; i < 1100; i++)
        list.push_back(im_msg(1, "office", bob->id, burst_text(i), uint32_t(i)));
    burst(list);
    const std::vector<unread_chat> back = kept_in(path);
    ASSERT_EQ(back.size(), 1100u);
    for (uint32_t i = 0; i < 1100; i++)
        ASSERT_EQ(back[i].msg.time, i);
    EXPECT_TRUE(office->unread);
}

// A receipt as the interface writes it; `waiting`: the chats whose lines
// from a number on wait in the engine.
bytes receipt_of(uint64_t through, uint8_t flags = 0,
                 const std::vector<std::tuple<uint8_t, std::string, uint64_t>>& waiting = {})
{
    bytes m(1, char(IPC_im_receipt));
    msg_put_u64(m, chat_routing::engine_run);
    msg_put_u64(m, through);
    msg_put_u8(m, flags);
    if (!waiting.empty()) {
        put_len(m, uint32_t(waiting.size()));
        for (const auto& [kind, id, from] : waiting) {
            msg_put_u8(m, kind);
            msg_put_string(m, id);
            msg_put_u64(m, from);
        }
    }
    return m;
}

// The engine's answer to a request to send again, from `from`.
bytes resend_answer(uint64_t from)
{
    bytes m(1, char(IPC_im_receipt));
    msg_put_u64(m, chat_routing::engine_run);
    msg_put_u64(m, from);
    return m;
}

// Past its share of the file (a small one here) a line for a hidden chat is
// not kept, so not receipted: it and every later line of its chat wait in
// the engine and none is shown; its window says so once, and so do the
// tray's message and its row's tip; the receipt names the chat and the
// first line that waits. Seen, the chat makes room, the interface asks the
// engine for those lines again, and they come and are kept as far as the
// share goes. Before, such a line stayed in its window only and was lost
// with the interface.
TEST_F(chat_routing, past_its_share_a_chats_lines_wait_in_the_engine_until_the_file_has_room)
{
    const std::string path = dir.file("t2-ui-unread.ini");
    f.sta.unread = unread_chats(8192);
    f.sta.unread.load(path);
    f.cfg.username = "900-000-001";
    auto balloon = [&] {
        return tray_balloon_text(f.u, f.u.tray.messages().at(0),
                                 [&](const win32_peer& p) { return peer_label_text(f.cfg, &p).toStdString(); })
            .value_or("");
    };
    std::vector<bytes> sent;
    for (int i = 0; i < 10; i++)
        sent.push_back(im_msg(0, bob->id, bob->id, "message " + std::to_string(i) + std::string(1000, 'x')));
    for (int i = 0; i < 3; i++)
        dispatch(sent[size_t(i)]);
    CDialogChatPeer* w = main.chats().find_peer(bob->id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(kept_in(path).size(), 3u);
    EXPECT_EQ(f.u.tray.messages().at(0).flag, 0);
    EXPECT_EQ(f.link.sent.back(), receipt_of(3));
    const std::string share =
        chat_format(IDS_CHAT_E_UNREAD_SHARE, ui_format_bytes(int64_t(f.sta.unread.chat_share(f.cfg.username, 0, bob->id))));

    for (int i = 3; i < 10; i++)
        dispatch(sent[size_t(i)]);
    EXPECT_EQ(kept_in(path).size(), 3u);
    std::vector<std::string> l = lines(*w);
    EXPECT_EQ(std::count(l.begin(), l.end(), share), 1) << history_text(*w);
    EXPECT_EQ(l.back(), share) << "none of the lines that wait is shown";
    ASSERT_EQ(f.u.tray.size(), 1u);
    EXPECT_EQ(f.u.tray.messages()[0].flag, tray_chat_over_share);
    EXPECT_EQ(balloon().rfind(lng_text(1, IDS_MSG_UNREAD_SHARE, 0), 0), 0u) << balloon();
    EXPECT_NE(tree_item_text(f.u, f.cfg, bob->members.at("office")).indexOf(QString::fromStdString(lng_text(1, IDS_INF_CHAT_WAITS, 0))), -1);
    EXPECT_TRUE(bob->unread);
    EXPECT_EQ(f.link.sent.back(), receipt_of(10, 0, {{0, bob->id, 4}})) << "the lines from 4 on wait in the engine";

    // Seen: the file is emptied, and the interface asks for the rest.
    main.chats().clear_peer_unread(bob);
    EXPECT_TRUE(kept_in(path).empty());
    EXPECT_EQ(f.link.sent.back(), receipt_of(10, IPC_receipt_resend, {{0, bob->id, 4}}));
    burst({resend_answer(4), sent[3], sent[4], sent[5], sent[6]});
    const std::vector<unread_chat> back = kept_in(path);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].msg.text.substr(0, 9), "message 3");
    EXPECT_EQ(back[2].msg.text.substr(0, 9), "message 5");
    EXPECT_EQ(f.link.sent.back(), receipt_of(7, 0, {{0, bob->id, 7}}));
}

// A peer whose chat is hidden floods it: once the chat holds its share of
// the file, its lines wait in the engine, while the lines of the other
// chats still come, are kept (the network's hidden chat, in the file) or
// shown (a peer's open chat), and the system messages reach the tray; the
// receipt lets the engine go of all of them, and names only the flooding
// chat's lines, which only its row says wait. The file has room for a
// chat that starts while the flooding one holds its share. Before, one
// line refused stopped every later line of every chat in the engine.
TEST_F(chat_routing, a_chat_past_its_share_leaves_the_other_chats_lines_coming)
{
    const std::string path = dir.file("t2-ui-unread.ini");
    f.sta.unread = unread_chats(16384);
    f.sta.unread.load(path);
    f.cfg.username = "900-000-001";
    const std::string carol = "444-555-666";
    dispatch(peer_msg(carol, {2}));
    dispatch(member_msg("office", carol));
    win32_peer* c = f.u.find_peer(carol);
    ASSERT_NE(c, nullptr);
    CDialogChatPeer* open = main.chats().open_peer(c, true);
    std::vector<bytes> flood;
    for (int i = 0; i < 12; i++)
        flood.push_back(im_msg(0, bob->id, bob->id, "flood " + std::to_string(i) + std::string(1000, 'f')));
    burst(flood);
    const uint64_t first_waiting = 8; // 7 of 12 within the share
    ASSERT_EQ(kept_in(path).size(), first_waiting - 1);
    // Then the others, in turns of their own and in one burst with more
    // of the flood.
    message(1, "office", carol, "in the network");
    sm_record sm;
    sm.kind = 2;
    sm.text = "a system message";
    bytes sys(1, char(IPC_sm_message));
    msg_put_u64(sys, engine_run);
    msg_put_u64(sys, ++last_seq);
    sm_record_write(sys, sm);
    dispatch(sys);
    burst({im_msg(0, bob->id, bob->id, std::string(1000, 'g')), im_msg(0, carol, carol, "to the open chat"),
           im_msg(1, "office", carol, "again in the network")});
    const uint64_t last = last_seq;

    std::vector<std::string> texts;
    for (const unread_chat& u : kept_in(path))
        if (u.target != bob->id)
            texts.push_back(u.msg.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"in the network", "again in the network"}));
    const std::vector<std::string> net = lines(*main.chats().find_network("office"));
    EXPECT_EQ(net.back(), "again in the network");
    EXPECT_TRUE(office->unread);
    const std::vector<std::string> shown = lines(*open);
    EXPECT_EQ(shown.back(), "to the open chat");
    EXPECT_FALSE(c->unread);
    EXPECT_TRUE(std::any_of(f.u.tray.messages().begin(), f.u.tray.messages().end(),
                            [](const tray_msg& t) { return t.text2 == "a system message"; }));
    EXPECT_EQ(f.link.sent.back(), receipt_of(last, 0, {{0, bob->id, first_waiting}}));
    EXPECT_EQ(f.sta.unread.mark(), std::make_pair(engine_run, first_waiting - 1));
    const QString waits = QString::fromStdString(lng_text(1, IDS_INF_CHAT_WAITS, 0));
    EXPECT_NE(tree_item_text(f.u, f.cfg, bob->members.at("office")).indexOf(waits), -1);
    EXPECT_EQ(tree_item_text(f.u, f.cfg, c->members.at("office")).indexOf(waits), -1);
    EXPECT_EQ(tree_item_text(f.u, f.cfg, office).indexOf(waits), -1);
}

// A line the file took as it came is kept, also when a line before it,
// which the file refused at its dispatch, waits in the engine: it is shown
// in its window, marked unread and told, and seeing its chat is seeing it.
// Here the refused line is the first of a peer that the same burst brings,
// which the file could not take as it came (the model did not have it
// yet). Before, the kept line was neither shown nor told, and seeing its
// chat took it out of the file unseen.
TEST_F(chat_routing, a_line_kept_as_it_came_behind_one_refused_at_its_dispatch_is_shown)
{
    const std::string path = dir.file("t2-ui-unread.ini");
    f.sta.unread = unread_chats(8192);
    f.sta.unread.load(path);
    f.cfg.username = "900-000-001";
    const std::string carol = "444-555-666";
    burst({peer_msg(carol, {2}), im_msg(0, carol, carol, std::string(8000, 'c')), im_msg(0, bob->id, bob->id, "kept")});
    ASSERT_NE(f.u.find_peer(carol), nullptr);
    EXPECT_EQ(texts_in(path), std::vector<std::string>{"kept"});
    CDialogChatPeer* w = main.chats().find_peer(bob->id);
    ASSERT_NE(w, nullptr);
    const std::vector<std::string> shown = lines(*w);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "kept"), 1) << history_text(*w);
    EXPECT_TRUE(bob->unread);
    EXPECT_TRUE(f.u.receipts.stalled());
}

// A line the file took as it came and that its link never dispatched (this
// side closed the link on a message it refused) comes back at the next
// link, as a line of the last run does, and the engine's sending of it
// again, for want of a receipt, is dropped by its number. Before, it stayed
// in the file as shown although no window had it, and seeing its chat took
// it out unseen.
TEST_F(chat_routing, a_line_kept_as_it_came_whose_link_ended_before_its_dispatch_comes_back)
{
    const std::string path = dir.file("t2-ui-unread.ini");
    f.sta.unread.load(path);
    f.cfg.username = "900-000-001";
    const bytes line = im_msg(0, bob->id, bob->id, "undispatched");
    main.chats().on_im_arrived(0, bob->id, {im_record{bob->id, 1700000000, "undispatched"}}, engine_run, last_seq);
    main.chats().on_im_arrived_end(true);
    EXPECT_EQ(texts_in(path), std::vector<std::string>{"undispatched"});

    main.chats().on_ipc_init(0);
    dispatch(line);
    CDialogChatPeer* w = main.chats().find_peer(bob->id);
    ASSERT_NE(w, nullptr);
    std::vector<std::string> shown = lines(*w);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "undispatched"), 1) << history_text(*w);
    EXPECT_TRUE(bob->unread);
    main.chats().clear_peer_unread(bob);
    EXPECT_TRUE(texts_in(path).empty());
}

// Lines the file took as they came, before a kill left no mark of them,
// come again from the engine: each is dropped by its number, shown and
// kept once, and the receipt covers them.
TEST_F(chat_routing, lines_the_file_holds_by_number_are_dropped_when_they_come_again)
{
    const std::string path = dir.file("t2-ui-unread.ini");
    f.sta.unread.load(path);
    f.cfg.username = "900-000-001";
    for (uint64_t n = 1; n <= 2; n++)
        ASSERT_EQ(f.sta.unread.add("900-000-001", 0, bob->id, {{bob->id, 1700000000, "line " + std::to_string(n)}},
                                   engine_run, n),
                  unread_chats::taken::kept);
    ASSERT_TRUE(f.sta.unread.commit());
    f.sta.unread.load(path);
    EXPECT_EQ(f.sta.unread.mark().first, 0u) << "no mark: the kill came first";

    burst({numbered(1, 0, bob->id, bob->id, "line 1"), numbered(2, 0, bob->id, bob->id, "line 2"),
           numbered(3, 0, bob->id, bob->id, "line 3")});
    const std::vector<unread_chat> back = kept_in(path);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2].msg.text, "line 3");
    CDialogChatPeer* w = main.chats().find_peer(bob->id);
    ASSERT_NE(w, nullptr);
    const std::vector<std::string> shown = lines(*w);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "line 1"), 0) << "the next start brings it back";
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "line 3"), 1);
    bytes receipt(1, char(IPC_im_receipt));
    msg_put_u64(receipt, engine_run);
    msg_put_u64(receipt, 3);
    msg_put_u8(receipt, 0);
    EXPECT_EQ(f.link.sent.back(), receipt);
    EXPECT_EQ(f.sta.unread.mark(), std::make_pair(engine_run, uint64_t(3)));
}

// A write that fails (a full disk; here a folder in the file's place) is
// not passed over in silence: the window says once that its messages are
// not on the disk yet and wait in the engine meanwhile,
// the tray's message says it too, and the state's timed save writes them.
TEST_F(chat_routing, a_failed_write_is_said_in_the_window_and_the_tray_and_tried_again)
{
    const std::string path = dir.file("t2-ui-unread.ini");
    f.sta.unread.load(path);
    f.sta.loaded = true;
    f.cfg.username = "900-000-001";
    ASSERT_TRUE(std::filesystem::create_directory(path));
    const std::string unwritten = lng_text(1, IDS_CHAT_E_UNREAD_UNWRITTEN, 0);
    burst({im_msg(0, bob->id, bob->id, "first"), im_msg(0, bob->id, bob->id, "second")});
    message(0, bob->id, bob->id, "third");
    CDialogChatPeer* w = main.chats().find_peer(bob->id);
    ASSERT_NE(w, nullptr);
    // Once, before the first message not written (it used to stand after
    // the turn's messages).
    EXPECT_EQ(lines(*w), (std::vector<std::string>{peer_line(IDS_PCHAT_P_ONLINE), unwritten, "first", "second",
                                                   "third"}))
        << history_text(*w);
    // The runs that colour the line and the messages moved with them.
    auto run_at = [&](const std::string& text) -> chat_color_ref {
        const int at = int(w->history()->toPlainText().indexOf(QString::fromStdString(text)));
        for (const chat_run& r : w->runs())
            if (r.start <= at && at < r.end)
                return r.color;
        return nullptr;
    };
    EXPECT_EQ(run_at(unwritten), &chat_colors::log_system2);
    EXPECT_EQ(run_at("first"), &chat_colors::log_peer2);
    EXPECT_EQ(run_at("third"), &chat_colors::log_peer2);
    EXPECT_TRUE(bob->unread);
    ASSERT_EQ(f.u.tray.size(), 1u);
    EXPECT_EQ(f.u.tray.messages()[0].flag, tray_chat_not_written);
    EXPECT_TRUE(f.sta.unread.write_pending());

    std::filesystem::remove(path);
    EXPECT_TRUE(f.sta.save(false));
    const std::vector<unread_chat> back = kept_in(path);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].msg.text, "first");
    EXPECT_EQ(back[1].msg.text, "second");
    EXPECT_EQ(back[2].msg.text, "third");
}

// On a full disk (here a folder in the file's place) the lines shown in an
// open chat are receipted all the same, though the file cannot take its
// mark: otherwise a kill hands them back from the engine as new unread
// messages. A line of a chat out of sight, which waits for the write, is
// not receipted, nor any after it: they wait in the engine, as the window
// and the tray say, until the write succeeds.
TEST_F(chat_routing, on_a_full_disk_the_lines_shown_are_receipted_and_those_not_written_wait_in_the_engine)
{
    const std::string path = dir.file("t2-ui-unread.ini");
    f.sta.unread.load(path);
    f.sta.loaded = true;
    f.cfg.username = "900-000-001";
    ASSERT_TRUE(std::filesystem::create_directory(path));
    auto receipt_of = [](uint64_t through) {
        bytes m(1, char(IPC_im_receipt));
        msg_put_u64(m, engine_run);
        msg_put_u64(m, through);
        msg_put_u8(m, 0);
        return m;
    };
    auto last_receipt = [&]() -> bytes {
        for (auto it = f.link.sent.rbegin(); it != f.link.sent.rend(); ++it)
            if (!it->empty() && uint8_t((*it)[0]) == IPC_im_receipt)
                return *it;
        return {};
    };
    CDialogChatPeer* w = main.chats().open_peer(bob, true);
    burst({im_msg(0, bob->id, bob->id, "read 1"), im_msg(0, bob->id, bob->id, "read 2")});
    EXPECT_EQ(last_receipt(), receipt_of(2));
    EXPECT_TRUE(f.sta.unread.write_pending()) << "the mark waits for the disk";

    w->hide();
    message(0, bob->id, bob->id, "unread 3");
    message(0, bob->id, bob->id, "unread 4");
    EXPECT_EQ(last_receipt(), receipt_of(2));
    ASSERT_EQ(f.u.tray.size(), 1u);
    EXPECT_EQ(f.u.tray.messages()[0].flag, tray_chat_not_written);

    // The disk has room again: the timed save writes them, and the next
    // turn receipts them.
    std::filesystem::remove(path);
    EXPECT_TRUE(f.sta.save(false));
    message(0, bob->id, bob->id, "unread 5");
    EXPECT_EQ(last_receipt(), receipt_of(5));
    const std::vector<unread_chat> back = kept_in(path);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].msg.text, "unread 3");
    EXPECT_EQ(back[2].msg.text, "unread 5");
}

// The last run's file of unread messages damaged in the middle (a byte
// changed in each of the first two records): what follows the damage comes
// back all the same, and each chat whose messages it took says so once, in
// a line of its window before what comes back and in the tray's message
// (one of its own for a chat with nothing left). The next save rewrites
// the file without the damage.
TEST_F(chat_routing, messages_lost_to_a_damaged_file_are_said_in_the_window_and_the_tray)
{
    const std::string path = dir.file("t2-ui-unread.ini");
    f.cfg.username = "900-000-001";
    std::vector<size_t> ends;
    {
        unread_chats last;
        last.load(path);
        for (const auto& [kind, id, text] : std::vector<std::tuple<uint8_t, std::string, std::string>>{
                 {0, bob->id, "one"}, {1, "office", "two"}, {0, bob->id, "three"}}) {
            ASSERT_EQ(last.add(f.cfg.username, kind, id, {{bob->id, 1700000000, text}}), unread_chats::taken::kept);
            ASSERT_TRUE(last.commit());
            ends.push_back(std::filesystem::file_size(path));
        }
    }
    bytes file = temp_dir::read(path);
    file[ends[0] - 6] ^= 1;
    file[ends[1] - 6] ^= 1;
    temp_dir::write(path, file);

    main.chats().close_peer_chats();
    f.sta.unread.load(path);
    f.sta.loaded = true;
    const std::string lost = lng_text(1, IDS_CHAT_E_UNREAD_LOST, 0);
    for (int twice = 0; twice < 2; twice++) {
        ui_broadcast_ipc_init(f.u, 0);
        CDialogChatPeer* pw = main.chats().find_peer(bob->id);
        CDialogChatNet* nw = main.chats().find_network("office");
        ASSERT_NE(pw, nullptr);
        ASSERT_NE(nw, nullptr);
        EXPECT_EQ(lines(*pw), (std::vector<std::string>{peer_line(IDS_PCHAT_P_ONLINE), lost, "three"}));
        const std::vector<std::string> l = lines(*nw);
        EXPECT_EQ(std::count(l.begin(), l.end(), lost), 1) << history_text(*nw);
        EXPECT_EQ(l.back(), lost);
        EXPECT_TRUE(bob->unread);
        EXPECT_TRUE(office->unread);
        ASSERT_EQ(f.u.tray.size(), 2u);
        for (const tray_msg& m : f.u.tray.messages()) {
            EXPECT_EQ(m.flag, tray_chat_lost);
            const std::string balloon =
                tray_balloon_text(f.u, m, [&](const win32_peer& p) { return peer_label_text(f.cfg, &p).toStdString(); })
                    .value_or("");
            EXPECT_EQ(balloon.rfind(lng_text(1, IDS_MSG_UNREAD_LOST, 0), 0), 0u) << balloon;
        }
    }

    EXPECT_TRUE(f.sta.save(false));
    log_capture logs;
    const std::vector<unread_chat> back = kept_in(path);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].msg.text, "three");
    EXPECT_FALSE(logs.contains("damaged")) << logs.text();
    unread_chats next_start;
    next_start.load(path);
    EXPECT_TRUE(next_start.lost(f.cfg.username).empty());
}
