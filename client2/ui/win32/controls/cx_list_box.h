#pragma once

// CxListBox: a single-selection list whose entries show an icon above a
// centred label, in five colours that the owner sets (background, text,
// selected fill, selected frame, selected text), the icons from the owner's
// decoded image strip of square cells (their side is the strip's height). An entry shows the icon
// of its item data (Qt::UserRole, an integer) when that is not 0, else the
// icon of its position. The Preferences window's page list.
//
// A leave check, when set, is asked before the current row changes, by a
// click, a key or a call from code (setCurrentRow, SetCurSel); a refusal
// leaves the current row, the selection and the change signals as they
// were. The selection follows the current row: a selection of another row
// that does not make it current, and deselecting or toggling the current
// row, are ignored. GUI thread only.

#include <QListWidget>
#include <QStyledItemDelegate>

#include <cstdint>
#include <memory>

#include "client2/ui/win32/controls/cx_leave_check.h"

struct png_image;

class CxListBox final : public QListWidget {
    Q_OBJECT
public:
    explicit CxListBox(QWidget* parent = nullptr);

    // COLORREF words.
    void SetColors(uint32_t background, uint32_t text, uint32_t selected_fill, uint32_t selected_frame,
                   uint32_t selected_text);
    // The address of the owner's pointer to its decoded image strip, or
    // null for no icons. The owner keeps the pointer (and may load another
    // strip into it, then calling SetImage again for the new heights) for as
    // long as the list shows it.
    void SetImage(const std::unique_ptr<png_image>* strip);

    void set_leave_check(cx_leave_check check) { leave_check_ = std::move(check); }

    // Selects the row, as a click on it would; false when the check refused.
    bool SetCurSel(int row);

private:
    friend class cx_list_box_delegate;
    friend class cx_list_box_selection;

    uint32_t background_ = 0xFFFFFF;
    uint32_t text_ = 0;
    uint32_t selected_fill_ = 0x800000;
    uint32_t selected_frame_ = 0x800000;
    uint32_t selected_text_ = 0xFFFFFF;
    const std::unique_ptr<png_image>* strip_ = nullptr;
    cx_leave_check leave_check_;
};

// The entries' look: heights and drawing.
class cx_list_box_delegate final : public QStyledItemDelegate {
public:
    explicit cx_list_box_delegate(CxListBox* list);

    // The text's height ("Iq" in the list's font) + 5, and with a strip its
    // height + 5 more.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    CxListBox* list_;
};
