/*
 * Blends decoded PNGs over a solid colour to get pictures without transparency. The loaders by
 * resource id and by path differ only in where the image comes from; both go through to_bitmap or
 * to_image_list, which reject a missing or empty image and write the output only on success.
 * Palette colours are read at the call, so pictures made earlier do not follow a later palette
 * change.
 */
#include "client2/ui/win32/controls/gdi_png.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <memory>

#include "client2/ui/png/png_decode.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/png_resource.h"

namespace {

QImage blended(const png_image& img, const QColor& background)
{
    QImage out(int(img.width), int(img.height), QImage::Format_RGB32);
    // The fill must come first: a new QImage has uninitialised pixels, and the blend reads the
    // destination.
    out.fill(background);
    png_blend_to_dc(img, out, 0, 0, 0, int(img.width), int(img.height));
    return out;
}

bool to_bitmap(QImage& out, std::unique_ptr<png_image> img, int32_t background)
{
    if (!img || img->width == 0 || img->height == 0)
        return false;
    // gdi_window_color is -1, all bits set, which no 0x00BBGGRR word can equal.
    QColor bg = background == gdi_window_color ? QApplication::palette().color(QPalette::Active, QPalette::Base)
                                               : gdi_color(uint32_t(background));
    out = blended(*img, bg);
    return true;
}

bool to_image_list(gdi_image_list& list, int count, std::unique_ptr<png_image> img)
{
    // A width of at least count keeps w below from becoming 0.
    if (!img || count <= 0 || img->width < uint32_t(count) || img->height == 0)
        return false;
    const QPalette p = QApplication::palette();
    // The division drops a remainder: a strip 100 wide with 3 images gives 33 each, and the last
    // column goes unused.
    const int w = int(img->width) / count, h = int(img->height);
    gdi_image_list out;
    out.count = count;
    out.image_size = QSize(w, h);
    // This order puts the normal images at 0 to count - 1 and the selected ones after them, which
    // icon() relies on.
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Highlight}) {
        QImage strip = blended(*img, p.color(QPalette::Active, role));
        for (int i = 0; i < count; ++i)
            out.images.push_back(QPixmap::fromImage(strip.copy(i * w, 0, w, h)));
    }
    list = std::move(out);
    return true;
}

} // namespace

void png_blend_to_dc(const png_image& img, QImage& dc, int x, int y, int src_x, int w, int h)
{
    // The rows are written as QRgb words below, so other depths are turned away.
    if (dc.depth() != 32 || h <= 0 || w <= 0 || int64_t(src_x) >= int64_t(img.width))
        return;
    const int first = std::max(src_x, 0);
    const int columns = std::min<int64_t>(w, int64_t(img.width) - first);
    const int rows = std::min<int64_t>(h, img.height);
    for (int r = 0; r < rows; ++r) {
        int ty = y + r;
        if (ty < 0 || ty >= dc.height())
            continue;
        const uint8_t* s = img.pixels(uint32_t(r)) + size_t(first) * img.channels;
        auto* line = reinterpret_cast<QRgb*>(dc.scanLine(ty));
        for (int c = 0; c < columns; ++c, s += img.channels) {
            // With x = 10 and src_x = -2, first is 0 and column 0 lands at 12; with src_x = 3
            // column 3 lands at 10.
            int tx = x + first - src_x + c;
            if (tx < 0 || tx >= dc.width())
                continue;
            const uint32_t a = img.channels == 4 ? s[3] : 255;
            const QRgb d = line[tx];
            // The division truncates: source 200 at a = 128 over 100 gives 38300 / 255 = 150. The
            // weights add up to 255, so no result exceeds a byte.
            const uint32_t red = (s[0] * a + uint32_t(qRed(d)) * (255 - a)) / 255;
            const uint32_t green = (s[1] * a + uint32_t(qGreen(d)) * (255 - a)) / 255;
            const uint32_t blue = (s[2] * a + uint32_t(qBlue(d)) * (255 - a)) / 255;
            line[tx] = (d & 0xFF000000u) | red << 16 | green << 8 | blue;
        }
    }
}

bool gdi_png_to_bitmap(QImage& out, uint32_t id, int32_t background)
{
    return to_bitmap(out, load_png_resource(id), background);
}

bool gdi_png_to_bitmap(QImage& out, const std::string& path, int32_t background)
{
    return to_bitmap(out, png_decode_file(path), background);
}

QIcon gdi_image_list::icon(int i) const
{
    QIcon icon;
    // An empty list, or one without exactly two looks for each image, gives a null icon.
    if (i < 0 || i >= count || images.size() != size_t(count) * 2)
        return icon;
    icon.addPixmap(images[size_t(i)], QIcon::Normal);
    icon.addPixmap(images[size_t(count + i)], QIcon::Selected);
    return icon;
}

bool gdi_png_to_image_list(gdi_image_list& list, int count, uint32_t id)
{
    return to_image_list(list, count, load_png_resource(id));
}

bool gdi_png_to_image_list(gdi_image_list& list, int count, const std::string& path)
{
    return to_image_list(list, count, png_decode_file(path));
}
