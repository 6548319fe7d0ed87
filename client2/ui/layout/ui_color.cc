/*
 * Converts colours between COLORREF and HSL and derives text colours by changing the lightness
 * alone. One derivation scales it by a ratio, the other searches for the least change that reaches
 * a wanted contrast. Results go back to bytes in two ways: the muted colour truncates, the
 * readable one rounds.
 */
#include "client2/ui/layout/ui_color.h"

#include <algorithm>
#include <cmath>

void rgb_to_hsl(uint32_t colorref, hsl_color& out)
{
    double r = (colorref & 0xFF) / 255.0;
    double g = (colorref >> 8 & 0xFF) / 255.0;
    double b = (colorref >> 16 & 0xFF) / 255.0;
    double max = std::max({r, g, b});
    double min = std::min({r, g, b});
    // A grey has no hue, and returning here avoids dividing by a zero difference below.
    if (max == min) {
        out = {0, 0, max};
        return;
    }
    double d = max - min;
    out.l = (max + min) * 0.5;
    out.s = out.l < 0.5 ? d / (max + min) : d / (2.0 - max - min);
    double h;
    // The hue is counted in sixths of the circle. Magenta has red as its maximum and gives (0 - 1)
    // / 1 = -1, which wraps to 5 and ends as 5/6.
    if (r == max)
        h = (g - b) / d;
    else if (g == max)
        h = (b - r) / d + 2.0;
    else
        h = (r - g) / d + 4.0;
    if (h < 0)
        h += 6.0;
    out.h = h / 6.0;
}

namespace {

double hue_component(double p, double q, double t)
{
    // Callers shift the hue by a third either way, so it may lie just outside [0, 1].
    if (t < 0)
        t += 1.0;
    else if (t > 1)
        t -= 1.0;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 1.0 / 2)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * 6 * (2.0 / 3 - t);
    return p;
}

// Truncates: 0.5 becomes 127, where colorref_of gives 128.
uint32_t component_byte(double c) { return static_cast<uint32_t>(static_cast<int64_t>(c * 255.0)) & 0xFF; }

} // namespace

void hsl_to_rgb(const hsl_color& in, rgb_color& out)
{
    if (in.s == 0) {
        out = {in.l, in.l, in.l};
        return;
    }
    double q = in.l < 0.5 ? in.l * in.s + in.l : in.l + in.s - in.l * in.s;
    double p = 2 * in.l - q;
    out.r = hue_component(p, q, in.h + 1.0 / 3);
    out.g = hue_component(p, q, in.h);
    out.b = hue_component(p, q, in.h - 1.0 / 3);
}

uint32_t muted_text_color_of(uint32_t window, uint32_t button_face, uint32_t gray_text)
{
    hsl_color w, f, g;
    rgb_to_hsl(window, w);
    rgb_to_hsl(button_face, f);
    rgb_to_hsl(gray_text, g);
    // Guards the division below.
    if (f.l == 0)
        return gray_text;
    double ratio = g.l / f.l;
    if (ratio > 1.0)
        return gray_text;
    g.l = w.l * ratio;
    rgb_color c;
    hsl_to_rgb(g, c);
    return component_byte(c.r) | component_byte(c.g) << 8 | component_byte(c.b) << 16;
}

namespace {

// Relative luminance of a COLORREF: its sRGB components made linear and
// weighted as the eye weighs them.
double luminance(uint32_t colorref)
{
    auto linear = [](uint32_t byte) {
        double c = byte / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colorref & 0xFF) + 0.7152 * linear(colorref >> 8 & 0xFF) +
           0.0722 * linear(colorref >> 16 & 0xFF);
}

uint32_t colorref_of(const hsl_color& hsl)
{
    rgb_color c;
    hsl_to_rgb(hsl, c);
    auto byte = [](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v * 255.0), 0L, 255L)); };
    return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16;
}

} // namespace

double color_contrast_ratio(uint32_t a, uint32_t b)
{
    double la = luminance(a), lb = luminance(b);
    // The 0.05 keeps the divisor above zero for black; black on white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

uint32_t readable_text_color(uint32_t text, uint32_t background, double min_ratio)
{
    if (color_contrast_ratio(text, background) >= min_ratio)
        return text;
    hsl_color hsl;
    rgb_to_hsl(text, hsl);
    // Away from the background, toward whichever of black and white stands
    // out more from it; the lightness just far enough, found by halving.
    const bool darker = color_contrast_ratio(0x000000, background) >= color_contrast_ratio(0xFFFFFF, background);
    double near = hsl.l, far = darker ? 0.0 : 1.0;
    hsl.l = far;
    if (color_contrast_ratio(colorref_of(hsl), background) < min_ratio)
        return colorref_of(hsl);
    // Throughout, far meets the ratio and near is the side that fell short. After 24 halvings the
    // gap is far smaller than one byte step.
    for (int i = 0; i < 24; ++i) {
        hsl.l = (near + far) / 2;
        if (color_contrast_ratio(colorref_of(hsl), background) >= min_ratio)
            far = hsl.l;
        else
            near = hsl.l;
    }
    // The last midpoint tried may have failed, so the result is taken from far.
    hsl.l = far;
    return colorref_of(hsl);
}
