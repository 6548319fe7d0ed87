#pragma once

// The program's own images: PNGs drawn at build time and compiled in as Qt
// resources, ":/images/<id>.png" for a picture and ":/images/<id>-<size>.png"
// for each size of an icon. GUI thread only.

#include <QIcon>

#include <cstdint>
#include <memory>

struct png_image;

// Pixel sizes of every icon set, so that a tray host that draws at 22 or 24
// pixels gets a sharp picture.
inline constexpr int icon_sizes[] = {16, 22, 24, 32, 48};

// The image with this id decoded by png_decode; null when the program has no
// such image or it is empty (nothing is decoded then), or when it does not
// decode.
std::unique_ptr<png_image> load_png_resource(uint32_t id);

// The icon with this id, one picture for each size of its set; a null icon
// when the program has none.
QIcon load_icon_resource(uint32_t id);
