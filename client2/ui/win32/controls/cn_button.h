#pragma once

// CnButton: a push button that tells its owner of every key and mouse event
// it receives (press, release, move, double click, wheel) before it handles
// the event itself: notify() with the button's control id and code 1125. The
// message box uses it to notice a click or a Tab key on its buttons. Moves
// are reported with no button held as well. GUI thread only.

#include <QEvent>
#include <QMetaType>
#include <QPoint>
#include <QPushButton>

#include <cstdint>

// The notification's code, as the owner's handlers know it.
constexpr uint32_t cn_button_code = 1125;

struct cn_button_notify {
    uint32_t control_id = 0;
    uint32_t code = cn_button_code;
    QEvent::Type type = QEvent::None;
    int key = 0;                                  // key events
    Qt::MouseButton button = Qt::NoButton;        // mouse events
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QPoint pos;                                   // mouse events, in the button
};
Q_DECLARE_METATYPE(cn_button_notify)

class CnButton final : public QPushButton {
    Q_OBJECT
public:
    explicit CnButton(const QString& text = QString(), QWidget* parent = nullptr);

signals:
    void notify(const cn_button_notify& n);

protected:
    bool event(QEvent* e) override;
};
