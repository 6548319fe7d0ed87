/*
 * Shows a tip window with a stem pointing at a dialog's control and takes it away once the user
 * reacts. Show finds and classifies the control, lays the balloon out with place, and hooks the
 * control's signals with watch. An application-wide event filter, installed a moment later, passes
 * events to hides_on to decide whether they end the balloon. Each way of closing goes through
 * Hide, which undoes the hooks. A non-zero id_ marks a balloon as shown, and paintEvent only draws
 * the rectangles that place has stored.
 */
#include "client2/ui/win32/controls/cx_balloon.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>

#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/win32/controls/cx_frame.h"
#include "client2/ui/win32/controls/cx_list_ctrl.h"
#include "client2/ui/win32/controls/cx_win_area.h"
#include "client2/ui/win32/controls/ui_dialog.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "common/log.h"

namespace {

// The balloon's drawing, in pixels.
constexpr int margin = 8;
constexpr int icon_size = 16;
constexpr int icon_gap = 6;
constexpr int title_gap = 6;
constexpr int max_text_width = 500;
constexpr int stem_height = 12;
constexpr int stem_base = 14;
constexpr int stem_offset = 18; // from the body's left edge to the tip
constexpr int corner = 6;

QStyle::StandardPixmap icon_pixmap(int icon)
{
    switch (icon) {
    case CxBalloon::TTI_INFO:
        return QStyle::SP_MessageBoxInformation;
    case CxBalloon::TTI_WARNING:
        return QStyle::SP_MessageBoxWarning;
    default:
        return QStyle::SP_MessageBoxCritical;
    }
}

// Uniting the two shapes removes the line where they overlap, so body and stem get one continuous
// border. The window mask and the painting both use it.
QPainterPath outline(const QRectF& body, const QPolygon& stem)
{
    QPainterPath path;
    path.addRoundedRect(body, corner, corner);
    QPainterPath s;
    s.addPolygon(QPolygonF(stem));
    s.closeSubpath();
    return path.united(s);
}

} // namespace

const QEvent::Type CxBalloon::ClickEvent = static_cast<QEvent::Type>(QEvent::User + 129);

CxBalloon::CxBalloon() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setPalette(QToolTip::palette());
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &CxBalloon::Hide);
}

CxBalloon::~CxBalloon()
{
    // Takes the filter off the application and drops the connections while the members they use
    // still exist.
    Hide();
}

void CxBalloon::Create(QWidget* dialog)
{
    owner_ = dialog;
}

// Tests run from the program's own classes to Qt's general ones, and the first match wins. A null
// pointer fails each cast and gives KIND_NONE.
CxBalloon::kind CxBalloon::kind_of(const QWidget* c)
{
    // The program's own list and statics first: the list is a tree widget
    // underneath, the frames plain widgets.
    if (dynamic_cast<const CxListCtrl*>(c))
        return KIND_LIST;
    if (dynamic_cast<const CxFrame*>(c) || dynamic_cast<const CxWinArea*>(c))
        return KIND_STATIC;
    if (qobject_cast<const QLineEdit*>(c) || qobject_cast<const QTextEdit*>(c) ||
        qobject_cast<const QPlainTextEdit*>(c))
        return KIND_EDIT;
    if (qobject_cast<const QComboBox*>(c))
        return KIND_COMBO;
    if (qobject_cast<const QTreeView*>(c))
        return KIND_TREE;
    if (qobject_cast<const QAbstractButton*>(c))
        return KIND_BUTTON;
    if (qobject_cast<const QLabel*>(c))
        return KIND_STATIC;
    if (qobject_cast<const QListView*>(c))
        return KIND_LIST;
    return KIND_NONE;
}

QWidget* CxBalloon::find_control(uint32_t control_id) const
{
    return owner_ ? ui_control_by_id(owner_, control_id) : nullptr;
}

