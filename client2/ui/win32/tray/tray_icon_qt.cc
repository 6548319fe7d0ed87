// The desktop's tray icon: a QSystemTrayIcon, with the project's own
// desktop notifications where Qt's balloon would not be clickable.

#include "client2/ui/win32/tray/desktop_notify.h"
#include "client2/ui/win32/tray/tray_icon.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSystemTrayIcon>

namespace {

class qt_tray_icon final : public tray_icon {
public:
    qt_tray_icon(QObject* parent, const QDBusConnection& bus)
        : icon_(new QSystemTrayIcon(parent)), notify_(new desktop_notify(parent, bus))
    {
        // Qt talks to a StatusNotifier host when one is registered at the
        // icon's first showing, and keeps to it for the process.
        status_notifier_ = tray_status_notifier_host(bus);
        QObject::connect(icon_, &QSystemTrayIcon::activated, icon_, [this](QSystemTrayIcon::ActivationReason r) {
            // A press on the icon itself, not on the balloon.
            balloon_click_pending_ = false;
            switch (r) {
            case QSystemTrayIcon::Trigger:
                // A StatusNotifier host never reports a double click: its
                // activation is the fold click.
                emit_click(status_notifier_ ? tray_click::fold : tray_click::press);
                break;
            case QSystemTrayIcon::DoubleClick:
                emit_click(tray_click::fold);
                break;
            case QSystemTrayIcon::Context:
                emit_click(tray_click::context);
                break;
            default:
                break;
            }
        });
        // On an XEmbed tray Qt reports a press on the icon while its balloon
        // shows as a click on the balloon too, and then the press itself: a
        // right click meant for the menu would pop the waiting message, and
        // the menu would offer only Restore. The balloon's click counts once
        // the events of that moment are done and no press came with it.
        QObject::connect(icon_, &QSystemTrayIcon::messageClicked, icon_, [this] {
            balloon_click_pending_ = true;
            QMetaObject::invokeMethod(
                icon_,
                [this] {
                    if (!balloon_click_pending_)
                        return;
                    balloon_click_pending_ = false;
                    emit_click(tray_click::balloon);
                },
                Qt::QueuedConnection);
        });
        notify_->invoked = [this] { emit_click(tray_click::balloon); };
    }

    ~qt_tray_icon() override
    {
        notify_->close();
        icon_->hide();
        delete icon_;
        delete notify_;
    }

    void add(const QIcon& icon, const QString& tip) override
    {
        icon_->setIcon(icon);
        icon_->setToolTip(plain_tip(tip));
        icon_->show();
    }

    void modify(const QIcon& icon, const QString& tip) override
    {
        icon_->setIcon(icon);
        icon_->setToolTip(plain_tip(tip));
    }

    void balloon(const QString& title, const QString& text, int timeout_ms) override
    {
        // Qt's balloon only on an XEmbed tray; a StatusNotifier host shows
        // it as a notification that cannot be clicked and no host shows
        // none at all.
        const bool qt_balloon = !status_notifier_ && QSystemTrayIcon::isSystemTrayAvailable();
        if (title.isEmpty() && text.isEmpty()) {
            if (qt_balloon)
                icon_->showMessage(QString(), QString(), QIcon(), 0);
            notify_->close();
            return;
        }
        if (qt_balloon)
            icon_->showMessage(title, text, QSystemTrayIcon::Information, timeout_ms);
        else
            notify_->show(title, text, timeout_ms);
    }

    QRect geometry() const override { return icon_->geometry(); }

private:
    // The tip holds a nickname or a status of the engine's records. On an
    // XEmbed tray Qt's own tooltip shows it and takes anything that looks
    // like mark-up for mark-up: there it goes as escaped text in a
    // paragraph that does not wrap, since Qt fits a rich-text tip into a
    // box of its own proportions, which breaks even "Tarnell -- connected"
    // in two (the tip is at most 128 characters, one line on any screen).
    // A StatusNotifier host gets the tip as its plain title.
    QString plain_tip(const QString& tip) const
    {
        if (status_notifier_ || tip.isEmpty())
            return tip;
        return QStringLiteral("<p style=\"white-space:nowrap\">") + tip.toHtmlEscaped() + QStringLiteral("</p>");
    }

    void emit_click(tray_click c)
    {
        if (clicked)
            clicked(c);
    }

    QSystemTrayIcon* icon_;
    desktop_notify* notify_;
    bool status_notifier_ = false;
    bool balloon_click_pending_ = false;
};

} // namespace

std::unique_ptr<tray_icon> tray_icon_create(QObject* parent, const QDBusConnection& bus)
{
    return std::make_unique<qt_tray_icon>(parent, bus);
}

bool tray_status_notifier_host(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    m.setArguments({QStringLiteral("org.kde.StatusNotifierWatcher"),
                    QStringLiteral("IsStatusNotifierHostRegistered")});
    QDBusMessage reply = bus.call(m, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}
