#pragma once

// Colour arithmetic of the windows: the HSL form of a colour and the muted
// text colour that the windows derive from the system colours. Colours are
// COLORREF words, 0x00BBGGRR (red in the low byte), as the settings and the
// mark-up's colour tags store them. Plain functions, safe on any thread.

#include <cstdint>

// Hue, saturation and lightness, each in [0, 1].
struct hsl_color {
    double h = 0;
    double s = 0;
    double l = 0;
};

// Red, green and blue, each in [0, 1].
struct rgb_color {
    double r = 0;
    double g = 0;
    double b = 0;
};

constexpr uint32_t make_colorref(uint8_t r, uint8_t g, uint8_t b)
{
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

void rgb_to_hsl(uint32_t colorref, hsl_color& out);
void hsl_to_rgb(const hsl_color& in, rgb_color& out);

// Grey text that stands to the window background as the system's grey text
// stands to the button face: the grey text's hue and saturation with the
// lightness window x (grey text / button face). The grey text unchanged when
// the button face is black or the grey text is lighter than the face.
uint32_t muted_text_color_of(uint32_t window, uint32_t button_face, uint32_t gray_text);

// How far two colours stand apart for reading, from their relative
// luminance as the accessibility guidelines compute it: 1 for the same
// lightness up to 21 for black on white. Text that is to be read needs 4.5.
double color_contrast_ratio(uint32_t a, uint32_t b);

// `text` as it can be read on `background`: unchanged when it stands out by
// `min_ratio` already; otherwise its hue and saturation with the lightness
// moved away from the background just far enough (black or white when even
// they fall short). A muted or greyed text so keeps its shade as far as it
// can.
uint32_t readable_text_color(uint32_t text, uint32_t background, double min_ratio);
