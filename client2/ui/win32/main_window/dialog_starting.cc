/*
 * Composes a splash picture from three bitmaps and a line of text, and keeps one window showing it
 * behind a file-wide pointer. show_starting_window creates the window and runs OnInitDialog, which
 * goes through SetText to build the image, resize to it and recentre. Painting only copies the
 * stored image, so a new text has to pass through SetText to be seen.
 */
#include "client2/ui/win32/main_window/dialog_starting.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "client2/ui/text/lng.h"
#include "client2/ui/layout/work_area.h"
#include "client2/ui/win32/controls/cx_alpha_bitmap.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "client2/ui/win32/controls/x11_window_state.h"
#include "common/log.h"

namespace {

// Set by show_starting_window and cleared only by close_starting_window; the destructor leaves it
// alone, so deleting the window any other way would leave it dangling.
CDialogStarting* the_starting_window = nullptr;

enum : uint32_t {
    IDD_STARTING = 130,
    IDB_START_LEFT = 594,
    IDB_START_MIDDLE = 595,
    IDB_START_RIGHT = 596,
};

} // namespace

CDialogStarting::CDialogStarting(uint32_t text_id)
    : ui_dialog(IDD_STARTING, nullptr), text_id_(text_id)
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                   Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
}

CDialogStarting::~CDialogStarting() = default;

bool CDialogStarting::OnInitDialog()
{
    ui_dialog::OnInitDialog();
    SetText(text_id_);
    return true;
}

void CDialogStarting::SetText(uint32_t text_id)
{
    text_id_ = text_id;
    QString text = QString::fromStdString(lng_text(1, text_id_, 0));
    QSize size;
    image_ = compose_starting_image(this, text, size);
    resize(size);

    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        ui_rect c = work_area_centre(to_ui_rect(QRect(pos(), size)), to_ui_rect(screen->availableGeometry()));
        move(c.left, c.top);
    }
    if (isVisible())
        repaint();
}

void CDialogStarting::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Source mode replaces pixels together with their alpha, so the transparent ends stay
    // see-through instead of blending with what was there.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, image_);
}

QImage compose_starting_image(const QWidget* dialog, const QString& text, QSize& size)
{
    QFont font = gdi_create_font(dialog, 11, gdi_default_face, 700, false);
    QFontMetrics fm(font);
    QRect text_rect(0, 0, fm.horizontalAdvance(text), fm.height());

    CxAlphaBitmap left, middle, right;
    if (!left.Load(IDB_START_LEFT) || !middle.Load(IDB_START_MIDDLE) ||
        !right.Load(IDB_START_RIGHT)) {
        log_printf("ui: starting window: images missing\n");
        size = QSize(0, 0);
        return QImage();
    }
    // The 10 is spare room around the text, half on each side: caps of 12 and a text of 150 give w
    // = 184 and a band of 160 starting at x = 12.
    int w = left.width + 10 + text_rect.width() + right.width;
    int h = middle.height;
    size = QSize(w, h);

    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(0, 0), left.image);
        QRect band(left.width, 0, w - left.width - right.width, h);
        // A middle bitmap wider than the band is cropped, a narrower one stretched: for a band of
        // 160, a width of 400 gives its first 160 columns unscaled, a width of 100 is stretched to
        // 160.
        QRect source(0, 0, std::min(band.width(), middle.width), std::min(band.height(), middle.height));
        p.drawImage(band, middle.image, source);
        p.drawImage(QPoint(w - right.width, 0), right.image);

        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setFont(font);
        p.setPen(QColor(0x00, 0x66, 0x99));
        p.drawText(band, Qt::AlignCenter | Qt::TextSingleLine, text);

        // Text drawing may leave partial alpha where it blends; the band is
        // opaque, so the text's box is made opaque as well.
        int cx = band.left() + band.width() / 2, cy = band.top() + band.height() / 2;
        text_rect.moveTo(cx - text_rect.width() / 2, cy - text_rect.height() / 2);
    }
    // Comes after the block above has ended its painter, so none is active on the image while its
    // pixels change.
    gdi_make_opaque(img, text_rect);
    return img;
}

CDialogStarting* show_starting_window(uint32_t text_id)
{
    if (the_starting_window)
        return nullptr;
    auto* d = new CDialogStarting(text_id);
    the_starting_window = d;
    d->OnInitDialog();
    x11_set_skip_taskbar(d, true);
    d->Create();
    d->repaint();
    return d;
}

CDialogStarting* starting_window() { return the_starting_window; }

void close_starting_window()
{
    if (!the_starting_window)
        return;
    // Pointers handed out earlier by show_starting_window or starting_window are invalid from here
    // on.
    delete the_starting_window;
    the_starting_window = nullptr;
}
