#pragma once

// The chat message and the system message as the engine keeps them and the
// user interfaces receive them (ev_im_message, sm_message and the dequeue
// and chat-log answers).

#include "common/msg.h"

#include <cstdint>
#include <string>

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

void im_record_write(bytes& out, const im_record& r);
void im_record_read(parser& p, im_record& r);
void sm_record_write(bytes& out, const sm_record& r);
void sm_record_read(parser& p, sm_record& r);
