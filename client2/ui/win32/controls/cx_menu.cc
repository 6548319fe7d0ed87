/*
 * Acts as a Qt style laid over one menu and its submenus. The constructor loads fonts and images,
 * derives the mark cell size and installs the style; while Track runs the menu, Qt calls back for
 * item sizes, frame metrics and drawing. Measuring and drawing share the same look margins and
 * cell size, so a change to the item layout must be made in both item_size and drawControl. The
 * destructor takes the style off again.
 */
#include "client2/ui/win32/controls/cx_menu.h"

#include <QAction>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>

#include <algorithm>

#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/x11_popup_focus.h"

namespace {

// The order of the cells in the mark strip: the value times the cell width is the x where the cell
// starts.
enum mark_cell { cell_check = 0, cell_bullet = 1, cell_arrow = 2 };

// The frame is one pixel; the band of background between it and the items
// is the border a popup menu has around its items.
constexpr int frame_width = 1;
constexpr int frame_band = 2;

// An item's text as the menu shows it: the text, then its shortcut after a
// tab.
QString item_text(const QAction* a)
{
    QString text = a->text();
    if (!a->shortcut().isEmpty())
        text += QLatin1Char('\t') + a->shortcut().toString(QKeySequence::NativeText);
    return text;
}

} // namespace

// The look is held by reference and read at every drawing, so it must outlive this object.
CxMenu::CxMenu(const CxMenuLook& look, QMenu* menu) : look_(look), menu_(menu)
{
    normal_font_ = gdi_create_font(static_cast<const QWidget*>(nullptr), look.normal_font);
    default_font_ = gdi_create_font(static_cast<const QWidget*>(nullptr), look.default_font);
    separator_.Load(look.separator_image);
    marks_.Load(look.mark_strip);
    // Three cells stand side by side: a strip 48 wide gives cells of 16, with the arrow starting
    // at x 32.
    cell_width_ = marks_.width / 3;
    cell_height_ = marks_.height;
    // Done last, since installing the style may make Qt ask it for metrics, which need the fonts
    // and cells loaded above.
    MarkOwnerDraw();
}

CxMenu::~CxMenu()
{
    // A widget does not own its style, so a menu left with this one would point at a destroyed
    // object. Menus already gone are skipped, and so are those that were given another style
    // meanwhile.
    for (const QPointer<QMenu>& m : styled_)
        if (m && m->style() == this)
            m->setStyle(nullptr);
}

// Here rather than in the header: QPointer gives its object only as a
// complete class, and the header declares QMenu without its definition.
QMenu* CxMenu::menu() const
{
    return menu_;
}

void CxMenu::MarkOwnerDraw()
{
    if (!menu_)
        return;
    for (QMenu* m : cx_menu_tree(menu_)) {
        // Lets the call be repeated after items were added: only menus without this style are
        // changed and recorded.
        if (m->style() == this)
            continue;
        m->setStyle(this);
        styled_.emplace_back(m);
    }
}

uint32_t CxMenu::Track(QWidget* owner, QPoint point)
{
    if (!menu_)
        return 0;
    (void)owner; // the chosen command is returned, not sent to the owner
    // Opened at the pointer, the menu maps under it.
    x11_keep_popup_focus();
    // Blocks in a nested event loop until the menu closes; this object must stay alive that long,
    // as it draws the items.
    QAction* chosen = menu_->exec(point);
    return chosen ? cx_menu_command(chosen) : 0;
}

QSize CxMenu::item_size(bool separator, bool is_default, bool has_submenu, const QString& text) const
{
    // The width is only nominal: drawControl stretches the image over the row it is given.
    if (separator)
        return QSize(1, separator_.height);
    QFontMetrics fm(is_default ? default_font_ : normal_font_);
    // Measured as stored: ampersands and tabs count as characters.
    int cx = fm.horizontalAdvance(text), cy = fm.height();
    // With mark margins 2 and 2, a cell of 16, text margins 4 and 4 and a text of 60 the width is
    // 88; a submenu with arrow margins 3 and 3 adds 22, making 110. The mark cell is counted even
    // for items that have no mark.
    int w = look_.mark_left + look_.mark_right + cell_width_ + look_.text_left + look_.text_right + cx;
    if (has_submenu)
        w += look_.arrow_left + look_.arrow_right + cell_width_;
    // The taller of text and mark decides: a text of 13 with margins 2 and 2 gives 17 against a
    // cell of 16, so 17.
    int h = std::max(look_.text_top + look_.text_bottom + cy, cell_height_);
    return QSize(w, h);
}

