#pragma once

// The main window's icon in the desktop's notification area, behind a
// small interface so that the window's tray rules are tested with a
// recording icon. The program's icon (tray_icon_create) is a
// QSystemTrayIcon: on an XEmbed tray a press, a double click and a right
// click come as they are and balloons are Qt's own; on a StatusNotifier
// host, which reports no double click, the host's activation is the fold
// click and balloons are desktop notifications (desktop_notify.h), as
// they are when no tray host is there at all. A tray host that restarts
// gets the icon back from Qt by itself. GUI thread only.

#include <QDBusConnection>
#include <QIcon>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QObject;

// How long a balloon (or notification) of the program's shows before it
// goes by itself.
constexpr int tray_balloon_ms = 30000;

// What the user did to the icon or its balloon.
enum class tray_click {
    press,        // left button pressed: raise a shown window
    fold,         // double click (activation on a StatusNotifier host)
    context,      // right click: the tray menu
    balloon,      // the balloon (or notification) was clicked
};

class tray_icon {
public:
    virtual ~tray_icon() = default;

    // Shows the icon with its tip.
    virtual void add(const QIcon& icon, const QString& tip) = 0;
    // Changes the icon and its tip.
    virtual void modify(const QIcon& icon, const QString& tip) = 0;
    // Shows the balloon for `timeout_ms`, replacing a shown one; empty
    // texts take a shown balloon away.
    virtual void balloon(const QString& title, const QString& text, int timeout_ms) = 0;
    // The icon's place on the screen; empty when the host does not tell.
    virtual QRect geometry() const = 0;

    // Set by the owner: called for each click.
    std::function<void(tray_click)> clicked;
};

// The desktop's tray icon, owned by the caller; `parent` owns its Qt parts.
// `bus` carries the notifications and the question for a StatusNotifier
// host: the session bus, or a test's own.
std::unique_ptr<tray_icon> tray_icon_create(QObject* parent,
                                            const QDBusConnection& bus = QDBusConnection::sessionBus());

// Whether a StatusNotifier host is registered on the bus: the host Qt's
// tray icon then talks to.
bool tray_status_notifier_host(const QDBusConnection& bus);
