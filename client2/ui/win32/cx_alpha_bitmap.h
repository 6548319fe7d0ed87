#pragma once

// An image of the program's own resources with its alpha channel, loaded by
// resource id (the PNGs drawn at build time, ":/images/<id>.png"). GUI
// thread only.

#include <QImage>

#include <cstdint>

struct CxAlphaBitmap {
    QImage image; // premultiplied ARGB, ready to draw
    int width = 0;
    int height = 0;

    // False, and the holder empty, when the program has no such image.
    bool LoadFromResource(uint32_t id);
};
