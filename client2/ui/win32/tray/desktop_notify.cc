#include "client2/ui/win32/tray/desktop_notify.h"

#include "common/log.h"
#include "platform/file.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString notify_path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// A text that the bus daemon itself answers; empty on a failure.
QString notify_ask_bus(const QDBusConnection& bus, const QString& method, const QVariantList& args = {})
{
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                    QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus"), method);
    m.setArguments(args);
    QDBusMessage reply = bus.call(m, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().toString();
}

// The bus daemon's own id: a bus started anew (a new login) may hand the
// same unique names out again, never the same id.
QString notify_bus_id(const QDBusConnection& bus) { return notify_ask_bus(bus, QStringLiteral("GetId")); }

// The unique name of the connection that serves the notifications now.
QString notify_server_owner(const QDBusConnection& bus)
{
    return notify_ask_bus(bus, QStringLiteral("GetNameOwner"), {service});
}

} // namespace

desktop_notify::desktop_notify(QObject* parent, const QDBusConnection& bus) : QObject(parent), bus_(bus) {}

// A call to the notification server, answered within a short time so that
// a server that hangs cannot stall the window.
QDBusMessage desktop_notify::call(const QString& method, const QVariantList& args)
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, notify_path, interface, method);
    m.setArguments(args);
    return bus_.call(m, QDBus::Block, 5000);
}

desktop_notify::~desktop_notify() = default;

bool desktop_notify::show(const QString& title, const QString& text, int timeout_ms)
{
    if (!bus_.isConnected())
        return false;
    if (!connected_) {
        bus_.connect(service, notify_path, interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(on_action(uint, QString)));
        bus_.connect(service, notify_path, interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(on_closed(uint, uint)));
        connected_ = true;
    }
    const QVariantList args{QStringLiteral("Tarnell"),
                            QVariant::fromValue(id_),
                            QString(),
                            title,
                            text,
                            QStringList{QStringLiteral("default"), QStringLiteral("OK")},
                            QVariantMap(),
                            timeout_ms};
    QDBusMessage reply = call(QStringLiteral("Notify"), args);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        log_printf("tray: no desktop notification: %s\n", reply.errorMessage().toUtf8().constData());
        return false;
    }
    id_ = reply.arguments().first().toUInt();
    server_ = reply.service();
    return true;
}

bool desktop_notify::leave(const std::string& path) const
{
    if (!id_ || server_.isEmpty() || path.empty())
        return false;
    const QString bus = notify_bus_id(bus_);
    if (bus.isEmpty())
        return false;
    const std::string text = QStringLiteral("%1 %2 %3\n").arg(bus, server_).arg(id_).toStdString();
    if (!os_replace_file(path, text.data(), text.size())) {
        log_printf("tray: the notification's file %s cannot be written\n", path.c_str());
        return false;
    }
    return true;
}

void desktop_notify::withdraw_left(const std::string& path, const QDBusConnection& bus)
{
    std::string text;
    if (path.empty() || !os_read_file(path, text))
        return;
    os_remove(path);
    const QStringList fields = QString::fromStdString(text).split(u' ', Qt::SkipEmptyParts);
    bool ok = false;
    const uint id = fields.size() == 3 ? fields[2].trimmed().toUInt(&ok) : 0;
    if (!ok || id == 0) {
        log_printf("tray: the notification's file %s is damaged\n", path.c_str());
        return;
    }
    if (!bus.isConnected() || fields[0] != notify_bus_id(bus) || fields[1] != notify_server_owner(bus)) {
        log_printf("tray: the notification %u left on screen has gone with its server\n", id);
        return;
    }
    QDBusMessage m = QDBusMessage::createMethodCall(service, notify_path, interface,
                                                    QStringLiteral("CloseNotification"));
    m.setArguments({QVariant::fromValue(id)});
    bus.call(m, QDBus::Block, 5000);
    log_printf("tray: the notification %u left on screen is taken away\n", id);
}

void desktop_notify::close()
{
    if (!id_)
        return;
    const uint32_t id = id_;
    id_ = 0;
    call(QStringLiteral("CloseNotification"), {QVariant::fromValue(id)});
}

void desktop_notify::on_action(uint id, const QString& action)
{
    if (id == 0 || id != id_ || action != QLatin1String("default"))
        return;
    id_ = 0;
    if (invoked)
        invoked();
}

void desktop_notify::on_closed(uint id, uint)
{
    if (id == id_)
        id_ = 0;
}
