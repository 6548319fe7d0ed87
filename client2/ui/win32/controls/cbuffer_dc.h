#pragma once

// An off-screen picture of one rectangle of a window, drawn in the window's
// own coordinates and kept between paints: a control that keeps its last
// picture (a button's back buffer, a render cache) draws into it and copies
// it to the screen in one step. Qt's backing store already buffers every
// paint, so only such kept pictures need one. GUI thread only.

#include <QImage>
#include <QRect>

class QPainter;

class CBufferDC final {
public:
    CBufferDC() = default;
    // Create, then a copy of the rectangle of `source` (a picture in the same
    // coordinates), so that drawing starts from what is shown.
    CBufferDC(const QRect& rect, const QImage* source);

    // Drops a previous picture and makes one of the rectangle's size,
    // transparent; false when it cannot be made.
    bool Create(const QRect& rect);
    void Free();

    // Opens `p` on the picture with the origin moved, so that the caller
    // draws in the coordinates of the rectangle's owner.
    bool Begin(QPainter& p);
    // Copies the picture onto `target` over the rectangle, replacing what
    // was there.
    void BitBlt(QPainter& target) const;

    const QRect& rect() const { return rect_; }
    QImage& image() { return image_; }
    const QImage& image() const { return image_; }
    bool empty() const { return image_.isNull(); }

private:
    QRect rect_;
    QImage image_;
};
