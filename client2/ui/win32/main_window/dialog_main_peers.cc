// The way back of a peer window that closed itself.

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/win32/main_window/peer_windows.h"

void CDialogMain::PeerWindowClosed(const std::string& client_id) { peer_windows_->closed(client_id); }
