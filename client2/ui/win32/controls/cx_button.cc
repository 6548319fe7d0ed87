/*
 * Paints a button from a strip of image cells and fades between them. Events only record the hover
 * state or ask for an update; paintEvent derives the wanted cell, notices a change and starts the
 * timer. Each tick advances step_ and requests another paint, which blends the previous_ and
 * current_ cells into back_. Once the fade is over, paints just copy back_ until changed() or a
 * resize invalidates it.
 */
#include "client2/ui/win32/controls/cx_button.h"

#include <QPainter>
#include <QRegion>

#include "client2/ui/win32/controls/gdi.h"

namespace {

// In a strip 600 wide with cells of 100, index 6 starts at x = 600, outside the picture, so
// CxAlphaBitmap::Draw returns without drawing.
constexpr int disabled_cell = 6; // beyond the six: nothing but the background
constexpr int fade_interval_ms = 5;
constexpr int fade_steps = 12;
constexpr int fade_steps_pressed = 7;

} // namespace

CxButton::CxButton(QWidget* parent) : QAbstractButton(parent)
{
    timer_.setInterval(fade_interval_ms);
    connect(&timer_, &QTimer::timeout, this, &CxButton::step_animation);
}

bool CxButton::SetImage(uint32_t id)
{
    const bool loaded = image_.Load(id);
    cell_width_ = image_.width / 6;
    cell_height_ = image_.height;
    SetActiveRect(QRect());
    resize(cell_width_, cell_height_);
    // A new image of the same size causes no resize event, so the buffer is made here as well.
    back_.Create(rect());
    changed();
    repaint();
    return loaded;
}

void CxButton::SetTransparent(bool on)
{
    transparent_ = on;
    changed();
}

void CxButton::SetBkColor(uint32_t colorref)
{
    background_ = colorref;
    changed();
}

void CxButton::SetAlternate(bool on)
{
    alternate_ = on;
    update();
}

void CxButton::SetActiveRect(const QRect& rect)
{
    active_ = rect;
    if (rect.isEmpty())
        clearMask();
    else
        setMask(QRegion(rect));
}

void CxButton::changed()
{
    back_valid_ = false;
    update();
}

void CxButton::step_animation()
{
    ++step_;
    if (step_ >= length_)
        timer_.stop();
    update();
}

void CxButton::redraw(uint8_t alpha)
{
    QPainter p;
    if (!back_.Begin(p))
        return;
    // Source mode overwrites the old pixels. Blending a transparent colour over them would leave
    // the last picture in place.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(back_.rect(), transparent_ ? QColor(Qt::transparent) : gdi_color(background_));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // A cell outside the image (the disabled one, none before the first)
    // draws nothing.
    auto cell = [&](int index, uint8_t a) {
        if (index >= 0)
            image_.Draw(p, 0, 0, cell_width_, cell_height_, index * cell_width_, 0, a);
    };
    if (alpha > 0 && alpha < 255) {
        cell(previous_, 255);
        cell(current_, alpha);
    } else {
        cell(current_, 255);
    }
    back_valid_ = true;
}

void CxButton::paintEvent(QPaintEvent*)
{
    if (image_.image.isNull())
        return;
    // Disabled outranks pressed, and pressed outranks hover. The alternate look adds 3, so a
    // hovered alternate button shows cell 4.
    int state = !isEnabled() ? disabled_cell : isDown() ? 2 : hover_ ? 1 : 0;
    if (alternate_ && state != disabled_cell)
        state += 3;
    // On the first paint current_ is -1, so the button fades in from its bare background.
    if (state != current_) {
        previous_ = current_;
        current_ = state;
        step_ = 1;
        length_ = isDown() ? fade_steps_pressed : fade_steps;
        timer_.start();
    }
    if (step_ < length_) {
        // In a 12-step fade alpha goes from 255 / 12 = 21 at step 1 to 2805 / 12 = 233 at step 11,
        // so it stays strictly between the limits that redraw treats as a plain draw.
        redraw(uint8_t(step_ * 255 / length_));
    } else if (previous_ != current_ || !back_valid_) {
        // Making both cells equal marks the fade as finished; this last opaque draw then happens
        // once and later paints skip it.
        previous_ = current_;
        redraw(255);
    }
    QPainter p(this);
    p.drawImage(back_.rect().topLeft(), back_.image());
}

void CxButton::resizeEvent(QResizeEvent* e)
{
    back_.Create(rect());
    back_valid_ = false;
    QAbstractButton::resizeEvent(e);
}

void CxButton::enterEvent(QEnterEvent* e)
{
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void CxButton::leaveEvent(QEvent* e)
{
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}