void CxBalloon::Show(uint32_t control_id, const std::string& text, const std::string& title, int icon,
                     std::optional<QPoint> point)
{
    // Comes before the lookup, so a request for an unknown control still removes the balloon shown
    // until now.
    Hide();
    QWidget* c = find_control(control_id);
    kind k = c ? kind_of(c) : KIND_NONE;
    if (k == KIND_NONE) {
        log_printf("ui: no balloon for control %u\n", control_id);
        return;
    }
    id_ = control_id;
    kind_ = k;
    control_ = c;
    text_ = QString::fromStdString(text);
    title_ = QString::fromStdString(title);
    icon_ = icon;

    QPoint tip;
    if (point) {
        tip = *point;
    } else {
        QPoint tl = ui_map_to_global(c, QPoint(0, 0));
        int right = tl.x() + c->width(), bottom = tl.y() + c->height();
        // The weights put the tip a quarter of the way in: a control from x = 100 to 200 gives
        // (300 + 200) / 4 = 125.
        tip = QPoint((3 * tl.x() + right) / 4, (tl.y() + bottom) / 2);
    }
    // The layout measures text_, title_ and icon_, so these must be set by now.
    place(tip);
    watch(c);
    // The window's events count from the next one on: the key press that
    // asked for this balloon may still be on its way to the window.
    uint32_t shown = ++shows_;
    QMetaObject::invokeMethod(
        this,
        [this, shown] {
            // The balloon may have been hidden, or hidden and shown again, before this queued call
            // runs. The counter lets only the call of the latest Show install the filter; an older
            // one finds shows_ moved on and does nothing.
            if (id_ != 0 && shows_ == shown) {
                qApp->installEventFilter(this);
                filtering_ = true;
            }
        },
        Qt::QueuedConnection);
    show();
    raise();
    if (auto_hide_ms_ > 0)
        timer_.start(auto_hide_ms_);
}

void CxBalloon::ShowErrorText(uint32_t control_id, const std::string& text)
{
    Show(control_id, text, lng_text(1, IDS_ERROR, 0), TTI_WARNING);
}

void CxBalloon::ShowError(uint32_t control_id, uint32_t text_id)
{
    std::string text;
    if (lng_string(text, 1, text_id, 0))
        ShowErrorText(control_id, text);
}

void CxBalloon::Hide()
{
    // Makes repeated calls harmless, as the timer, signals, filter and destructor may each ask for
    // the same balloon to go.
    if (id_ == 0)
        return;
    timer_.stop();
    // When Hide comes before the queued installation there is no filter to remove, and the cleared
    // id_ then keeps that call from adding one.
    if (filtering_)
        qApp->removeEventFilter(this);
    filtering_ = false;
    for (const QMetaObject::Connection& c : connections_)
        disconnect(c);
    connections_.clear();
    watched_.clear();
    control_ = nullptr;
    id_ = 0;
    kind_ = KIND_NONE;
    hide();
}

// What of the anchored control counts as the user dealing with it: its
// changes by signal, its focus and clicks by event (on the control, or
// where a list's clicks and a combo's popup land).
void CxBalloon::watch(QWidget* c)
{
    // These are plain pointers, which hides_on only compares with an event's receiver and does not
    // follow. kind_ must be set before this call, since it selects the signals to connect.
    watched_ = {c};
    auto hide_now = [this] { Hide(); };
    switch (kind_) {
    case KIND_EDIT:
        if (auto* e = qobject_cast<QLineEdit*>(c))
            connections_.push_back(connect(e, &QLineEdit::textChanged, this, hide_now));
        else if (auto* t = qobject_cast<QTextEdit*>(c))
            connections_.push_back(connect(t, &QTextEdit::textChanged, this, hide_now));
        else if (auto* p = qobject_cast<QPlainTextEdit*>(c))
            connections_.push_back(connect(p, &QPlainTextEdit::textChanged, this, hide_now));
        break;
    case KIND_COMBO: {
        // The unchecked casts here and below rest on kind_of having already tested the class.
        auto* combo = static_cast<QComboBox*>(c);
        connections_.push_back(connect(combo, &QComboBox::currentIndexChanged, this, hide_now));
        connections_.push_back(connect(combo, &QComboBox::editTextChanged, this, hide_now));
        // An editable combo box has a separate line edit, which receives events of its own.
        if (combo->lineEdit())
            watched_.push_back(combo->lineEdit());
        watched_.push_back(combo->view());
        break;
    }
    case KIND_BUTTON:
        connections_.push_back(connect(static_cast<QAbstractButton*>(c), &QAbstractButton::clicked, this, hide_now));
        break;
    case KIND_LIST: {
        auto* list = static_cast<QAbstractItemView*>(c);
        connections_.push_back(connect(list, &QAbstractItemView::activated, this, hide_now));
        connections_.push_back(connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, hide_now));
        connections_.push_back(connect(list->horizontalScrollBar(), &QScrollBar::valueChanged, this, hide_now));
        watched_.push_back(list->viewport());
        break;
    }
    // Trees and statics connect no signal. A static goes by the mouse release tested in hides_on,
    // while for a tree only the rules about the dialog apply.
    default:
        break;
    }
}

