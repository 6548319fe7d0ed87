#pragma once

// A picture with per-pixel alpha, from one of the program's PNG images or a
// PNG file, drawn with alpha blending: the skinned windows' caption, bars,
// buttons and icons. The pixels are premultiplied by alpha once, at load
// time. GUI thread only.

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>

class QPainter;
struct png_image;

struct CxAlphaBitmap {
    QImage image; // premultiplied ARGB; null when empty
    int width = 0;
    int height = 0;

    // Replaces the picture by the image with this resource id
    // (":/images/<id>.png") or by the PNG file at this path. False, and the
    // holder empty, when it cannot be read or decoded.
    bool Load(uint32_t id);
    bool Load(const std::string& path);
    // The same from an image decoded already; empty for null.
    bool Load(std::unique_ptr<png_image> png);

    void Free();

    // Blends the part of the picture at (src_x, src_y) onto the rectangle
    // (x, y, w, h), with the picture's alpha and `alpha` on top (255:
    // opaque). The source is w x h, cut at the picture's right and bottom
    // edges; a destination larger than the source stretches it, as the
    // one-pixel middles of bands are drawn. An empty picture or a source
    // outside it draws nothing.
    void Draw(QPainter& dc, int x, int y, int w, int h, int src_x = 0, int src_y = 0, uint8_t alpha = 255) const;
};
