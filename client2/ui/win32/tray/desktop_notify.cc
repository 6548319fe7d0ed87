#include "client2/ui/win32/tray/desktop_notify.h"

#include "common/log.h"
#include "platform/file.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

#include <charconv>
#include <string_view>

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

// What `leave` wrote: the bus's id, the server's name on it and the id of
// the notification.
struct left_notification {
    QString bus;
    QString server;
    uint id = 0;
};

// The file whole as `leave` writes it, "<bus> <server> <id>\n": three fields
// of printable ASCII without blanks, one blank between them, the id a
// decimal number from 1, and the line feed last. A file cut short before
// its line feed could name another notification ("4" of "41"), and one
// with anything after the number is no file of ours.
bool left_notification_parse(std::string_view text, left_notification& out)
{
    if (text.empty() || text.back() != '\n')
        return false;
    text.remove_suffix(1);
    std::string_view fields[3];
    for (size_t i = 0; i < 3; ++i) {
        const size_t end = i < 2 ? text.find(' ') : text.size();
        if (end == std::string_view::npos || end == 0)
            return false;
        fields[i] = text.substr(0, end);
        text.remove_prefix(i < 2 ? end + 1 : end);
        for (char c : fields[i])
            if (c <= ' ' || c > '~')
                return false;
    }
    uint32_t id = 0;
    const std::string_view& number = fields[2];
    const auto [end, err] = std::from_chars(number.data(), number.data() + number.size(), id);
    if (err != std::errc() || end != number.data() + number.size() || id == 0)
        return false;
    out.bus = QString::fromLatin1(fields[0].data(), qsizetype(fields[0].size()));
    out.server = QString::fromLatin1(fields[1].data(), qsizetype(fields[1].size()));
    out.id = id;
    return true;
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
    if (path.empty())
        return;
    // A file that cannot be read whole (an empty one among them) names no
    // notification either; only a folder or the like under the name stays.
    std::string text;
    const bool read = os_read_file(path, text);
    if (!read && os_path_kind(path) != path_kind::file)
        return;
    os_remove(path);
    left_notification left;
    if (!read || !left_notification_parse(text, left)) {
        log_printf("tray: the notification's file %s is damaged\n", path.c_str());
        return;
    }
    const uint id = left.id;
    if (!bus.isConnected() || left.bus != notify_bus_id(bus) || left.server != notify_server_owner(bus)) {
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