// Sees events of the whole application, so it narrows them in steps: keys typed in the dialog,
// changes to the dialog itself, then events of the watched parts. If the dialog has been
// destroyed, the next event ends the balloon.
bool CxBalloon::hides_on(QObject* watched, QEvent* e) const
{
    if (!owner_)
        return true;
    // A key press counts whichever widget of the dialog receives it, while keys in other windows
    // are ignored. Receivers that are not widgets fail the cast and do not count.
    if (e->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        return w && w->window() == owner_;
    }
    if (watched == owner_) {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
            return true;
        default:
            return false;
        }
    }
    if (std::find(watched_.begin(), watched_.end(), watched) == watched_.end())
        return false;
    bool on_control = watched == control_;
    // The type is checked first because the cast is valid only for a mouse event. button() names
    // the button that was let go.
    auto released = [e](Qt::MouseButtons buttons) {
        return e->type() == QEvent::MouseButtonRelease && (static_cast<QMouseEvent*>(e)->button() & buttons);
    };
    switch (kind_) {
    case KIND_EDIT:
        return e->type() == QEvent::FocusOut;
    case KIND_COMBO:
        // Its list shows when it drops down.
        return e->type() == QEvent::FocusOut ||
               (e->type() == QEvent::Show && qobject_cast<QAbstractItemView*>(watched));
    case KIND_BUTTON:
        return e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut;
    case KIND_STATIC:
        return released(Qt::LeftButton);
    case KIND_LIST:
        // A list's clicks arrive at its viewport, so a release delivered to the list widget itself
        // is left out.
        return !on_control && released(Qt::LeftButton | Qt::RightButton);
    default:
        return false;
    }
}

bool CxBalloon::eventFilter(QObject* watched, QEvent* e)
{
    // Events of the balloon itself are skipped, which leaves its click to mousePressEvent. The
    // filter returns false in either case, so the event still reaches its receiver.
    if (id_ != 0 && watched != this && hides_on(watched, e))
        Hide();
    return false;
}

