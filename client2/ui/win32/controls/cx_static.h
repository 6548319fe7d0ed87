#pragma once

// CxStatic: a static text in its own font and colours, drawn either as a
// plain static (its background colour, or the dialog's face, behind the
// text) or transparently over whatever its parent paints, with an optional
// shadow one pixel right and down. Its window style word keeps the static
// styles of the dialog templates: the type and alignment, the ellipsis
// bits, SS_NOPREFIX and SS_NOTIFY. With SS_NOTIFY a click reaches the owner
// as command(id, STN_CLICKED) and a right click as command(id,
// STN_CX_RCLICK); without it clicks pass to the parent, as on a plain
// static. The look is applied as a whole by gdi_apply_static_look
// (gdi_look.h). GUI thread only.

#include <QFont>
#include <QLabel>

#include <cstdint>
#include <optional>

class QPainter;

// Static styles, as the dialog templates write them.
enum : uint32_t {
    SS_LEFT = 0x0,
    SS_CENTER = 0x1,
    SS_RIGHT = 0x2,
    SS_SIMPLE = 0xB,
    SS_LEFTNOWORDWRAP = 0xC,
    SS_OWNERDRAW = 0xD,
    SS_TYPEMASK = 0x1F,
    SS_NOPREFIX = 0x80,
    SS_NOTIFY = 0x100,
    SS_CENTERIMAGE = 0x200,
    SS_ENDELLIPSIS = 0x4000,
    SS_PATHELLIPSIS = 0x8000,
    SS_WORDELLIPSIS = 0xC000,
};

// Notification codes of the statics' command signal.
enum : uint32_t {
    STN_CLICKED = 0,
    STN_CX_RCLICK = 373,
};

// "No shadow", as the shadow colour.
constexpr uint32_t no_shadow = 0xFFFFFFFF;

// How a static lays out its text: Qt's alignment and text flags, and
// whether too long lines end in an ellipsis.
struct static_text_format {
    int flags = 0;
    bool elide = false;
};

// The transparent drawing's format, from the style saved before the control
// became owner-drawn: no prefix; right, centred or left by SS_RIGHT, then
// SS_CENTER; one line when any of the bits 0x0B is set (a left-aligned
// SS_LEFT text is several lines, broken only at its line breaks); an
// ellipsis with any of the bits 0xC000.
static_text_format static_draw_format(uint32_t saved_style);

// The plain static's own format for its current style: left, centred or
// right word-wrapped text, one line for SS_SIMPLE, unwrapped lines for
// SS_LEFTNOWORDWRAP, vertically centred single line with SS_CENTERIMAGE,
// '&' marking a mnemonic unless SS_NOPREFIX. Other types (frames, images,
// owner-drawn) show no text: `flags` is -1.
static_text_format static_default_format(uint32_t style);

// Draws the text in the rectangle by the format, with the painter's font
// and pen.
void static_draw_text(QPainter& p, const QRect& rect, const QString& text, const static_text_format& format);

class CxStatic : public QLabel {
    Q_OBJECT
public:
    explicit CxStatic(QWidget* parent = nullptr, uint32_t style = SS_LEFT);

    uint32_t window_style() const { return style_; }
    void set_window_style(uint32_t style);

    // Transparent on: the style is saved (when the control was not
    // transparent already: applying a look twice keeps the template's
    // style) and made owner-drawn. Off: the saved type bits come back.
    void SetTransparent(bool on);
    bool transparent() const { return transparent_; }
    uint32_t saved_style() const { return saved_style_; }

    // Colours are COLORREF words; the shadow is no_shadow for none.
    void SetTextColor(uint32_t colorref);
    void SetShadowColor(uint32_t colorref);
    void SetBkColor(uint32_t colorref);
    uint32_t text_color() const { return text_color_; }
    uint32_t shadow_color() const { return shadow_color_; }
    std::optional<uint32_t> background_color() const { return background_; }

    // The control's own font; without one the dialog's font is used.
    void SetOwnFont(const QFont& font);
    const std::optional<QFont>& own_font() const { return own_font_; }

    // Makes the font bold (700) or normal (400); nothing when its weight
    // already is what is asked.
    void SetBold(bool bold);

signals:
    void command(uint32_t control_id, uint32_t code);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    uint32_t style_;
    bool transparent_ = false;
    uint32_t saved_style_ = 0;
    uint32_t text_color_ = 0;
    uint32_t shadow_color_ = no_shadow;
    std::optional<uint32_t> background_;
    std::optional<QFont> own_font_;
};
