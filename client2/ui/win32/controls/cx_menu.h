#pragma once

// The skinned look of the program's popup menus: a style over one menu and
// its submenus that sizes and draws every item itself (the mark cells for
// check marks, radio bullets and submenu arrows, the same text indent with
// or without a mark, the default item in the bold font, greyed colours,
// the separator image stretched) inside a one-pixel frame over the
// background colour. A CxMenu lives for one showing: the caller builds it
// over a menu it keeps, tracks it and destroys it; the menu survives and
// gets its own style back. GUI thread only.

#include <QFont>
#include <QPointer>
#include <QProxyStyle>

#include <cstdint>
#include <vector>

#include "client2/ui/win32/controls/cx_alpha_bitmap.h"

class QAction;
class QMenu;
class QWidget;
struct CxMenuLook;

class CxMenu final : public QProxyStyle {
public:
    CxMenu(const CxMenuLook& look, QMenu* menu);
    ~CxMenu() override;
    CxMenu(const CxMenu&) = delete;
    CxMenu& operator=(const CxMenu&) = delete;

    // Gives the menu and every submenu (again, after items were added) the
    // skinned look.
    void MarkOwnerDraw();

    // Shows the menu at the screen point and waits for the user: the chosen
    // command id, 0 when the menu was dismissed.
    uint32_t Track(QWidget* owner, QPoint point);

    // The size of one item as the look measures it.
    QSize MeasureItem(const QMenu* menu, const QAction* action) const;

    QMenu* menu() const;
    const CxMenuLook& look() const { return look_; }

    // The style's part: items, the frame and the panel.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* p,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* p,
                       const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

private:
    QSize item_size(bool separator, bool is_default, bool has_submenu, const QString& text) const;

    const CxMenuLook& look_;
    QPointer<QMenu> menu_;
    std::vector<QPointer<QMenu>> styled_;
    QFont normal_font_;
    QFont default_font_;
    CxAlphaBitmap separator_;
    CxAlphaBitmap marks_;
    int cell_width_ = 0;
    int cell_height_ = 0;
};
