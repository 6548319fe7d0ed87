// The About box's banner (464, 640 x 64, opaque): the program's mark and its
// name in white on a vertical gradient of the program's blues. The dialog
// shows it from the left and fills any width beyond it, and any height below
// it, with the gradient's bottom colour, so the banner is wider than the box
// will ever be and has no detail on the right.

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include "art.h"

namespace art {

void draw_about(output& out)
{
    constexpr int w = 640, h = 64;
    QImage img = opaque(w, h);
    for (int y = 0; y < h; ++y) {
        const QColor c = vertical(skin::brand_dark, skin::brand, double(y) / (h - 1));
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, c);
    }
    QPainter p(&img);
    prepare(p);
    program_mark(p, QPointF(34, h / 2.0), 15, 4, Qt::white);

    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(28);
    f.setHintingPreference(QFont::PreferNoHinting);
    QPainterPath text;
    text.addText(QPointF(62, 42), f, QStringLiteral("Tarnell"));
    p.setPen(Qt::NoPen);
    p.setBrush(with_alpha(rgb(0x0C3656), 0.5));
    p.drawPath(text.translated(0, 1.5));
    p.setBrush(Qt::white);
    p.drawPath(text);
    p.end();
    out.add(464, img, false);
}

} // namespace art
