// A file that Qt's plugin search takes for a Wayland platform plugin: it
// declares the platform plugins' interface and the key "wayland", as the
// plugin of Qt's Wayland support does, and does nothing else. The start-up
// reads such descriptions without loading the plugin, so these tests can
// show what it decides where Qt has Wayland support, on a machine without it.

#include <QObject>

class wayland_plugin_standin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                      "wayland_plugin_standin.json")
};

#include "wayland_plugin_standin.moc"