QSize CxMenu::MeasureItem(const QMenu* menu, const QAction* action) const
{
    return item_size(action->isSeparator(), menu->defaultAction() == action, action->menu() != nullptr,
                     item_text(action));
}

QSize CxMenu::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                               const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    // For menu items the size Qt proposes is dropped, and the look alone decides.
    if (type != CT_MenuItem || !item)
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    return item_size(item->menuItemType == QStyleOptionMenuItem::Separator,
                     item->menuItemType == QStyleOptionMenuItem::DefaultItem,
                     item->menuItemType == QStyleOptionMenuItem::SubMenu, item->text);
}

int CxMenu::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    // Frame and band together keep the items 1 + 2 = 3 pixels from the menu's edge.
    case PM_MenuPanelWidth:
        return frame_width;
    case PM_MenuHMargin:
    case PM_MenuVMargin:
        return frame_band;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void CxMenu::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* p,
                           const QWidget* widget) const
{
    switch (element) {
    case PE_PanelMenu:
        p->fillRect(option->rect, gdi_color(look_.background_color));
        return;
    case PE_FrameMenu:
        p->save();
        p->setPen(QPen(gdi_color(look_.frame_color), frame_width));
        p->setBrush(Qt::NoBrush);
        // A one-pixel pen draws the right and bottom lines one pixel beyond the rectangle's size,
        // so a menu 100 wide needs 99 here to keep its right line visible.
        p->drawRect(option->rect.adjusted(0, 0, -1, -1));
        p->restore();
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, p, widget);
    }
}

void CxMenu::drawControl(ControlElement element, const QStyleOption* option, QPainter* p,
                         const QWidget* widget) const
{
    if (element == CE_MenuEmptyArea) {
        p->fillRect(option->rect, gdi_color(look_.background_color));
        return;
    }
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item) {
        QProxyStyle::drawControl(element, option, p, widget);
        return;
    }
    const QRect r = item->rect;
    // Leaves before the selection colours are looked at, so a separator is never highlighted.
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        separator_.Draw(*p, r.x(), r.y(), r.width(), r.height());
        return;
    }
    bool selected = item->state & State_Selected;
    bool greyed = !(item->state & State_Enabled);
    p->fillRect(r, gdi_color(selected ? look_.selected_background_color : look_.background_color));

    // Centres the cell in the row: a row of 21 and a cell of 16 give an offset of 2. The submenu
    // arrow uses the same y.
    int cell_y = r.y() + (r.height() - cell_height_) / 2;
    if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked) {
        // An item of an exclusive group gets the bullet, any other checked item the check mark.
        int cell = item->checkType == QStyleOptionMenuItem::Exclusive ? cell_bullet : cell_check;
        marks_.Draw(*p, r.x() + look_.mark_left, cell_y, cell_width_, cell_height_, cell * cell_width_, 0);
    }
    // The same indent whether or not a mark was drawn, so texts line up.
    QRect text = r.adjusted(look_.mark_left + cell_width_ + look_.mark_right, 0, 0, 0);

    p->save();
    p->setFont(item->menuItemType == QStyleOptionMenuItem::DefaultItem ? default_font_ : normal_font_);
    // Tab expansion sets the shortcut apart from the text, and the mnemonic flag turns an
    // ampersand into an underline.
    int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs | Qt::TextShowMnemonic;
    // Drawn before the text and one pixel right and down, so the text lies on top.
    // text_shadow_color alone switches the shadow on or off, for greyed items too.
    if (look_.text_shadow_color != cx_no_color) {
        p->setPen(gdi_color(uint32_t(greyed ? look_.greyed_shadow_color : look_.text_shadow_color)));
        p->drawText(text.translated(1, 1), flags, item->text);
    }
    p->setPen(gdi_color(greyed ? look_.greyed_text_color : look_.text_color));
    p->drawText(text, flags, item->text);
    p->restore();

    // Placed from the right edge: a row at x 3 and 120 wide, with arrow_right 3 and a cell of 16,
    // puts the arrow at 104.
    if (item->menuItemType == QStyleOptionMenuItem::SubMenu)
        marks_.Draw(*p, r.x() + r.width() - look_.arrow_right - cell_width_, cell_y, cell_width_, cell_height_,
                    cell_arrow * cell_width_, 0);
}
