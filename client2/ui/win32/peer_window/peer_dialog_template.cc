/*
 * Builds a window from a dialog template, then locks it at the size the template gave it.
 */
#include "client2/ui/win32/peer_window/peer_dialog_template.h"

#include "client2/ui/win32/controls/ui_dialog.h"

void peer_dlg_build(ui_dialog* d, const dlg_template& t)
{
    d->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    d->BuildFromTemplate(t);
    d->setFixedSize(d->size());
}
