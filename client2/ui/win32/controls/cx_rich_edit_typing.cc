// The rich text control as an input box: letters typed into a long
// paragraph faster than the box lays it out go in together.
//
// The text document lays a paragraph out whole on every change: in one of
// a million letters a typed letter costs a tenth of a second or more, and
// letters typed meanwhile queue up, each waiting for the layout of every
// one before it. The control holds a letter typed there and takes the
// letters queued behind it with it; the first event that is not another
// letter (any event of the program: a timer, a paint, a click, another
// key, the event the control posts itself) puts the held letters in
// first, as one key event of their text. So nothing of the program sees
// the text without them, and the letters, the caret, the selection they
// replace and the undo steps come out as they would one by one. A key
// sent straight to the control and not queued goes in at the program's
// next event.

#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QWindow>

#include <utility>

namespace {

// A paragraph this long takes long enough to lay out that letters typed
// into it wait for one another.
constexpr int rich_edit_slow_paragraph = 10000;

// Modifiers under which a key's text is a typed letter (a capital, a
// letter of another group, a key of the keypad).
constexpr Qt::KeyboardModifiers rich_edit_letter_modifiers =
    Qt::ShiftModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier;

// A key whose text the control types as text: what the text control takes
// as a letter (its first character printable; a tab is left out), under no
// command modifier.
bool rich_edit_letter_key(const QKeyEvent* e)
{
    const QString text = e->text();
    return !text.isEmpty() && text.at(0).isPrint() && !(e->modifiers() & ~rich_edit_letter_modifiers);
}

// The shift key alone, pressed or let go for a capital.
bool rich_edit_shift_key(const QKeyEvent* e) { return e->key() == Qt::Key_Shift && e->text().isEmpty(); }

} // namespace

// Sees every event of the program while the control holds letters, and
// has them put in before any event but the keys of the next letters.
class rich_edit_held_letters final : public QObject {
public:
    explicit rich_edit_held_letters(CxRichEditCtrl* edit) : QObject(edit), edit_(edit) {}

    void watch()
    {
        QCoreApplication::instance()->installEventFilter(this);
        // Comes once the events queued now are delivered, if none else
        // has put the letters in by then.
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }
    void stop() { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (!next_letter(watched, e))
            edit_->type_held();
        return false;
    }

private:
    // The press, shortcut check or release of a letter's key (or of the
    // shift key alone) on its way to the control: through its window and
    // the control, and up to the control's parents while not taken.
    bool next_letter(QObject* watched, QEvent* e) const
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease &&
            e->type() != QEvent::ShortcutOverride)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (!rich_edit_letter_key(k) && !rich_edit_shift_key(k))
            return false;
        if (watched == edit_)
            return true;
        auto* w = qobject_cast<QWidget*>(watched);
        if (w)
            return w->isAncestorOf(edit_);
        return watched == edit_->window()->windowHandle();
    }

    CxRichEditCtrl* edit_;
};

CxRichEditCtrl::~CxRichEditCtrl()
{
    // Letters still held go with the box; nothing may put them in while
    // it comes apart.
    if (held_watch_)
        held_watch_->stop();
    delete held_watch_;
}

bool CxRichEditCtrl::may_hold(const QKeyEvent* e) const
{
    if (!rich_edit_letter_key(e) || isReadOnly() || overwriteMode() ||
        !(textInteractionFlags() & Qt::TextEditable))
        return false;
    if (!held_.isEmpty())
        return true;
    const QTextBlock block = textCursor().block();
    // An input method's composition stays as the text control has it.
    return block.length() >= rich_edit_slow_paragraph && block.layout() &&
           block.layout()->preeditAreaText().isEmpty();
}

void CxRichEditCtrl::keyPressEvent(QKeyEvent* e)
{
    if (!may_hold(e)) {
        // The shift key does nothing to the text: the letters after it
        // join the held ones.
        if (held_.isEmpty() || !rich_edit_shift_key(e))
            type_held();
        return QTextEdit::keyPressEvent(e);
    }
    if (held_.isEmpty()) {
        if (!held_watch_)
            held_watch_ = new rich_edit_held_letters(this);
        held_watch_->watch();
    }
    held_ += e->text();
    held_keys_ += e->count();
    held_key_ = e->key();
    held_modifiers_ = e->modifiers();
    e->accept();
}

void CxRichEditCtrl::type_held()
{
    if (held_.isEmpty())
        return;
    held_watch_->stop();
    QKeyEvent typed(QEvent::KeyPress, held_key_, held_modifiers_, std::exchange(held_, QString()), false,
                    std::exchange(held_keys_, 0));
    QTextEdit::keyPressEvent(&typed);
}
