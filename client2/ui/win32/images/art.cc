/*
 * Provides the colour arithmetic, canvases and file output that the image drawings share. Drawings
 * hand finished images to output, which encodes each as PNG and writes it into its folder; a
 * failure is remembered in ok_ while later images are still written.
 */
#include "art.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client2/ui/png/png_write.h"

namespace art {

// Blends all four channels linearly; t is not clamped here, so callers keep it within 0 to 1.
QColor mix(const QColor& a, const QColor& b, double t)
{
    auto f = [t](double x, double y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(f(a.redF(), b.redF()), f(a.greenF(), b.greenF()), f(a.blueF(), b.blueF()),
                            f(a.alphaF(), b.alphaF()));
}

QColor with_alpha(QColor c, double alpha)
{
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QImage opaque(int w, int h, const QColor& fill)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

void prepare(QPainter& p) { p.setRenderHint(QPainter::Antialiasing, true); }

// For a 20 by 10 box at the origin with radius 2, the point (21, 5) gives ax 3 and ay -3, so 3 + 0
// - 2 = 1, one pixel outside; the centre gives 0 - 3 - 2 = -5.
double rounded_distance(double px, double py, const QRectF& r, double radius)
{
    double cx = r.center().x(), cy = r.center().y();
    double ax = std::fabs(px - cx) - (r.width() / 2 - radius);
    double ay = std::fabs(py - cy) - (r.height() / 2 - radius);
    double outside = std::hypot(std::max(ax, 0.0), std::max(ay, 0.0));
    double inside = std::min(std::max(ax, ay), 0.0);
    return outside + inside - radius;
}

QColor vertical(const QColor& top, const QColor& bottom, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // Mixes 35% smoothstep with 65% linear: t = 0.25 becomes about 0.217, while 0 and 1 stay put.
    return mix(top, bottom, t * t * (3 - 2 * t) * 0.35 + t * 0.65);
}

void output::add(int id, const QImage& img, bool alpha) { write(QString::number(id) + ".png", img, alpha); }

void output::add_icon(int id, const QImage& img)
{
    write(QString::number(id) + "-" + QString::number(img.width()) + ".png", img, true);
}

void output::write(const QString& name, const QImage& img, bool alpha)
{
    // The writer takes straight samples in R, G, B (, A) order.
    QImage samples = img.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // The row stride is passed along because QImage pads rows to four bytes: five RGB pixels take
    // 15 bytes in a row of 16.
    std::vector<uint8_t> png = png_encode(uint32_t(samples.width()), uint32_t(samples.height()), alpha ? 4 : 3,
                                          samples.constBits(), size_t(samples.bytesPerLine()));
    QFile f(folder_ + "/" + name);
    // The empty check comes first, so a failed encoding does not truncate an existing file.
    if (png.empty() || !f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char*>(png.data()), qint64(png.size())) != qint64(png.size())) {
        fprintf(stderr, "ui_draw_images: cannot write %s\n", qPrintable(name));
        ok_ = false;
    }
}

} // namespace art
