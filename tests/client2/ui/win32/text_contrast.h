#pragma once

// The contrast of a text as a window drew it: the picture's most common
// colour is its background, and the pixel that stands out most from that
// background is the text's own colour (the middle of a stroke, where the
// smoothing leaves the pen's colour). As the accessibility guidelines
// compute it; text to be read needs 4.5.

#include <QColor>
#include <QHash>
#include <QImage>

#include "client2/ui/layout/ui_color.h"
#include "client2/ui/win32/controls/gdi.h"

inline double drawn_text_contrast(const QImage& picture, QColor* text_colour = nullptr)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y) | 0xFF000000u];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    double best = 1;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        const double r = color_contrast_ratio(gdi_colorref(QColor(it.key())), gdi_colorref(QColor(background)));
        if (r > best) {
            best = r;
            if (text_colour)
                *text_colour = QColor(it.key());
        }
    }
    return best;
}
