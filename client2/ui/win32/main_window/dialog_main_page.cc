// The main window's choice of the informational panel (the status line and
// presence are main_status.h's).

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/main_window/state_view.h"
#include "client2/ui/win32/controls/cx_text_button.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"

void CDialogMain::UpdatePage()
{
    const bool online = sta_.state == STATE_online;
    uint32_t page;
    if ((sta_.bits2 & 0x100) && online && u_.network_count() == 0) {
        UpdateAttachText();
        tree_->hide();
        create_->hide();
        join_->hide();
        cancel_->show();
        page = PANEL_attach_pending;
    } else {
        cancel_->hide();
        if (online && u_.network_count() == 0) {
            tree_->hide();
            create_->show();
            join_->show();
            page = PANEL_no_network;
        } else {
            create_->hide();
            join_->hide();
            page = sta_.intro_page;
            if (sta_.vip4_addr != 0)
                page = 13;
            const bool offline = state_offline(sta_.state);
            if (page == 0 && sta_.vip4_addr == 0 && offline) {
                tree_->hide();
                page = PANEL_first_start;
            } else if (offline && u_.network_count() == 0 && page != PANEL_first_start) {
                // Offline the engine lists no network: an empty white tree
                // would say nothing, so the panel says the client is
                // offline and points at the power button.
                tree_->hide();
                page = PANEL_offline;
            } else if (offline && u_.network_count() == 0) {
                tree_->hide();
            } else {
                // The tree covers the panel's place again.
                if (page == PANEL_offline)
                    page = 13;
                tree_->show();
            }
            set_intro_texts(page == PANEL_offline ? PANEL_offline : PANEL_first_start);
        }
    }
    // The window's own painting below the bar shows only the page's panel:
    // the tree's page keeps it as it was (the tree paints its own rows),
    // so a pass over a thousand members repaints the tree alone.
    const bool repaint = page != panel_mode || page == PANEL_first_start || page == PANEL_offline ||
                         page == PANEL_no_network || page == PANEL_attach_pending;
    panel_mode = page;
    sta_.intro_page = page;
    sta_.changed = true;
    if (repaint)
        update();
}

void CDialogMain::on_set_network(win32_network*, bool)
{
    UpdatePage();
    tray_->update_tip();
}
