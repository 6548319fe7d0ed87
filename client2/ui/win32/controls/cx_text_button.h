#pragma once

// CxTextButton: a skinned text button drawn from three image strips (left
// end, a middle stretched across, right end), each a column of state rows
// as high as the button: row 0 normal, 1 hot, 2 pressed, 3 disabled (a
// strip without that row shows no image when disabled, only the background
// and the text). Over its parent's painting (transparent) or its background
// colour, the text centred in its own font and colour. Every picture goes
// through its render cache, which follows its size. A double click counts
// as two clicks. The main window's panel buttons; gdi_apply_button_look
// (gdi_look.h) gives them the skin's look. GUI thread only.

#include <QAbstractButton>
#include <QFont>

#include <cstdint>
#include <optional>

#include "client2/ui/win32/controls/cbuffer_dc.h"
#include "client2/ui/win32/controls/cx_alpha_bitmap.h"

class CxTextButton final : public QAbstractButton {
public:
    explicit CxTextButton(QWidget* parent = nullptr);

    // Loads the three strips; true when the right one loaded.
    bool SetImages(uint32_t left, uint32_t middle, uint32_t right);

    void SetTransparent(bool on);
    void SetBkColor(uint32_t colorref);
    void SetTextColor(uint32_t colorref);
    void SetOwnFont(const QFont& font);

    // The text's width in the button's font + 20 + both ends' widths, and a
    // third of the middle strip's height (its rows).
    void GetBestSize(QSize& size) const;

    bool hover() const { return hover_; }
    // The state row drawn last.
    int state() const { return state_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QFont button_font() const { return font_ ? *font_ : font(); }

    bool transparent_ = false;
    CxAlphaBitmap images_[3];
    uint32_t background_ = 0;
    uint32_t text_colour_ = 0;
    std::optional<QFont> font_;
    CBufferDC cache_;
    bool hover_ = false;
    int state_ = 0;
};
