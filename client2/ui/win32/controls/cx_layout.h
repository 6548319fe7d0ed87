#pragma once

// CxLayout keeps the children of a resizable window, and the areas that the
// window draws itself, in place when the window is resized, keeps the window
// from being made smaller than a minimum size, and snaps a dragged window to
// the work area's edges. The arithmetic is client2/ui/layout/layout.h; this class
// applies it.
//
// A member of its owner: it watches the owner's resize and window-state
// events itself (an event filter, so it acts before the owner's own
// resizeEvent). Usage: Init, then AddControl and AddRect, then Start (again
// after the owner moved controls itself). Before Start nothing is laid out
// and no minimum size is set; a minimised owner is not laid out, and a
// restored one is laid out for its size. Records refer to the owner's direct
// children by control id (ui_dialog.h) and to ui_rect fields of the owner,
// which must outlive the layout. A window that moves itself (a skinned
// caption drag) hands each proposed position to OnMoving. GUI thread only.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <vector>

#include "client2/ui/layout/layout.h"

class QWidget;

class CxLayout final : public QObject {
public:
    explicit CxLayout(QWidget* owner);
    ~CxLayout() override;

    // Clears every record, takes the owner's client size as the reference
    // and stores the minimum size and the snapping switch. A minimum set by
    // an earlier Start is taken back.
    void Init(int32_t min_width, int32_t min_height, bool snapping);

    // Places the owner's child with that control id by the flags and margins
    // (layout_place_control; a margin of 0 is not given) and records it. A
    // sunken frame of the control is removed: laid-out controls show no
    // client edge. False, logged and nothing recorded, when the owner has no
    // such child.
    bool AddControl(uint32_t control_id, uint32_t flags, const ui_rect& margins);

    // Places the owner's rectangle by the same rules (layout_place_rect) and
    // records it.
    void AddRect(ui_rect* rect, uint32_t flags, const ui_rect& margins);

    // The current client size and the current rectangles become the
    // reference; from now on resizing lays out and the minimum size holds.
    void Start();

    // A control or rectangle the owner moved itself: the difference is added
    // to the edges of its reference rectangle (the first record of it).
    void ShiftControl(const QWidget* control, const ui_rect& new_rect, const ui_rect& old_rect);
    void ShiftRect(const ui_rect* rect, const ui_rect& old_rect);

    // Lays everything out for a client of that size (what a resize does).
    void Relayout(int32_t width, int32_t height);

    // A proposed window position while the window is dragged (frame
    // coordinates on the screen): snapped when snapping is on and Ctrl is
    // not held, else left as proposed.
    void OnMoving(QRect& dragged) const;

    // Snaps the proposed frame rectangle to the primary screen's work area,
    // the owner's current frame rectangle giving the direction.
    void Snap(QRect& dragged) const;

    bool started() const { return started_; }
    bool snapping() const { return snapping_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct control_rec {
        QPointer<QWidget> control;
        ui_rect reference;
        uint32_t flags;
    };
    struct rect_rec {
        ui_rect* rect;
        ui_rect reference;
        uint32_t flags;
    };

    QWidget* owner_;
    bool started_ = false;
    bool snapping_ = false;
    int32_t reference_width_ = 0;
    int32_t reference_height_ = 0;
    int32_t min_width_ = 0;
    int32_t min_height_ = 0;
    // The owner's minimum before Start set ours, put back by Init.
    QSize saved_minimum_;
    std::vector<control_rec> controls_;
    std::vector<rect_rec> rects_;
};
