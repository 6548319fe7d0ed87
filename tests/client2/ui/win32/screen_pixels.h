#pragma once

// Test helper of the screenshot tests: whether the screen shows an image's
// opaque pixels where it was drawn. Without a compositor, a see-through
// pixel shows whatever lies below, so only the opaque ones are compared.

#include <QImage>
#include <QPoint>

#include <cstdlib>

inline bool shows_opaque_pixels(const QImage& screen, const QImage& image, QPoint at, int tolerance = 2)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb want = image.pixel(x, y);
            if (qAlpha(want) != 255)
                continue;
            QRgb got = screen.pixel(at.x() + x, at.y() + y);
            if (std::abs(qRed(got) - qRed(want)) > tolerance || std::abs(qGreen(got) - qGreen(want)) > tolerance ||
                std::abs(qBlue(got) - qBlue(want)) > tolerance)
                return false;
        }
    return true;
}
