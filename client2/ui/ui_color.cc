/*
 * Derives a muted text colour that stands to the window background as the gray text stands to the
 * button face. The colours go to hue, saturation and lightness, only the lightness is scaled, and
 * the result is packed back with red in the low byte.
 */
#include "client2/ui/ui_color.h"

#include <algorithm>

void rgb_to_hsl(uint32_t colorref, hsl_color& out)
{
    double r = (colorref & 0xFF) / 255.0;
    double g = (colorref >> 8 & 0xFF) / 255.0;
    double b = (colorref >> 16 & 0xFF) / 255.0;
    double max = std::max({r, g, b});
    double min = std::min({r, g, b});
    if (max == min) {
        out = {0, 0, max};
        return;
    }
    double d = max - min;
    out.l = (max + min) * 0.5;
    out.s = out.l < 0.5 ? d / (max + min) : d / (2.0 - max - min);
    double h;
    if (r == max)
        h = (g - b) / d;
    else if (g == max)
        h = (b - r) / d + 2.0;
    else
        h = (r - g) / d + 4.0;
    // Hues between magenta and red come out negative and wrap round, so that h stays within 0 to
    // 1.
    if (h < 0)
        h += 6.0;
    out.h = h / 6.0;
}

namespace {

double hue_component(double p, double q, double t)
{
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
    // The face's lightness is the divisor below.
    if (f.l == 0)
        return gray_text;
    double ratio = g.l / f.l;
    if (ratio > 1.0)
        return gray_text;
    // With window 0xFFFFFF, face 0xF0F0F0 and gray 0x6D6D6D the ratio is 109/240, so the lightness
    // becomes 0.454 and each byte 115, as component_byte() cuts the fraction off.
    g.l = w.l * ratio;
    rgb_color c;
    hsl_to_rgb(g, c);
    return component_byte(c.r) | component_byte(c.g) << 8 | component_byte(c.b) << 16;
}
