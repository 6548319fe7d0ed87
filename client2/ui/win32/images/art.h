#pragma once

// What the image generator's drawings share: the skin's colours, the
// canvas and pixel helpers, the list of images written, and the drawing of
// each family of images (one file each). Build-time code only.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

class QPainter;

namespace art {

// 0xRRGGBB, as artists write colours (the skin records use COLORREFs).
inline QColor rgb(uint32_t hex) { return QColor(int(hex >> 16 & 0xFF), int(hex >> 8 & 0xFF), int(hex & 0xFF)); }
QColor mix(const QColor& a, const QColor& b, double t);
QColor with_alpha(QColor c, double alpha);

// The skin's colours that more than one family uses.
namespace skin {
inline const QColor gradient_top = rgb(0xA5CBDE);    // the main window's background gradient
inline const QColor gradient_bottom = rgb(0x1075A5);
inline const QColor popup = rgb(0x4A4A4A);           // popup menus
inline const QColor popup_selected = rgb(0x333333);
inline const QColor brand = rgb(0x2A7FBF);           // the program's blue
inline const QColor brand_dark = rgb(0x17578A);
inline const QColor green = rgb(0x3DB54A);
inline const QColor red = rgb(0xDE4339);
inline const QColor grey = rgb(0x9AA3AB);
} // namespace skin

// A transparent canvas (premultiplied ARGB) and an opaque one.
QImage canvas(int w, int h);
QImage opaque(int w, int h, const QColor& fill = Qt::white);
// A painter with antialiasing on.
void prepare(QPainter& p);

// Fraction of a pixel centred at (px, py) covered by a rounded rectangle,
// from its signed distance (negative inside).
double rounded_distance(double px, double py, const QRectF& r, double radius);
inline double coverage(double distance) { return distance <= -0.5 ? 1 : distance >= 0.5 ? 0 : 0.5 - distance; }

// Colour along a vertical gradient with an ease, t in [0, 1].
QColor vertical(const QColor& top, const QColor& bottom, double t);

// Shapes that several families draw, each into the box given.
void glossy_dot(QPainter& p, QPointF centre, double radius, const QColor& colour);
void warning_sign(QPainter& p, const QRectF& box);
void speech_bubble(QPainter& p, const QRectF& box, const QColor& fill, const QColor& dots);
void check_mark(QPainter& p, const QRectF& box, const QColor& colour, double width);
// The program's mark: a ring round a dot; `sweep` below 360 leaves the ring
// open (the connecting states).
void program_mark(QPainter& p, QPointF centre, double radius, double width, const QColor& colour, double sweep = 360);

// The images written so far, by file name.
class output {
public:
    explicit output(QString folder) : folder_(std::move(folder)) {}
    // One picture; `alpha` keeps its alpha channel, otherwise it is written
    // as RGB. Named "<id>.png".
    void add(int id, const QImage& img, bool alpha);
    // One size of an icon set, "<id>-<size>.png".
    void add_icon(int id, const QImage& img);
    bool ok() const { return ok_; }

private:
    void write(const QString& name, const QImage& img, bool alpha);
    QString folder_;
    bool ok_ = true;
};

// The families; each adds its images.
void draw_splash(output& out);
void draw_icons(output& out);
void draw_caption(output& out);
void draw_menus(output& out);
void draw_main_panel(output& out);
void draw_buttons(output& out);
void draw_tree(output& out);
void draw_diagnosis(output& out);
void draw_about(output& out);
void draw_pages(output& out);

} // namespace art
