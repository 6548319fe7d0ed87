#pragma once

// What the user interface remembers of each peer and each network between
// runs: where their windows were, whether a network's branch of the tree
// is open and which of its notices was shown last. Each record travels as
// a small versioned blob inside the files "t2-ui-peers.ini" and
// "t2-ui-nets.ini" (ui_state.h); integers are big-endian.

#include "common/msg.h"

#include <cstdint>

class peer_sta {
public:
    virtual ~peer_sta() = default;
};

class win32_peer_sta : public peer_sta {
public:
    uint32_t chat_left = 0;
    uint32_t chat_top = 0;
    uint32_t chat_width = 0;    // 0: no chat window place stored
    uint32_t chat_height = 0;
    uint32_t peer_left = 0;     // with peer_top both 0: no place stored
    uint32_t peer_top = 0;
};

class network_sta {
public:
    virtual ~network_sta() = default;

    // Revision of the network's notice last shown in its chat.
    uint32_t notice_rev = 0;
};

class win32_network_sta : public network_sta {
public:
    uint32_t chat_left = 0;
    uint32_t chat_top = 0;
    uint32_t chat_width = 0;    // 0: no chat window place stored
    uint32_t chat_height = 0;
    bool expanded = true;
};

// Version 1, then the six fields (25 bytes).
void peer_sta_write(const win32_peer_sta& r, bytes& out);
// Every version reads as version 1. Throws parser::err when the blob is
// shorter than 25 bytes (the fields before the missing one are set).
bool peer_sta_read(win32_peer_sta& r, parser& p);

// Version 3: the chat rectangle, the notice revision, the expanded flag
// (22 bytes).
void network_sta_write(const win32_network_sta& r, bytes& out);
// Version 1 carries only the chat rectangle, version 2 adds the notice
// revision, version 3 and later the expanded flag; what a blob does not
// carry keeps its value. Throws parser::err when a field that the version
// calls for is missing.
bool network_sta_read(win32_network_sta& r, parser& p);
