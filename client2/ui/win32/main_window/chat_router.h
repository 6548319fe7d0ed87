#pragma once

// The chat windows of the main window: one per peer and one per network,
// owned here by their ids. It finds or creates a window (created hidden,
// never taking the focus, shown in front only when asked), delivers the
// incoming messages with the unread marks, tray notices and the chat sound
// for windows that are not shown, and writes the status lines about
// members coming and going. It listens to the `ui` on its own for the chat
// events and the networks' and members' changes; each chat window listens
// for what concerns it alone (its peer's changes, its log pages). The user
// only hides the windows, and the main window going into the tray hides
// them too, so that no line they hold is lost; they go when chat is
// switched off, the program hides, or the router goes. A message that
// waits unseen is also kept in the UI state's file of unread messages
// (unread_chats.h) until the user has seen its chat (its window shown or
// its unread mark taken away), and the next start for the same account
// brings it back. The engine keeps each line until the interface receipts
// it (chat/chat_receipts.h), which it does once the line is shown or in
// the file; a line that comes again after a kill is dropped by its
// number. A line is kept
// as it comes off the engine's socket, before the slower work of showing
// it: the link offers each batch of lines (on_im_arrived), which go into
// the file with one write (on_im_arrived_end), and when a line is
// dispatched later it goes into its window without being kept again. A
// line dispatched unoffered is kept with one write when its turn has
// dispatched them all. Only then do the unread marks, the tray messages
// and the sound tell of them, so that what the tray announced is on the
// disk. A kept line that goes into a shown window is seen: it leaves the
// file once none of its chat's kept lines waits any more, with one
// rewrite at the end of a burst. Lines still waiting when the link or the
// interface ends are kept whatever their window. A line the file does not
// take (full, its chat's share taken, unreadable) is not shown nor
// receipted: it and every later line of its chat wait in the engine, while
// the other chats' lines still come, and the engine sends them again once
// a chat was seen;
// that, and a failed write, are said in the chat window and in the tray's
// message. GUI thread only.

#include "client2/ui/files/unread_chats.h"
#include "client2/ui/model/tray_msg.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/model/ui_listen.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CDialogChat;
class CDialogChatNet;
class CDialogChatPeer;
class QWidget;
class sound_player;
class win32_config;

class chat_router final : public ui_cb {
public:
    // `owner`: the windows' owner (the main window).
    chat_router(QWidget& owner, ui& u, win32_config& cfg);
    ~chat_router() override;
    chat_router(const chat_router&) = delete;
    chat_router& operator=(const chat_router&) = delete;

    // Open finds or creates; Find only looks.
    CDialogChatPeer* open_peer(win32_peer* p, bool show);
    CDialogChatNet* open_network(win32_network* n, bool show);
    CDialogChatPeer* find_peer(const std::string& peer_id) const;
    CDialogChatNet* find_network(const std::string& network_id) const;
    void close_peer_chats();
    void close_network_chats();
    // Hides every chat window; each keeps its lines and its unread state
    // for the next time it shows.
    void hide_all();
    // Calls fn on every chat window, the peers' first.
    void for_each_window(const std::function<void(CDialogChat&)>& fn) const;
    // A model change of a network or a member (MC_*) for the network's chat
    // window: the status lines and the icon. The peer chat windows follow
    // their peers themselves; the network rows come here, in the change
    // list's order with the notices that may open a window.
    void update_network(win32_network* n, uint8_t op);
    void update_member(win32_member* m, uint8_t op);
    // Shows the network's notice once, when its number grew.
    void show_network_notice(win32_network* n);
    // Takes the peer's unread mark and its tray notice away: its messages
    // are seen.
    void clear_peer_unread(win32_peer* p);
    // The player of the chat sound, made on its first use; the tests give
    // their own.
    sound_player& sound();
    void set_sound_player(std::unique_ptr<sound_player> player);

