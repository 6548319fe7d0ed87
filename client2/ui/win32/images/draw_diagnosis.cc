// The result icons of the self-diagnosis' list, 16 x 16 with alpha: a
// coloured disc with a white sign, green with a check mark for a test that
// passed (654), amber with an exclamation mark for a warning (656), red
// with a cross for a failure (661) and the program's blue with three dots
// for the test that is running (658). Colour and sign both tell the result,
// so the icons read without colour too.

#include <QPainter>

#include "art.h"

namespace art {

namespace {

enum class sign { check, exclamation, cross, dots };

QImage result_icon(const QColor& colour, sign s)
{
    QImage img = canvas(16, 16);
    QPainter p(&img);
    prepare(p);
    const QPointF c(8, 8);
    glossy_dot(p, c, 7.5, colour);
    const QColor white = Qt::white;
    p.setPen(QPen(white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(white);
    switch (s) {
    case sign::check:
        check_mark(p, QRectF(3.5, 4, 9, 8), white, 2);
        break;
    case sign::exclamation:
        p.drawLine(QPointF(8, 4), QPointF(8, 8.5));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(8, 11.5), 1.2, 1.2);
        break;
    case sign::cross:
        p.drawLine(QPointF(5.2, 5.2), QPointF(10.8, 10.8));
        p.drawLine(QPointF(10.8, 5.2), QPointF(5.2, 10.8));
        break;
    case sign::dots:
        p.setPen(Qt::NoPen);
        for (double x : {4.5, 8.0, 11.5})
            p.drawEllipse(QPointF(x, 8), 1.3, 1.3);
        break;
    }
    return img;
}

} // namespace

void draw_diagnosis(output& out)
{
    out.add(654, result_icon(skin::green, sign::check), true);
    out.add(656, result_icon(rgb(0xF0A81C), sign::exclamation), true);
    out.add(661, result_icon(skin::red, sign::cross), true);
    out.add(658, result_icon(skin::brand, sign::dots), true);
}

} // namespace art
