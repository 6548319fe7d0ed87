#pragma once

// Test helper: a decoded PNG image (as png_decode gives it: straight RGBA
// rows, each after its filter byte) of a picture that a test painted.

#include <QImage>

#include <cstring>
#include <memory>

#include "client2/ui/png/png_decode.h"

inline std::unique_ptr<png_image> png_of_image(const QImage& picture)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    auto img = std::make_unique<png_image>();
    img->width = uint32_t(rgba.width());
    img->height = uint32_t(rgba.height());
    img->channels = 4;
    img->rows = std::make_unique<uint8_t[]>(img->rows_size());
    for (uint32_t y = 0; y < img->height; ++y) {
        uint8_t* row = img->rows.get() + y * img->row_bytes();
        row[0] = 0;
        memcpy(row + 1, rgba.constScanLine(int(y)), size_t(img->width) * 4);
    }
    return img;
}
