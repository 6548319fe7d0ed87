#pragma once

// Decoded PNG images painted into plain pictures: pixel by pixel onto an
// image, over a background colour into a picture of their own, and split
// into an image list over the window and highlight colours. GUI thread only.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>

#include <cstdint>
#include <string>
#include <vector>

struct png_image;

// Blends the image's rectangle that starts at (src_x, 0), at most w x h, onto
// `dc` at (x, y), pixel by pixel: each colour byte becomes
// (source x a + destination x (255 - a)) / 255. Columns start at
// max(src_x, 0) (a negative src_x moves the first column to x - src_x) and
// end at the image's right edge; rows are the first min(image height, h).
// Only 32-bit targets are painted; their alpha bytes stay, and pixels
// outside the target are left out. An RGB image counts as opaque.
void png_blend_to_dc(const png_image& img, QImage& dc, int x, int y, int src_x, int w, int h);

// `background` for the window colour of the palette.
constexpr int32_t gdi_window_color = -1;

// A picture of the image's size filled with the background colour (a
// COLORREF, or gdi_window_color) with the image blended onto it. False, and
// `out` unchanged, when the image cannot be read or decoded.
bool gdi_png_to_bitmap(QImage& out, uint32_t id, int32_t background = gdi_window_color);
bool gdi_png_to_bitmap(QImage& out, const std::string& path, int32_t background = gdi_window_color);

// An image list: `count` images of one size over the palette's window colour
// (normal), then the same images over its highlight colour (selected), so
// image i and image count + i are the two looks of one picture.
struct gdi_image_list {
    int count = 0;
    QSize image_size;
    std::vector<QPixmap> images;

    // Image i with its selected look, for the views that take icons.
    QIcon icon(int i) const;
};

// Splits a strip of `count` images side by side into the list. False, and
// the list unchanged, when the strip cannot be read or decoded or is
// narrower than `count` pixels.
bool gdi_png_to_image_list(gdi_image_list& list, int count, uint32_t id);
bool gdi_png_to_image_list(gdi_image_list& list, int count, const std::string& path);
