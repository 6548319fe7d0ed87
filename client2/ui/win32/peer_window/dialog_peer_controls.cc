/*
 * Puts row models on screen. peer_ctl_build makes a dialog's controls from a template and gives
 * the picture items their image; peer_apply_row later finds controls by id and sets what the row
 * says, so the build has to come first. A value's colour is worked out from the control's own face
 * each time a row is applied.
 */
#include "client2/ui/win32/peer_window/dialog_peer_controls.h"

#include <QLabel>
#include <QPixmap>

#include "client2/ui/layout/ui_color.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/gdi_png.h"
#include "client2/ui/win32/app/ui_app.h"
#include "client2/ui/win32/controls/ui_dialog.h"
#include "client2/ui/win32/controls/ui_window.h"

namespace {

constexpr uint32_t IDB_WARNING = 239;
// The least contrast of a text that is to be read on its face.
constexpr double min_text_contrast = 4.5;

} // namespace

void peer_ctl_build(ui_dialog* d, const dlg_template& t, const QImage& warning)
{
    d->BuildFromTemplate(t);
    if (warning.isNull())
        return;
    for (const dlg_item& it : t.items) {
        if (it.kind != dlg_kind::image)
            continue;
        if (auto* l = d->item<QLabel>(it.id)) {
            l->setPixmap(QPixmap::fromImage(warning));
            // The picture's pixel size replaces the size the template gave the item, so the image
            // is neither cut nor padded.
            l->resize(warning.size());
        }
    }
}

void peer_apply_row(ui_dialog* d, const peer_row_ids& ids, const peer_row& r)
{
    if (auto* v = qobject_cast<CxStatic*>(d->GetDlgItem(ids.value))) {
        v->setText(QString::fromStdString(r.text));
        v->SetTextColor(peer_row_colorref(r.colour, gdi_colorref(v->palette().color(QPalette::Window))));
        v->setVisible(r.shown);
    }
    if (QWidget* i = ids.image ? d->GetDlgItem(ids.image) : nullptr)
        i->setVisible(r.image);
    if (QWidget* l = ids.link ? d->GetDlgItem(ids.link) : nullptr)
        l->setVisible(r.link);
}

uint32_t peer_row_colorref(row_colour c, uint32_t background)
{
    switch (c) {
    case row_colour::red:
        return row_red_colorref;
    case row_colour::muted:
        // Of the three colours the muted one alone is adjusted to the background; red and the
        // normal text colour are returned as they are.
        return readable_text_color(ui_muted_text_color(), background, min_text_contrast);
    case row_colour::normal:
        break;
    }
    return ui_palette().colour[pal_window_text];
}

const QImage& peer_warning_image()
{
    static const QImage image = [] {
        QImage img;
        gdi_png_to_bitmap(img, IDB_WARNING, gdi_window_color);
        return img;
    }();
    return image;
}
