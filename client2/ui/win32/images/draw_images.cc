// Draws the user interface's own images at build time, so the repository
// holds their recipe rather than binary files. Run as
//   ui_draw_images <output folder>
// and writes one PNG per image, named by its resource id.
//
// The splash window is a pill: a left cap with the program's mark, a middle
// band that is stretched under the text, and a right cap. The three pieces
// share one vertical gradient and one outline, so any band width joins
// without a seam.

#include <QColor>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int height = 42;
constexpr double radius = 5.0;

QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

const QColor fill_top(0xFB, 0xFD, 0xFE);
const QColor fill_bottom(0xDA, 0xE7, 0xEF);
const QColor outline(0x5E, 0x8C, 0xAA);
const QColor mark(0x00, 0x66, 0x99);

QColor fill_at(int y) { return mix(fill_top, fill_bottom, double(y) / (height - 1)); }

// Signed distance from a pixel centre to a rounded rectangle of the given
// horizontal extent and the full height: negative inside.
double rounded_distance(double px, double py, double left, double right)
{
    double cx = (left + right) / 2, cy = height / 2.0;
    double hw = (right - left) / 2, hh = height / 2.0;
    double ax = std::fabs(px - cx) - (hw - radius);
    double ay = std::fabs(py - cy) - (hh - radius);
    double outside = std::hypot(std::max(ax, 0.0), std::max(ay, 0.0));
    double inside = std::min(std::max(ax, ay), 0.0);
    return outside + inside - radius;
}

// One pixel of the pill whose rounded ends are at `left` and `right`: the
// outline within a pixel of the edge, the gradient inside, alpha from the
// coverage of the edge.
QColor pill_pixel(int x, int y, double left, double right)
{
    double d = rounded_distance(x + 0.5, y + 0.5, left, right);
    QColor c = d > -1.0 ? outline : fill_at(y);
    c.setAlphaF(float(std::clamp(0.5 - d, 0.0, 1.0)));
    return c;
}

// The program's mark: a ring round a dot, with a soft edge.
void draw_mark(QImage& img, double cx, double cy)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            double ring = std::clamp(1.0 - std::fabs(r - 8.0) + 0.75, 0.0, 1.0);
            double dot = std::clamp(3.5 - r, 0.0, 1.0);
            double a = std::max(ring, dot);
            if (a <= 0)
                continue;
            QColor base = img.pixelColor(x, y);
            QColor c = mix(base, mark, a);
            c.setAlpha(base.alpha());
            img.setPixelColor(x, y, c);
        }
}

bool save(const QImage& img, const QString& folder, int id)
{
    QString path = folder + "/" + QString::number(id) + ".png";
    if (!img.save(path, "PNG")) {
        fprintf(stderr, "ui_draw_images: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: ui_draw_images <output folder>\n");
        return 2;
    }
    QString folder = QString::fromLocal8Bit(argv[1]);

    // 594: left cap, 34 x 42, with alpha. The pill's right end lies far away.
    QImage left(34, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < left.width(); ++x)
            left.setPixelColor(x, y, pill_pixel(x, y, 0, 1000));
    draw_mark(left, 19, height / 2.0);

    // 595: middle band, 1 x 42, opaque.
    QImage band(1, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        band.setPixelColor(0, y, y == 0 || y == height - 1 ? outline : fill_at(y));

    // 596: right cap, 5 x 42, with alpha.
    QImage right(5, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < right.width(); ++x)
            right.setPixelColor(x, y, pill_pixel(x, y, -1000, 5));

    return save(left, folder, 594) && save(band, folder, 595) && save(right, folder, 596) ? 0 : 1;
}
