#pragma once

// What the tray shows of the tray queue's first message: the tip, the
// balloon, and what clicking it pops (a message box, a window, a request).
// Built here, without windows, from the message and the model; the main
// window applies it. GUI thread only.

#include "client2/ui/model/tray_msg.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class ui;
class win32_peer;

// The limits of the notification area's texts, in characters.
constexpr size_t tray_tip_max = 128;
constexpr size_t tray_balloon_max = 256;
constexpr size_t tray_title_max = 64;

// The peer's name as the tree shows it (the main window's label).
using tray_peer_label_fn = std::function<std::string(const win32_peer&)>;

// The line of a message about a chat: "A message from '<label>'" for a
// peer chat (type 11, the peer by its client id in the first text) and
// "Network message from '<name>'" for a network chat (type 12, the network
// by its id in the second text; its id stands for a name that is empty),
// the label or name made one line (text_one_line); nullopt when the model no longer holds
// the peer or the network, or for any other type.
std::optional<std::string> tray_chat_text(ui& u, const tray_msg& m, const tray_peer_label_fn& label);

// The tip for the queue's first message, or "Tarnell -- " and the status
// line when the queue is empty (`first` null); nullopt when the message
// names a peer or network that the model no longer holds (the tip stays).
std::optional<std::string> tray_tip_text(ui& u, const tray_msg* first, const std::string& status,
                                         const tray_peer_label_fn& label);

// The balloon's text for a message, with nullopt as for the tip. A chat
// message's flag puts in front of it that some of its chat's messages are
// not kept or not written yet (tray_msg.h).
std::optional<std::string> tray_balloon_text(ui& u, const tray_msg& m, const tray_peer_label_fn& label);

// The balloon's title: the program's name.
std::string tray_balloon_title();

// What popping a message does.
enum class tray_popup_kind : uint8_t {
    none,          // nothing is shown; the message only leaves the queue
    update_check,  // ask the engine for the version information
    box,           // a message box
    notification,  // the server notification window
    peer_chat,     // the peer's chat window (type 11)
    network_chat,  // the network's chat window (type 12)
};

struct tray_popup {
    tray_popup_kind kind = tray_popup_kind::none;
    std::string text;                   // a box's text
    uint32_t style = 0;                 // a box's style word (show_message_box)
    std::optional<std::string> caption; // a box's caption; none: the program's name
};

// The popup of a message of types 1 to 12; `now` is the time in seconds
// since 1970, for the server restart's tense. A box whose text would be
// empty (an answer or attach result with a flag that has no text) is not
// shown: "tray: no text for message %d, flag %d" is logged.
tray_popup tray_popup_for(const tray_msg& m, int64_t now);

// A new message: type 0, empty texts, flag and numbers 0.
void tray_msg_init(tray_msg& m);
