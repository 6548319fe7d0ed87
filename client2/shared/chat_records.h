#pragma once

// The chat message and the system message as the engine keeps them and the
// user interfaces receive them (ev_im_message, sm_message and the dequeue
// and chat-log answers).

#include "common/msg.h"

#include <cstdint>
#include <string>
#include <vector>

struct im_record {
    std::string from;            // the sender's client id
    uint32_t time = 0;           // seconds since 1970, system clock
    std::string text;

    bool operator==(const im_record&) const = default;
};

struct sm_record {
    uint8_t kind = 0;
    uint32_t time = 0;           // seconds since 1970
    std::string text;
    uint32_t a = 0;
    uint32_t b = 0;
    std::string text2;
    uint8_t c = 0;

    bool operator==(const sm_record&) const = default;
};

// One line of a chat log as the im_load_log answer carries it.
struct chat_log_entry {
    uint8_t direction = 0; // the direction character of the line: '<' sent, '>' received
    im_record msg;         // `from` is the sender of a network message, empty in a peer's log

    bool operator==(const chat_log_entry&) const = default;
};

void im_record_write(bytes& out, const im_record& r);
void im_record_read(parser& p, im_record& r);
void sm_record_write(bytes& out, const sm_record& r);
void sm_record_read(parser& p, sm_record& r);
void chat_log_entry_write(bytes& out, const chat_log_entry& r);
void chat_log_entry_read(parser& p, chat_log_entry& r);

// The counted lists of the im_load_log answer and the unread-file records:
// a count, then that many records. The list is replaced.
void im_record_list_write(bytes& out, const std::vector<im_record>& list);
void im_record_list_read(parser& p, std::vector<im_record>& list);
void sm_record_list_write(bytes& out, const std::vector<sm_record>& list);
void sm_record_list_read(parser& p, std::vector<sm_record>& list);
void chat_log_list_write(bytes& out, const std::vector<chat_log_entry>& list);
void chat_log_list_read(parser& p, std::vector<chat_log_entry>& list);
