#pragma once

// Whether a shown popup menu wears the program's skin: its items are drawn
// by the skinned menu, and its picture has the skin's menu background beside
// the texts of its items.

#include <QAction>
#include <QMenu>

#include "client2/ui/win32/controls/cx_menu.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/gdi.h"

inline bool shows_skinned_menu(QMenu* m)
{
    if (!m || !dynamic_cast<const CxMenu*>(m->style()))
        return false;
    const QImage picture = m->grab().toImage();
    const CxMenuLook& look = cx_default_skin.popup_look;
    for (QAction* a : m->actions()) {
        if (a->isSeparator())
            continue;
        const QRect r = m->actionGeometry(a);
        const QColor c = picture.pixelColor(r.right() - 2, r.center().y());
        if (c != gdi_color(look.background_color) && c != gdi_color(look.selected_background_color))
            return false;
    }
    return true;
}
