#pragma once

// The peer prompts' windows (the key prompts, the peer label, the alias
// address) are dialogs of fixed size with a close box only, their controls
// from a dialog template (client2/ui/layout/dialog_template.h). GUI thread.

#include "client2/ui/layout/dialog_template.h"

class ui_dialog;

// Makes the template's controls in tab order and gives the window the
// template's caption and its client size, fixed.
void peer_dlg_build(ui_dialog* d, const dlg_template& t);
