#pragma once

// A test window that shows the program's own controls together, as the
// windows use them, over the main window's background gradient: the caption
// band and the buttons of the skin, the static, link, frame and panel
// controls, a tab control with pages, the page list, the report list, the
// colour list, the flat and the notifying button. The screen test shows it
// on the real X server and looks at the pixels. GUI thread only.

#include <memory>

#include "client2/ui/win32/controls/cx_alpha_bitmap.h"
#include "client2/ui/win32/controls/cx_layout.h"
#include "client2/ui/win32/controls/ui_dialog.h"

class CxButton;
class CxListBox;
class CxStatic;
class CxTabCtrl;
struct png_image;

class control_gallery final : public ui_dialog {
public:
    control_gallery();
    ~control_gallery() override;

    bool OnInitDialog() override;

    CxTabCtrl* tabs() const { return tabs_; }
    CxListBox* pages() const { return pages_; }
    CxStatic* title() const { return title_; }
    CxButton* power() const { return power_; }
    // Where the caption band is drawn, 300 pixels wide, and its images.
    QRect caption_rect() const { return QRect(0, 0, 300, 42); }
    const CxAlphaBitmap* caption() const { return caption_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    CxLayout layout_{this};
    std::unique_ptr<png_image> strip_;
    CxAlphaBitmap caption_[3];
    CxTabCtrl* tabs_ = nullptr;
    CxListBox* pages_ = nullptr;
    CxStatic* title_ = nullptr;
    CxButton* power_ = nullptr;
};
