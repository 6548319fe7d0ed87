#pragma once

// Small helpers that the windows share: text for the engine, a bold
// heading font, the muted text colour, keeping windows inside the work area
// of their screen, Qt's idea of a window's place, a window's taskbar entry
// and the clipboard. GUI thread only, once the QApplication exists.

#include <QString>

#include <cstdint>
#include <string>

#include "client2/ui/layout/work_area.h"

class QPoint;
class QRect;
class QScreen;
class QWidget;

std::string ui_wide_to_utf8(const QString& text);

// Conversions between the core's rectangles (right and bottom exclusive)
// and Qt's.
QRect to_qrect(const ui_rect& r);
ui_rect to_ui_rect(const QRect& r);

// The application's font in bold (made once) for a heading control.
void ui_set_bold_font(QWidget* control);

// Grey text for the window background, from the palette's Base, Button and
// disabled Text colours (client2/ui/layout/ui_color.h); a COLORREF.
uint32_t ui_muted_text_color();

// The screen that holds most of the rectangle (screen coordinates), else
// the one nearest to it; the primary screen when none is known.
QScreen* ui_nearest_screen(const QRect& r);

// Brings Qt's idea of where a shown top-level window is in step with the X
// server, before something is placed by it. Qt learns the place from the
// window manager's notices. A manager that reparents a newly mapped window
// into its frame and moves the frame afterwards sends no notice when the
// window ends where it asked to be, so Qt keeps whatever it read between
// the two steps (the frame still at the screen's corner, under load). A
// place that differs is given to Qt as the window's position; the window
// manager confirms it without moving anything. One round trip; nothing
// off X11 or on a scaled screen. `window` may be any widget of the window.
void ui_learn_window_position(QWidget* window);

// QWidget::mapToGlobal after ui_learn_window_position: for what is placed
// on the screen by a control's place (a popup, a balloon).
QPoint ui_map_to_global(QWidget* w, const QPoint& p);

// Moves the window to `pos`, or onto the nearest edge of the work area of
// the screen nearest to it when it would lie wholly outside; `pos` gets the
// position used. False, nothing moved, when no screen is known.
bool ui_move_window_into_work_area(QWidget* window, QPoint& pos);

// Sizes the window between its minimum and the work area and moves it as
// ui_move_window_into_work_area; the placement gets what was applied.
bool ui_fit_window_into_work_area(QWidget* window, ui_placement& placement, int32_t min_width, int32_t min_height);

// Gives the window its own taskbar entry and minimise button, or takes them
// away (the skip-taskbar hint of the window manager). A shown window is
// hidden for the change and shown again.
void ui_set_window_taskbar_button(QWidget* window, bool on);

// Whether the window asked for a taskbar entry (ui_set_window_taskbar_button).
bool ui_window_has_taskbar_button(const QWidget* window);

// The clipboard's text; false (out unchanged) when it holds none.
bool ui_clipboard_get_text(QWidget* owner, std::string& out);

// Puts the text on the clipboard; false when the clipboard did not take it.
bool ui_clipboard_set_text(QWidget* owner, const std::string& text);
