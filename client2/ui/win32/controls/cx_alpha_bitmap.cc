/*
 * Holds a picture converted once to premultiplied ARGB, and blends parts of it through a QPainter.
 * The Load overloads for an id and a path both end in the one that takes a decoded image. Draw
 * relies on the size stored there.
 */
#include "client2/ui/win32/controls/cx_alpha_bitmap.h"

#include <QPainter>

#include <algorithm>

#include "client2/ui/png/png_decode.h"
#include "client2/ui/win32/controls/png_resource.h"

bool CxAlphaBitmap::Load(uint32_t id) { return Load(load_png_resource(id)); }

bool CxAlphaBitmap::Load(const std::string& path) { return Load(png_decode_file(path)); }

bool CxAlphaBitmap::Load(std::unique_ptr<png_image> png)
{
    // Emptied first, so each failing return below leaves no trace of the previous picture.
    Free();
    if (!png || png->width == 0 || png->height == 0)
        return false;
    QImage img(int(png->width), int(png->height), QImage::Format_ARGB32_Premultiplied);
    if (img.isNull())
        return false;
    // Integer premultiplication, truncating: the colours a blend computes
    // from these pixels are the same on every machine.
    for (uint32_t y = 0; y < png->height; ++y) {
        const uint8_t* s = png->pixels(y);
        auto* d = reinterpret_cast<QRgb*>(img.scanLine(int(y)));
        for (uint32_t x = 0; x < png->width; ++x, s += png->channels) {
            uint32_t a = png->channels == 4 ? s[3] : 255;
            // Channels are scaled by alpha and rounded down: a value of 100 at alpha 128 becomes
            // 12800 / 255 = 50. Pixels without a fourth channel count as opaque.
            d[x] = a << 24 | (s[0] * a / 255) << 16 | (s[1] * a / 255) << 8 | (s[2] * a / 255);
        }
    }
    image = img;
    width = img.width();
    height = img.height();
    return true;
}

void CxAlphaBitmap::Free()
{
    image = QImage();
    width = 0;
    height = 0;
}

void CxAlphaBitmap::Draw(QPainter& dc, int x, int y, int w, int h, int src_x, int src_y, uint8_t alpha) const
{
    if (image.isNull() || w <= 0 || h <= 0 || src_x < 0 || src_y < 0 || src_x >= width || src_y >= height)
        return;
    // Only the source is cut, so a clipped part is stretched over the full destination: w = 5 at
    // src_x = 8 in a picture 10 wide spreads 2 columns over 5.
    QRect source(src_x, src_y, std::min(w, width - src_x), std::min(h, height - src_y));
    qreal opacity = dc.opacity();
    QPainter::CompositionMode mode = dc.compositionMode();
    dc.setOpacity(opacity * alpha / 255.0);
    dc.setCompositionMode(QPainter::CompositionMode_SourceOver);
    dc.drawImage(QRect(x, y, w, h), image, source);
    dc.setOpacity(opacity);
    dc.setCompositionMode(mode);
}
