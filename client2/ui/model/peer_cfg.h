#pragma once

// The display settings of one peer: which label the main tree shows for it
// and the two label templates, with their parsed item lists. The settings
// hold one per peer (win32_peer_cfg, in "t2-ui-peers.cfg") and one for the
// defaults of every peer (label type 3, the keys Peer.LabelType,
// Peer.LabelConn and Peer.LabelDisc).

#include "client2/ui/model/lbl_template.h"
#include "common/msg.h"

#include <cstdint>
#include <string>

class peer_cfg {
public:
    virtual ~peer_cfg() = default;

    // Rebuilds both item lists from the label type and the texts: 0 leaves
    // them empty (the global templates apply), 1 parses "$VIP" and 2 "$NICK"
    // into both, 3 the two texts, any other type gives two empty lists.
    void compile_labels();

    uint32_t label_type = 0;
    std::string label_conn = "$NICK - $VIP";    // template of a connected peer
    std::string label_disc = "$NICK";           // ... of any other peer
    lbl_list conn_items;
    lbl_list disc_items;
};

class win32_peer_cfg final : public peer_cfg {};

// The blob of one peer's entry in "t2-ui-peers.cfg": version 1, the label
// type (u32), the connected and the disconnected template as strings. A
// missing record asserts and writes nothing.
void peer_cfg_write(const peer_cfg* r, bytes& out);
// Takes the same fields (any version byte); later bytes are ignored and the
// item lists are not touched. False for a missing record; throws
// parser::err when the blob ends early.
bool peer_cfg_read(peer_cfg* r, parser& p);
