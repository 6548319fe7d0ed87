#pragma once

// Desktop notifications of the program's own through the session bus's
// org.freedesktop.Notifications service: one notification at a time with a
// "default" action, which is what clicking it does. They stand in for the
// tray balloon where the tray host cannot show one that is clickable (a
// StatusNotifier host) or where there is no tray host at all. Without a
// notification server nothing is shown. GUI thread only.

#include <QDBusConnection>
#include <QObject>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <string>

// The file in the user interface's runtime folder (ui_named_dir) that
// names the notification the program left on screen as it ended.
constexpr const char* desktop_notify_left_file = "Tarnell2.Notification";

class desktop_notify final : public QObject {
    Q_OBJECT
public:
    // On the session bus, or on the bus a test gives.
    explicit desktop_notify(QObject* parent = nullptr, const QDBusConnection& bus = QDBusConnection::sessionBus());
    ~desktop_notify() override;

    // Shows the notification, replacing the one shown; false when the
    // server cannot be reached.
    bool show(const QString& title, const QString& text, int timeout_ms);
    // Takes the shown notification away.
    void close();
    // The id of the shown notification; 0 when none.
    uint32_t shown_id() const { return id_; }

    // A notification shown as the program ends outlives it; the program's
    // next start takes it away. `leave` writes what identifies the shown
    // one, the bus, the server's connection on it and the id, into `path`
    // (0600); false when none is shown or the file cannot be written.
    bool leave(const std::string& path) const;
    // Takes away the notification that `path` names, when the server that
    // showed it still serves on the same bus (another server may have
    // given its id to another program's notification since), and removes
    // the file. A file that is not the line `leave` writes, whole (an
    // empty one among them), is only removed. Nothing without the file.
    static void withdraw_left(const std::string& path, const QDBusConnection& bus = QDBusConnection::sessionBus());

    // Called when the user invokes the shown notification.
    std::function<void()> invoked;

private slots:
    void on_action(uint id, const QString& action);
    void on_closed(uint id, uint reason);

private:
    QDBusMessage call(const QString& method, const QVariantList& args);

    QDBusConnection bus_;
    uint32_t id_ = 0;
    // The server's unique name on the bus, from its answer to Notify.
    QString server_;
    bool connected_ = false;
};
