#pragma once

// Choosing an item of the main window's tray menu as a user does, through a
// recording tray icon. Header only; link ui_win32.

#include "client2/ui/win32/controls/cx_menu_table.h"
#include "support/recording_tray_icon.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <string>

// Opens the tray menu with a right click on the icon and chooses `cmd` in it
// (the item made current, then Enter; 0: Escape). Returns the menu's items
// as "<text>[ (default)];" in order.
inline std::string tray_menu_choose(recording_tray_icon& icon, uint32_t cmd)
{
    std::string items;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        timer.stop();
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            items += a->text().toStdString() + (menu->defaultAction() == a ? " (default)" : "") + ";";
            if (cx_menu_command(a) == cmd)
                menu->setActiveAction(a);
        }
        QTest::keyClick(menu, cmd ? Qt::Key_Return : Qt::Key_Escape);
    });
    timer.start();
    icon.click(tray_click::context);
    return items;
}
