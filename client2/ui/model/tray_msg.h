#pragma once

// One message that waits in the tray queue for the user's notice: a system
// message of the engine, a server notification or a chat message that no
// chat window shows. Plain data, copied by value. What the texts and numbers
// hold depends on the source (see the builders); the type decides which of
// them make two messages the same one.

#include <cstdint>
#include <string>

struct im_record;
struct sm_record;

// The types the user interface queues itself; 1 to 8 are the engine's
// system-message kinds, taken as they come.
enum tray_msg_type : uint32_t {
    TM_server_notice = 9,  // the server notification check
    TM_peer_chat = 11,     // a message of a peer chat
    TM_network_chat = 12,  // a message of a network chat
};

// A chat message's flag: what its balloon says of the messages it tells
// of, besides who wrote them.
enum : uint8_t {
    tray_chat_not_kept = 1,    // some will not come back after the interface ends
    tray_chat_not_written = 2, // not on the disk yet (they wait in the engine); a write is tried again
    tray_chat_lost = 4,        // some kept by the last run were lost to a damaged file
    tray_chat_over_share = 8,  // more wait in the engine: the chat took its share of the file
};

struct tray_msg {
    uint32_t type = 0;
    uint32_t priority = 0;       // order key of tray_queue::insert: smaller first
    std::string text1;
    std::string text2;
    uint32_t num1 = 0;           // a server notification's window width
    uint32_t num2 = 0;           // ... and height
    std::string text3;           // a server notification's URL
    uint8_t flag = 0;
    uint32_t msg_id = 0;         // a server notification's MsgID
    uint32_t ntf_priority = 0;   // a server notification's Priority
};

// Whether b is the same message as a, by the rule of their type: the queue
// keeps one copy of each. Types that are never queued (3, 10 and any outside
// 1 to 12) log a failed check and count as equal, so a second one is
// dropped rather than shown twice.
bool tray_msg_equal(const tray_msg& a, const tray_msg& b);

// A system message: its kind as the type, its time as the priority, its two
// texts as the second and third text, its two numbers and its last byte.
tray_msg tray_msg_from_sm(const sm_record& sm);
// A chat message of a network (network_id not empty) or of a peer: the
// sender as the first text, the message as the third, the time as the
// priority; a network message keeps the network id as the second text.
tray_msg tray_msg_from_im(const im_record& im, const std::string& network_id);
