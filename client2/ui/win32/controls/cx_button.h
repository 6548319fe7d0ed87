#pragma once

// CxButton: an image button drawn from six cells side by side (normal, hot,
// pressed, and the same three in an alternate look), over its parent's
// painting (transparent) or its background colour. A change of look
// cross-fades from the old cell to the new one in steps of 5 ms: 12 steps,
// 7 toward the pressed cell. Disabled, it shows only its background. A
// double click counts as two clicks. With an active rectangle only that
// part answers the mouse; clicks elsewhere reach what lies below (the
// button is masked to it, so it only paints there too). It keeps its last
// picture and only copies it while nothing changes. The main window's power
// button. GUI thread only.

#include <QAbstractButton>
#include <QTimer>

#include <cstdint>

#include "client2/ui/win32/controls/cbuffer_dc.h"
#include "client2/ui/win32/controls/cx_alpha_bitmap.h"

class CxButton final : public QAbstractButton {
public:
    explicit CxButton(QWidget* parent = nullptr);

    // Loads the image (six cells side by side), sizes the button to one
    // cell keeping its top-left corner, clears the active rectangle and
    // redraws. False, and an empty button that draws nothing, when the image
    // is missing.
    bool SetImage(uint32_t id);

    void SetTransparent(bool on);
    void SetBkColor(uint32_t colorref);
    // Cells 3 to 5 instead of 0 to 2.
    void SetAlternate(bool on);
    // An empty rectangle makes the whole button answer.
    void SetActiveRect(const QRect& rect);

    bool hover() const { return hover_; }
    int cell_width() const { return cell_width_; }
    int cell_height() const { return cell_height_; }
    // The cell shown (or faded to) and the one faded from; -1 before the
    // first paint.
    int current_cell() const { return current_; }
    int previous_cell() const { return previous_; }
    int animation_step() const { return step_; }
    int animation_length() const { return length_; }
    bool animating() const { return timer_.isActive(); }
    // One step of the fade, as the timer makes it.
    void step_animation();

    QSize sizeHint() const override { return QSize(cell_width_, cell_height_); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void redraw(uint8_t alpha);
    void changed();

    bool transparent_ = false;
    CxAlphaBitmap image_;
    uint32_t background_ = 0;
    bool alternate_ = false;
    CBufferDC back_;
    bool back_valid_ = false;
    int cell_width_ = 0;
    int cell_height_ = 0;
    QRect active_;
    bool hover_ = false;
    int current_ = -1;
    int previous_ = -1;
    int step_ = 1;
    int length_ = 1;
    QTimer timer_;
};
