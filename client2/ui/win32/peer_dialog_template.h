#pragma once

// The peer prompts' controls as data, placed in dialog units of the dialog
// font: each control with its id, kind, text and rectangle. GUI thread.

#include <cstdint>
#include <initializer_list>

class ui_dialog;

enum class peer_dlg_kind : uint8_t { label, edit, readonly_edit, button, default_button, frame, list };

struct peer_dlg_item {
    uint32_t id;
    peer_dlg_kind kind;
    const char* text;
    int x, y, cx, cy;
};

struct peer_dlg_template {
    const char* caption;
    int cx, cy;
    std::initializer_list<peer_dlg_item> items;
};

// Makes the controls in tab order and gives the window the template's
// caption and fixed client size.
void peer_dlg_build(ui_dialog* d, const peer_dlg_template& t);