    void on_ipc_init(int result) override;
    void on_set_state(const shared_state& previous) override;
    void on_model_changed(const std::vector<model_change>& list) override;
    void on_im_message_result(uint8_t kind, const std::string& target, uint8_t result,
                              const std::set<std::string>& not_reached) override;
    void on_im_typing(const std::string& peer_id) override;
    void on_im_message(uint8_t kind, const std::string& target, const im_record& m) override;
    void on_ipc_drained() override;
    void on_im_arrived(uint8_t kind, const std::string& target, const std::vector<im_record>& list, uint64_t run,
                       uint64_t seq) override;
    void on_im_arrived_end(bool last) override;

private:
    using kept_as = std::optional<unread_chats::taken>;
    // An incoming message for a peer or a network ('>' or 's', the notice);
    // `kept`: what the file did with it when it was offered.
    void peer_message(const std::string& peer_id, const im_record& m, kept_as kept);
    void network_message(const std::string& network_id, const im_record& m, char direction, kept_as kept = {});
    std::string peer_label(const win32_peer* p) const;
    // Messages that the last run kept for a chat while it was out of
    // sight: into the chat's window, then the unread mark and one tray
    // message, or with Chat.Blink 0 the window shown.
    void deliver_kept(uint8_t kind, const std::string& target, const std::vector<im_record>& list);
    // The account's messages that the last run kept unseen, for the peers
    // and networks the model has, once the link is ready and chat is on;
    // each comes back once a run.
    void bring_back_unread();
    // The chat's messages, taken from the engine for a window out of
    // sight, join the kept unread ones, and its unread mark and tray
    // message (by priority when `by_priority`, as for the engine's kept
    // messages; with the sound when `sound`) wait for them to be on the
    // disk, at the end of the turn. Or all of its kept ones leave once the
    // user has seen it. `kind` 0 a peer's chat, 1 a network's. `kept`: the
    // file took them in already, when they were offered.
    // False when the file did not take them: they wait in the engine.
    bool keep_unread(uint8_t kind, const std::string& id, const std::vector<im_record>& list, bool by_priority,
                     bool sound, kept_as kept = {});
    void note_seen(uint8_t kind, const std::string& id);
    // A chat whose unread messages the last run kept were lost to a
    // damaged file: its window says so before what of it comes back, and
    // its tray message says it too.
    void tell_lost(uint8_t kind, const std::string& id);
    CDialogChat* window_of(uint8_t kind, const std::string& id) const;
    // Writes what this turn took and tells of it.
    void tell_kept();
    // A line of the chat's own in its window (which exists); at `before`,
    // a place in its history, instead of at the end when that is given.
    void add_system_line(uint8_t kind, const std::string& id, const std::string& text, int before = -1);

    // Lines offered before their dispatch, in the order they came.
    struct arrival {
        uint8_t kind = 0;
        std::string id;
        std::vector<im_record> list;
        uint64_t run = 0; // the engine's run id and the line's number
        uint64_t seq = 0;
        bool kept = false;
        bool again = false; // the file held it already: it came again
        unread_chats::taken taken = unread_chats::taken::kept;
    };
    // Whether the offered lines go into the file now: those the dispatch
    // would keep, as things stand, or all of them when none will be
    // dispatched (`last`).
    bool keeps_arrival(const arrival& a, bool last) const;
    // The arrival in front when it holds these lines (their dispatch takes
    // it), else nothing: lines dispatched without being offered.
    std::optional<arrival> take_arrival(uint8_t kind, const std::string& id, const std::vector<im_record>& list);
    // The chat's lines that are in the file and wait for their dispatch:
    // its last ones there, which a "seen" must leave.
    size_t kept_waiting(uint8_t kind, const std::string& id) const;
    // Takes the kept lines that went into shown windows out of the file,
    // for the chats that have none waiting.
    void forget_shown_kept();

    // A chat whose messages this turn took while its window was out of
    // sight.
    struct notice {
        uint8_t kind = 0;
        std::string id;
        tray_msg tray;
        bool by_priority = false;
        bool sound = false;
        bool not_kept = false;
        bool over_share = false; // not kept: the chat took its share
        // Where the window's history ended before the turn's first
        // message of the chat: a line about the write goes there.
        int first_at = -1;
    };

    QWidget& owner_;
    ui& u_;
    win32_config& cfg_;
    std::map<std::string, std::unique_ptr<CDialogChatPeer>> peer_chats_;
    std::map<std::string, std::unique_ptr<CDialogChatNet>> net_chats_;
    std::unique_ptr<sound_player> sound_;
    std::vector<notice> notices_;
    std::deque<arrival> arrived_;
    // The chats whose kept lines went into their window while it showed.
    std::set<unread_chat_target> shown_kept_;
    // The chats whose windows said that messages are not kept (the file
    // full or unreadable), until the user has seen them; and those that
    // said that a write failed, until one succeeds.
    std::set<unread_chat_target> told_not_kept_;
    std::set<unread_chat_target> told_not_written_;
    ui_listen listen_;
};
