#pragma once

// Reading the main window's tree rows as pixels: how many pixels of a row
// (or of a part of it) have exactly one colour. Header only.

#include "client2/ui/win32/controls/cx_tree_ctrl.h"

#include <QImage>
#include <QRect>

#include <cstdint>

// Pixels of `rgb` (0xRRGGBB) in the rectangle of the image.
inline int count_colour(const QImage& img, const QRect& r, uint32_t rgb)
{
    int n = 0;
    const QRect c = r.intersected(img.rect());
    for (int y = c.top(); y <= c.bottom(); ++y)
        for (int x = c.left(); x <= c.right(); ++x)
            n += (img.pixel(x, y) & 0xFFFFFF) == rgb ? 1 : 0;
    return n;
}

// The tree's viewport as painted now.
inline QImage tree_picture(CxTreeCtrl& tree) { return tree.viewport()->grab().toImage(); }

// The item's row in the picture; empty when the item is not shown.
inline QRect tree_row(CxTreeCtrl& tree, tree_item item)
{
    QRect r;
    return tree.GetItemRect(item, r) ? r : QRect();
}
