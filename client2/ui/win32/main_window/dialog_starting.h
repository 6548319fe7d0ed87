#pragma once

// The small window that says "Starting Tarnell..." (or "Updating
// Tarnell...", or that the engine is not found yet) while the program waits
// for the engine or for an upgrade: one
// line of text on a drawn pill, frameless and see-through around its
// rounded ends, centred in the primary screen's work area, taking no focus
// and showing no taskbar entry. At most one exists; whoever ends the wait
// closes it with close_starting_window. GUI thread only.

#include <QImage>

#include <cstdint>

#include "client2/ui/lng_ids.h"
#include "client2/ui/win32/controls/ui_dialog.h"

class CDialogStarting final : public ui_dialog {
public:
    // `text_id` is the id of the language table's string to show.
    explicit CDialogStarting(uint32_t text_id);
    ~CDialogStarting() override;

    // Builds the image, sizes and centres the window.
    bool OnInitDialog() override;

    // Shows another text of the language table, sized and centred afresh.
    void SetText(uint32_t text_id);
    uint32_t text_id() const { return text_id_; }

    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    uint32_t text_id_;
    QImage image_;
};

// Shows the splash with the text; null, and nothing new shown, when one is
// shown already.
CDialogStarting* show_starting_window(uint32_t text_id);

// The splash that is shown, or null.
CDialogStarting* starting_window();

// Destroys the splash, when there is one, and clears the pointer.
void close_starting_window();

// Draws the pill with the text, centred in its middle band, into a new
// premultiplied image whose size goes to `size`: left cap + 10 + text width
// + right cap wide, the band's height high.
QImage compose_starting_image(const QWidget* dialog, const QString& text, QSize& size);