// Measures the contents, picks the side of the tip with room, sets the window's geometry, then
// stores the parts in the window's own coordinates for paintEvent.
void CxBalloon::place(QPoint tip)
{
    QFont bold = font();
    bold.setBold(true);
    QFontMetrics fm(font()), bm(bold);
    // Text wraps at 500 pixels; the huge height only keeps the measurement from being limited
    // vertically.
    QRect text = fm.boundingRect(QRect(0, 0, max_text_width, 1 << 20), Qt::TextWordWrap, text_);
    bool has_title = !title_.isEmpty() || icon_ != TTI_NONE;
    int icon_w = icon_ != TTI_NONE ? icon_size + icon_gap : 0;
    int title_w = has_title ? icon_w + bm.horizontalAdvance(title_) : 0;
    int title_h = has_title ? std::max(icon_ != TTI_NONE ? icon_size : 0, bm.height()) : 0;
    int content_w = std::max(title_w, text.width());
    int content_h = title_h + (has_title && !text_.isEmpty() ? title_gap : 0) + text.height();
    // A 120 x 16 title over a 200 x 30 text gives a content of 200 x (16 + 6 + 30) = 200 x 52 and
    // a body of 216 x 68. The window is 12 higher to hold the stem.
    int body_w = content_w + 2 * margin, body_h = content_h + 2 * margin;

    QScreen* screen = ui_nearest_screen(QRect(tip, QSize(1, 1)));
    QRect area = screen ? screen->availableGeometry() : QRect(tip, QSize(body_w, body_h + stem_height));
    // QRect's bottom is the last row inside, hence the + 1. With a body 68 high and an area ending
    // at row 1079, a tip at y = 1000 still fits below (1000 + 12 + 68 = 1080), while one at 1001
    // puts the balloon above.
    bool below = tip.y() + stem_height + body_h <= area.bottom() + 1;
    int left = std::min(tip.x() - stem_offset, area.right() + 1 - body_w);
    // Applied after the right-edge limit, so a balloon wider than the area keeps its left side
    // visible.
    left = std::max(left, area.left());
    // Above the tip, the + 1 makes the window's last row, where the stem ends, fall exactly on
    // tip.y().
    int top = below ? tip.y() : tip.y() + 1 - stem_height - body_h;
    setGeometry(left, top, body_w, body_h + stem_height);

    body_ = QRect(0, below ? stem_height : 0, body_w, body_h);
    int tx = tip.x() - left;
    // The stem's base stays between the rounded corners while its point follows the tip, so it
    // slants near a screen edge. With a body 216 wide moved left until tx = 206, the base starts
    // at 216 - 6 - 14 = 196. The inner max keeps the upper bound from dropping below the lower
    // one, which std::clamp requires.
    int base = std::clamp(tx, corner, std::max(corner, body_w - corner - stem_base));
    // The base lies one pixel inside the body, so that the two shapes overlap and unite without a
    // gap.
    int base_y = below ? stem_height + 1 : body_h - 1;
    stem_ = QPolygon({QPoint(tx, below ? 0 : body_h + stem_height - 1), QPoint(base, base_y),
                      QPoint(base + stem_base, base_y)});
    title_rect_ = QRect(margin, body_.top() + margin, content_w, title_h);
    // Without a title its rectangle has height 0 and its bottom() is one above its top, so the
    // text starts right at the margin.
    text_rect_ = QRect(margin, title_rect_.bottom() + 1 + (has_title && !text_.isEmpty() ? title_gap : 0),
                       content_w, text.height());

    // The window's shape: the body's rounded rectangle and the stem, with
    // hard edges.
    setMask(QRegion(outline(QRectF(body_), stem_).toFillPolygon().toPolygon()));
}

void CxBalloon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::ToolTipText), 1));
    p.setBrush(palette().color(QPalette::ToolTipBase));
    // The half-pixel inset centres the one-pixel pen on whole pixels, which keeps the straight
    // edges sharp under antialiasing.
    p.drawPath(outline(QRectF(body_).adjusted(0.5, 0.5, -0.5, -0.5), stem_));
    p.setRenderHint(QPainter::Antialiasing, false);

    int x = title_rect_.left();
    if (icon_ != TTI_NONE) {
        QIcon icon = style()->standardIcon(icon_pixmap(icon_), nullptr, this);
        int y = title_rect_.top() + (title_rect_.height() - icon_size) / 2;
        p.drawPixmap(x, y, icon.pixmap(icon_size, icon_size));
        x += icon_size + icon_gap;
    }
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRect(x, title_rect_.top(), title_rect_.right() - x + 1, title_rect_.height()),
               Qt::AlignLeft | Qt::AlignVCenter, title_);
    p.setFont(font());
    p.drawText(text_rect_, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
}

void CxBalloon::mousePressEvent(QMouseEvent*)
{
    QPointer<QWidget> owner = owner_;
    // Hidden first and the event posted rather than sent, so the dialog handles the click after
    // this handler has returned and may then show another balloon.
    Hide();
    if (owner)
        QCoreApplication::postEvent(owner, new QEvent(ClickEvent));
}
