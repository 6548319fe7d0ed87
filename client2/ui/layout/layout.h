#pragma once

// The arithmetic that keeps a resizable window's children in place: where a
// control or an owner-drawn area goes when it is registered, where it goes
// when the window takes another size, and how a dragged window sticks to the
// edges of the work area. CxLayout (client2/ui/win32/controls/cx_layout.h) only
// applies these to widgets. Rectangles are ui_rect (right and bottom
// exclusive) in the owner's client coordinates, or in screen coordinates for
// layout_snap. Plain functions, safe on any thread.

#include <cstdint>

#include "client2/ui/layout/work_area.h"

// How a record follows its owner's size. Without anchor_left or
// anchor_right the left edge follows the right side while the right edge
// stays, so such an item narrows as the window widens (used on purpose for
// a hidden default button).
enum layout_anchor : uint32_t {
    anchor_left = 1,     // the left edge stays (else it moves with the right side)
    anchor_right = 2,    // the right edge moves with the right side (else it stays)
    anchor_top = 4,      // the top edge stays (else it moves with the bottom)
    anchor_bottom = 8,   // the bottom edge moves with the bottom (else it stays)
    anchor_hcentre = 16, // keeps its width, centred in the client width
    anchor_vcentre = 32, // keeps its height, centred in the client height
    anchor_repaint = 128 // repaint completely after a size change
};

// Where a control lands when it is registered, from the client rectangle,
// its current rectangle, the flags and four margins (a margin of 0 is not
// given). An anchored edge with its margin given is placed that far from its
// client edge; the opposite edge, when not anchored itself, takes the
// margin's value as a coordinate when given, else keeps the control's size.
// With both left flags and both horizontal margins given, both edges are
// placed by their margins (likewise vertically). Centring keeps the width,
// or makes it the client width less twice the left margin when that is
// given, and sets left = (client width - width) / 2, rounded toward zero
// (a control wider than the client gets a negative left edge).
ui_rect layout_place_control(const ui_rect& client, ui_rect control, uint32_t flags, const ui_rect& margins);

// The same for an area that the owner draws itself: each anchored edge with
// its margin given is placed by it, the others stay; centring keeps the
// width, or, when the width is 0 and the left margin is given, makes it the
// client width less twice the margin (vertically the same).
ui_rect layout_place_rect(const ui_rect& client, ui_rect area, uint32_t flags, const ui_rect& margins);

// Where a registered item goes when the client, reference_width x
// reference_height when the layout started, is now width x height: every
// placement starts from the reference rectangle, so no rounding builds up.
ui_rect layout_follow(const ui_rect& reference, uint32_t flags, int32_t reference_width, int32_t reference_height,
                      int32_t width, int32_t height);

// Sticks a dragged window to the work area's edges. `dragged` is the
// proposed window rectangle, `window` the current one (their difference
// gives the direction of the move). Within 5 pixels (strictly less) of an
// edge, moving toward it or standing still lands flush on it; moving away
// from it holds the window 5 pixels off it until the pointer has left the
// zone. Left is tried before right, top before bottom.
void layout_snap(ui_rect& dragged, const ui_rect& window, const ui_rect& area);

// The snapping distance, in pixels.
constexpr int32_t layout_snap_zone = 5;
