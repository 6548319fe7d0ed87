#pragma once

// CDialogTunLinks (template IDD_TUN_LINKS, "Tunnel Details"): the small
// modeless window that lists the links of one peer's tunnel: type (with a
// grey or green dot for an inactive or the active link), state, protocol,
// remote address and the bytes out and in since the user's last counter
// reset. The status page makes it on first use and places it; Escape and
// the close box destroy it, and the page makes a new one when asked again.
// GUI thread only.

#include "client2/ui/win32/controls/gdi_png.h"
#include "client2/ui/win32/controls/ui_dialog.h"

#include <QStyledItemDelegate>

#include <cstdint>
#include <string>

class CxListCtrl;
class ui;
class win32_peer;


// Draws column 1 of the list: the cell in the window or highlight colour,
// the row's dot from the image list (its selected look on selected rows)
// and the text, one line, vertically centred, cut with an ellipsis.
class tun_link_type_delegate final : public QStyledItemDelegate {
public:
    tun_link_type_delegate(const gdi_image_list& images, QObject* parent)
        : QStyledItemDelegate(parent), images_(images)
    {
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const gdi_image_list& images_;
};

class CDialogTunLinks final : public ui_dialog {
    Q_OBJECT
public:
    enum : uint32_t {
        IDD_TUN_LINKS = 154,
        IDC_LINKS = 1093,
        IDB_LINK_STATES = 1236,
    };

    CDialogTunLinks(ui& u, const std::string& peer_id, QWidget* parent);

    bool OnInitDialog() override;
    void OnOK() override {}
    // Escape and the close box destroy the window.
    void OnCancel() override;

    // Every row again, then the byte columns; null: no rows.
    void UpdateLinks(win32_peer* p);
    // The byte columns of the rows.
    void UpdateCounters(win32_peer* p);

    CxListCtrl* list() const { return list_; }
    // The image index of row i's dot (0, 1), or -1.
    int row_image(int row) const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    ui& u_;
    const std::string peer_;
    CxListCtrl* list_ = nullptr;
    gdi_image_list images_;
};
