#pragma once

// A peer's label as every window shows it: the main window's tree and
// tray, the peer window and the chat windows' lines. GUI thread only.

#include <QString>

class ui_config;
class win32_peer;

// The peer's label: its own connected or disconnected template when its
// display settings carry a label type, else the global one; the
// disconnected one while the peer's state is below 2. Empty for no peer.
QString peer_label_text(const ui_config& cfg, const win32_peer* p);
