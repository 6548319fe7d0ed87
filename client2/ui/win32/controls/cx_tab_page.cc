#include "client2/ui/win32/controls/cx_tab_page.h"

#include <QPaintEvent>
#include <QPainter>

#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/app/ui_app.h"

CxTabPage::CxTabPage(uint32_t template_id, QWidget* parent) : ui_dialog(template_id, parent, ui_window_type::child)
{
    // Children that would stand on the dialog face stand on the page's
    // colour: the statics draw their background in the palette's Window.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, gdi_color(ui_palette().colour[pal_window]));
    setPalette(pal);
}

void CxTabPage::OnEraseBkgnd(QPainter& p) { p.fillRect(rect(), gdi_color(ui_palette().colour[pal_window])); }

void CxTabPage::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.setClipRegion(e->region());
    OnEraseBkgnd(p);
}
