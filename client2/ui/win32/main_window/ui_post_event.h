#pragma once

// A worker's notice for the main window: the application object posts one
// from any thread (CUiApp::post), and the main window's event handler takes
// it on the GUI thread (a restore request it handles itself; the rest go to
// main_link_events).

#include <QEvent>

#include <cstdint>

class ui_post_event final : public QEvent {
public:
    static const QEvent::Type type;
    ui_post_event(int kind, intptr_t arg) : QEvent(type), kind(kind), arg(arg) {}
    const int kind;
    const intptr_t arg;
};
