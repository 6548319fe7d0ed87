#include "client2/ui/win32/tray/desktop_notify.h"

#include "common/log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

desktop_notify::desktop_notify(QObject* parent, const QDBusConnection& bus) : QObject(parent), bus_(bus) {}

// A call to the notification server, answered within a short time so that
// a server that hangs cannot stall the window.
QDBusMessage desktop_notify::call(const QString& method, const QVariantList& args)
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
    m.setArguments(args);
    return bus_.call(m, QDBus::Block, 5000);
}

desktop_notify::~desktop_notify() = default;

bool desktop_notify::show(const QString& title, const QString& text, int timeout_ms)
{
    if (!bus_.isConnected())
        return false;
    if (!connected_) {
        bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(on_action(uint, QString)));
        bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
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
    return true;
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
