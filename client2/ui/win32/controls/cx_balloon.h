#pragma once

// The balloon tip of one dialog: a small frameless pop-up, shown without
// taking activation, whose stem points at one control (a field that failed
// validation, mostly), with a title, a title icon and the message. It stays
// until the user deals with that control, types in the dialog, moves it or
// leaves it, clicks the balloon, or the auto-hide time passes. A click also
// posts ClickEvent to the owning dialog. One balloon per CxBalloon: showing
// another hides the first. The owning dialog keeps the CxBalloon and calls
// Create once; GUI thread only.

#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CxBalloon final : public QWidget {
    Q_OBJECT
public:
    // Title icons, numbered as the tool tip's.
    enum : int { TTI_NONE = 0, TTI_INFO = 1, TTI_WARNING = 2, TTI_ERROR = 3 };

    // Kinds of anchored control; they decide what hides the balloon.
    enum kind : int {
        KIND_NONE = 0,
        KIND_EDIT = 1,     // line and text edits
        KIND_COMBO = 2,    // combo boxes
        KIND_TREE = 3,     // tree views: nothing of theirs hides it
        KIND_BUTTON = 4,   // buttons
        KIND_STATIC = 5,   // labels, statics and frames
        KIND_LIST = 6,     // list views and CxListCtrl
    };

    // Posted to the owner, after the balloon hid, when the user clicked it.
    static const QEvent::Type ClickEvent;

    CxBalloon();
    ~CxBalloon() override;

    // The dialog whose controls the balloon points at.
    void Create(QWidget* dialog);

    // Shows `text` under `title` and `icon` with the stem at `point` (screen
    // coordinates), or a quarter into the control at its vertical middle.
    // Nothing shows for a control id the dialog lacks or a control of no
    // kind above.
    void Show(uint32_t control_id, const std::string& text, const std::string& title, int icon,
              std::optional<QPoint> point = std::nullopt);
    // Show with the title "Error" (text 159) and the warning icon.
    void ShowErrorText(uint32_t control_id, const std::string& text);
    // ShowErrorText with string `text_id`; nothing when it has no text.
    void ShowError(uint32_t control_id, uint32_t text_id);
    // Hides a shown balloon.
    void Hide();

    // The anchored control's id while a balloon is shown, else 0, and the
    // text it shows.
    uint32_t shown_id() const { return id_; }
    const QString& shown_text() const { return text_; }
    kind shown_kind() const { return kind_; }
    // Milliseconds until the balloon hides itself; 0 keeps it (5000 by
    // default).
    void set_auto_hide(int ms) { auto_hide_ms_ = ms; }

    // The kind of a control, by its class.
    static kind kind_of(const QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    QWidget* find_control(uint32_t control_id) const;
    void watch(QWidget* control);
    void place(QPoint tip);
    bool hides_on(QObject* watched, QEvent* e) const;

    QPointer<QWidget> owner_;
    QPointer<QWidget> control_;
    std::vector<QObject*> watched_; // the control's parts whose events count as its own
    std::vector<QMetaObject::Connection> connections_;
    uint32_t id_ = 0;
    kind kind_ = KIND_NONE;
    QString text_;
    QString title_;
    int icon_ = TTI_NONE;
    int auto_hide_ms_ = 5000;
    uint32_t shows_ = 0;
    bool filtering_ = false;
    QTimer timer_;
    // The drawing, laid out by place(): the body and the stem's three
    // points, in the widget's coordinates.
    QRect body_;
    QPolygon stem_;
    QRect title_rect_;
    QRect text_rect_;
};
