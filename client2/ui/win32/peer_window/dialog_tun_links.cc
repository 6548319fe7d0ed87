/*
 * Shows a peer's tunnel links as a table, one row per link, with a state image drawn beside the
 * type. OnInitDialog builds the columns and sizes the window to them; UpdateLinks then recreates
 * the rows, and UpdateCounters rewrites just the two byte columns. Rows are tied to links by
 * position alone, so UpdateLinks has to run whenever links are added, removed or reordered.
 */
#include "client2/ui/win32/peer_window/dialog_tun_links.h"

#include <QHeaderView>
#include <QPainter>
#include <QResizeEvent>
#include <QTreeWidgetItem>

#include "client2/ui/text/lng.h"
#include "client2/ui/peer_window/peer_rows.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/win32/controls/cx_list_ctrl.h"
#include "client2/ui/win32/peer_window/dialog_peer_controls.h"
#include "client2/ui/win32/controls/lng_translate.h"

namespace {

const dlg_template links_template = {
    CDialogTunLinks::IDD_TUN_LINKS,
    "Tunnel Details",
    300,
    90,
    {
        {CDialogTunLinks::IDC_LINKS, dlg_kind::list, "", 0, 0, 300, 90},
    },
};

struct column {
    int width;
    Qt::Alignment align;
    const char* english; // the header without a language file's text
};

// Widths in pixels, as the list's columns take them.
constexpr column columns[] = {
    {85, Qt::AlignLeft, "Type"},      {50, Qt::AlignLeft, "State"}, {45, Qt::AlignHCenter, "Proto"},
    {125, Qt::AlignLeft, "Address"}, {70, Qt::AlignRight, "Out"},  {70, Qt::AlignRight, "In"},
};
// Must equal the number of entries in columns, which the loops index up to this count.
constexpr int column_count = 6;
// The image number sits in column 0 under a role of its own, apart from the displayed text.
constexpr int image_role = Qt::UserRole + 1;

} // namespace

// Paints the whole cell without the base class, so background, image and text all have to be drawn
// here, and in that order.
void tun_link_type_delegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    // The system colours of the design are the view's palette.
    const QPalette& pal = option.palette;
    p->save();
    p->fillRect(option.rect, pal.color(selected ? QPalette::Highlight : QPalette::Base));
    QRect text_rect = option.rect.adjusted(2, 0, -2, 0);
    bool ok = false;
    const int image = index.data(image_role).toInt(&ok);
    // ok matters because toInt gives 0 for a missing value, and 0 is a valid image.
    if (ok && image >= 0 && image < images_.count) {
        // The selected variants follow the plain ones: with a count of 4, image 1 is taken from
        // index 1, or from index 5 when the row is selected.
        const QPixmap& pm = images_.images[size_t(image + (selected ? images_.count : 0))];
        const QSize s = images_.image_size;
        p->drawPixmap(text_rect.left(), option.rect.top() + (option.rect.height() - s.height()) / 2, pm);
        text_rect.setLeft(text_rect.left() + s.width() + 2);
    }
    p->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
    p->setFont(option.font);
    // Shortened to the width left after the image, as text_rect has been narrowed by then.
    const QString text = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text_rect.width());
    p->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    p->restore();
}

CDialogTunLinks::CDialogTunLinks(ui& u, const std::string& peer_id, QWidget* parent)
    : ui_dialog(IDD_TUN_LINKS, parent), u_(u), peer_(peer_id)
{
}

// A missing peer makes the dialog delete itself and return false; the caller must not go on using
// it then.
bool CDialogTunLinks::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    auto* found = u_.find_peer(peer_);
    peer_ctl_build(this, links_template);
    list_ = static_cast<CxListCtrl*>(GetDlgItem(IDC_LINKS));
    if (!found) {
        deleteLater();
        return false;
    }
    lng_translate_dialog(this);
    setWindowTitle(windowTitle() + " [" + QString::fromStdString(peer_title_text(found)) + "]");

    gdi_png_to_image_list(images_, 2, IDB_LINK_STATES);
    list_->setIconSize(images_.image_size);
    list_->setColumnCount(column_count);
    QStringList headers;
    int width = 0;
    for (int c = 0; c < column_count; ++c) {
        std::string text;
        // The language file numbers the headers from 1, hence c + 1; the English word stands in
        // where it has no text.
        if (!lng_string(text, IDD_TUN_LINKS, IDC_LINKS, uint32_t(c + 1)))
            text = columns[c].english;
        headers << QString::fromStdString(text);
        width += columns[c].width;
    }
    list_->setHeaderLabels(headers);
    for (int c = 0; c < column_count; ++c) {
        list_->setColumnWidth(c, columns[c].width);
        list_->headerItem()->setTextAlignment(c, columns[c].align | Qt::AlignVCenter);
    }
    // The view does not take ownership of a delegate; having list_ as its parent is what frees it.
    list_->setItemDelegateForColumn(0, new tun_link_type_delegate(images_, list_));
    // The list's inside exactly as wide as the columns together (the list
    // shows no scroll bars), the list filling the window.
    const int frame = 2 * list_->frameWidth();
    // The columns add up to 445, so with a list frame of 1 pixel the window becomes 447 wide. The
    // list is sized here as well because a hidden window gets its resize event only when shown.
    resize(width + frame, height());
    list_->setGeometry(0, 0, width + frame, height());
    return true;
}

// Closing destroys the window instead of hiding it, so the next opening starts from a new one.
void CDialogTunLinks::OnCancel() { deleteLater(); }

void CDialogTunLinks::resizeEvent(QResizeEvent* e)
{
    ui_dialog::resizeEvent(e);
    // A resize can arrive before the list has been created.
    if (list_)
        list_->setGeometry(rect());
}

// Clears and refills the list, which also drops the selection. A null peer leaves it empty.
void CDialogTunLinks::UpdateLinks(win32_peer* p)
{
    if (!list_)
        return;
    list_->clear();
    if (p) {
        for (const auto& l : p->tunnel.links) {
            const tun_link_row r = tun_link_row_of(*l);
            auto* row = new QTreeWidgetItem(list_);
            row->setText(0, QString::fromStdString(r.type));
            row->setData(0, image_role, r.image);
            row->setText(1, QString::fromStdString(r.state));
            row->setText(2, QString::fromStdString(r.proto));
            row->setText(3, QString::fromStdString(r.address));
            for (int c = 0; c < column_count; ++c)
                row->setTextAlignment(c, columns[c].align | Qt::AlignVCenter);
        }
    }
    UpdateCounters(p);
}

// Stops at the shorter of rows and links, since the model may have changed since the rows were
// made. Each text is made from the link's running total and its base.
void CDialogTunLinks::UpdateCounters(win32_peer* p)
{
    if (!list_ || !p)
        return;
    const int rows = list_->topLevelItemCount();
    for (int i = 0; i < rows && size_t(i) < p->tunnel.links.size(); ++i) {
        peer_link& l = *p->tunnel.links[size_t(i)];
        QTreeWidgetItem* row = list_->topLevelItem(i);
        row->setText(4, QString::fromStdString(tun_link_bytes_text(l.stats.wire_out.total, l.base_wire_out)));
        row->setText(5, QString::fromStdString(tun_link_bytes_text(l.stats.wire_in.total, l.base_wire_in)));
    }
}

// Gives -1 when there is no list or no such row.
int CDialogTunLinks::row_image(int row) const
{
    QTreeWidgetItem* it = list_ ? list_->topLevelItem(row) : nullptr;
    return it ? it->data(0, image_role).toInt() : -1;
}
