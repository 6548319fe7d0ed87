#include "client2/ui/win32/controls/password_edit.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>

#include <algorithm>

#include "client2/ui/win32/controls/x11_paste.h"
#include "common/buf_wipe.h"

namespace {

bool pw_edit_high(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool pw_edit_low(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::u16string_view pw_edit_units(const QString& s)
{
    return {reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())};
}

// Wipes a string of Qt's that nobody else holds any more.
void pw_edit_wipe(QString& s)
{
    if (!s.isEmpty() && s.isDetached())
        buf_wipe(const_cast<QChar*>(s.constData()), size_t(s.size()) * sizeof(QChar));
    s = QString();
}

// Text that a key types, by the rules of Qt's own edits: a printable
// character, a format character, one of private use or a surrogate pair,
// and no Control without AltGr.
bool pw_edit_typed(const QKeyEvent* e)
{
    const QString text = e->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return true;
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

} // namespace

password_edit::password_edit(QWidget* parent) : QLineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
    setAcceptDrops(false);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& now) {
        if (!showing_)
            take_outside_change(now);
    });
}

password_edit::~password_edit() { wipe(); }

void password_edit::reserve_wiped(size_t units)
{
    if (units <= pass_.capacity())
        return;
    std::u16string bigger;
    bigger.reserve(units);
    bigger.assign(pass_);
    buf_wipe(pass_.data(), pass_.capacity() * sizeof(char16_t));
    pass_.swap(bigger);
}

bool password_edit::inside_pair(size_t i) const
{
    return i > 0 && i < pass_.size() && pw_edit_low(pass_[i]) && pw_edit_high(pass_[i - 1]);
}

void password_edit::splice(size_t at, size_t count, std::u16string_view with)
{
    const size_t old_size = pass_.size();
    const size_t new_size = old_size - count + with.size();
    reserve_wiped(new_size);
    pass_.replace(at, count, with.data(), with.size());
    // What moved towards the start leaves no copy behind the new end.
    if (new_size < old_size)
        buf_wipe(pass_.data() + new_size + 1, (old_size - new_size) * sizeof(char16_t));
}

void password_edit::set_password(std::u16string_view text, int max_len)
{
    max_units_ = size_t(std::max(max_len, 0));
    setMaxLength(std::max(max_len, 0));
    size_t n = std::min(text.size(), max_units_);
    if (n > 0 && n < text.size() && pw_edit_high(text[n - 1]))
        n--;
    buf_wipe(pass_.data(), pass_.capacity() * sizeof(char16_t));
    pass_.clear();
    reserve_wiped(std::max(max_units_, n));
    pass_.assign(text.substr(0, n));
    show_text(pass_.size(), pass_.size());
}

void password_edit::take_password(std::u16string& out)
{
    buf_wipe(out.data(), out.capacity() * sizeof(char16_t));
    out.clear();
    if (out.capacity() < pass_.size()) {
        std::u16string room;
        room.reserve(pass_.size());
        out.swap(room);
    }
    out.assign(pass_);
}

void password_edit::wipe()
{
    buf_wipe(pass_.data(), pass_.capacity() * sizeof(char16_t));
    pass_.clear();
    // Quiet: the dialog that listens may be going.
    const QSignalBlocker quiet(this);
    show_text(0, 0);
}

void password_edit::set_shown(bool shown)
{
    if (shown == shown_)
        return;
    size_t start = 0, end = 0;
    selection_range(start, end);
    const size_t cursor = size_t(cursorPosition());
    const size_t anchor = hasSelectedText() ? (cursor == start ? end : start) : cursor;
    shown_ = shown;
    if (shown)
        setEchoMode(QLineEdit::Normal);
    show_text(cursor, anchor);
    if (!shown)
        setEchoMode(QLineEdit::Password);
}

void password_edit::show_text(size_t cursor, size_t anchor)
{
    showing_ = true;
    QString old = std::move(handed_);
    handed_ = QString();
    if (shown_) {
        handed_ = QString(reinterpret_cast<const QChar*>(pass_.data()), qsizetype(pass_.size()));
        setText(handed_);
    } else {
        setText(QString(qsizetype(pass_.size()), QChar(mask)));
    }
    cursor = std::min(cursor, pass_.size());
    anchor = std::min(anchor, pass_.size());
    if (cursor == anchor)
        setCursorPosition(int(cursor));
    else
        setSelection(int(anchor), int(cursor) - int(anchor));
    showing_ = false;
    // Qt has let go of the password it was handed before.
    pw_edit_wipe(old);
}

void password_edit::selection_range(size_t& start, size_t& end) const
{
    if (hasSelectedText()) {
        start = size_t(selectionStart());
        end = size_t(selectionEnd());
    } else {
        start = end = size_t(cursorPosition());
    }
}

void password_edit::replace(size_t from, size_t to, std::u16string_view with)
{
    const size_t old_size = pass_.size();
    from = std::min(from, old_size);
    to = std::clamp(to, from, old_size);
    if (inside_pair(from))
        from--;
    if (inside_pair(to))
        to++;
    const size_t kept = old_size - (to - from);
    size_t n = std::min(with.size(), max_units_ > kept ? max_units_ - kept : 0);
    if (n > 0 && n < with.size() && pw_edit_high(with[n - 1]))
        n--;
    splice(from, to - from, with.substr(0, n));
    show_text(from + n, from + n);
}

void password_edit::replace_selection(std::u16string_view with)
{
    size_t start = 0, end = 0;
    selection_range(start, end);
    replace(start, end, with);
}

void password_edit::insert_clipboard(bool selection)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || (selection && !clipboard->supportsSelection()))
        return;
    // On X the text is read into blocks that are wiped (x11_paste.h); Qt's
    // read gives its transfer buffers back with the password in them.
    std::u16string pasted;
    QString clip;
    const x11_paste_result got = x11_paste_read(selection, pasted);
    if (got == x11_paste_result::failed)
        return;
    if (got == x11_paste_result::use_qt)
        clip = clipboard->text(selection ? QClipboard::Selection : QClipboard::Clipboard);
    std::u16string_view text = got == x11_paste_result::read ? std::u16string_view(pasted) : pw_edit_units(clip);
    // A password is one line: a copied line's break is no part of it.
    text = text.substr(0, std::min(text.find(u'\n'), text.find(u'\r')));
    if (!text.empty() || hasSelectedText())
        replace_selection(text);
    pw_edit_wipe(clip);
    buf_wipe(pasted.data(), pasted.capacity() * sizeof(char16_t));
}

void password_edit::delete_back(bool to_start)
{
    size_t start = 0, end = 0;
    selection_range(start, end);
    if (start != end)
        replace(start, end, {});
    else if (end > 0)
        replace(to_start ? 0 : end - 1, end, {});
}

void password_edit::delete_forward(bool to_end)
{
    size_t start = 0, end = 0;
    selection_range(start, end);
    if (start != end)
        replace(start, end, {});
    else if (start < pass_.size())
        replace(start, to_end ? pass_.size() : start + 1, {});
}

void password_edit::move_by_character(bool forward, bool select)
{
    size_t start = 0, end = 0;
    selection_range(start, end);
    size_t cursor = size_t(cursorPosition());
    size_t anchor = start != end ? (cursor == start ? end : start) : cursor;
    if (!select && start != end) {
        cursor = forward ? end : start;
    } else if (forward && cursor < pass_.size()) {
        cursor += inside_pair(cursor + 1) ? 2 : 1;
    } else if (!forward && cursor > 0) {
        cursor -= inside_pair(cursor - 1) ? 2 : 1;
    }
    if (!select)
        anchor = cursor;
    if (cursor == anchor)
        setCursorPosition(int(cursor));
    else
        setSelection(int(anchor), int(cursor) - int(anchor));
}

void password_edit::keyPressEvent(QKeyEvent* e)
{
    if (isReadOnly()) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    const auto mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (e == QKeySequence::Paste) {
        insert_clipboard(false);
    } else if (e == QKeySequence::Cut) {
        // Only what the edit shows goes to the clipboard.
        if (shown_ && hasSelectedText()) {
            copy();
            replace_selection({});
        }
    } else if (e == QKeySequence::Copy) {
        if (shown_)
            copy();
    } else if (e == QKeySequence::Undo || e == QKeySequence::Redo) {
        // No history of a password is kept.
    } else if (e == QKeySequence::DeleteStartOfWord) {
        // Masked, the password is one word; shown, it is treated alike.
        delete_back(true);
    } else if (e == QKeySequence::DeleteEndOfWord || e == QKeySequence::DeleteEndOfLine) {
        delete_forward(true);
    } else if (e == QKeySequence::MoveToNextChar || e == QKeySequence::MoveToPreviousChar) {
        move_by_character(e == QKeySequence::MoveToNextChar, false);
    } else if (e == QKeySequence::SelectNextChar || e == QKeySequence::SelectPreviousChar) {
        move_by_character(e == QKeySequence::SelectNextChar, true);
    } else if (e->key() == Qt::Key_Backspace && mods == Qt::NoModifier) {
        delete_back(false);
    } else if (e == QKeySequence::Delete) {
        delete_forward(false);
    } else if (pw_edit_typed(e)) {
        const QString text = e->text();
        replace_selection(pw_edit_units(text));
    } else {
        // Everything else (Home, End, select all, Return, Escape) works on
        // the masks alone; a change it makes is taken as any outside one.
        QLineEdit::keyPressEvent(e);
        return;
    }
    e->accept();
}

void password_edit::inputMethodEvent(QInputMethodEvent* e)
{
    if (isReadOnly()) {
        QLineEdit::inputMethodEvent(e);
        return;
    }
    // A composed text goes in as typed; the composition itself is not
    // shown, as no character of a password is.
    if (!e->commitString().isEmpty())
        replace_selection(pw_edit_units(e->commitString()));
    e->accept();
}

void password_edit::mouseReleaseEvent(QMouseEvent* e)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (e->button() == Qt::MiddleButton && !isReadOnly() && clipboard && clipboard->supportsSelection()) {
        deselect();
        setCursorPosition(cursorPositionAt(e->position().toPoint()));
        insert_clipboard(true);
        e->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void password_edit::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = createStandardContextMenu();
    if (!menu)
        return;
    for (QAction* a : menu->actions()) {
        const QString name = a->objectName();
        if (name == QLatin1String("edit-undo") || name == QLatin1String("edit-redo") ||
            (!shown_ && (name == QLatin1String("edit-cut") || name == QLatin1String("edit-copy")))) {
            menu->removeAction(a);
        } else if (name == QLatin1String("edit-cut")) {
            disconnect(a, &QAction::triggered, nullptr, nullptr);
            connect(a, &QAction::triggered, this, [this] {
                copy();
                replace_selection({});
            });
        } else if (name == QLatin1String("edit-paste")) {
            disconnect(a, &QAction::triggered, nullptr, nullptr);
            connect(a, &QAction::triggered, this, [this] { insert_clipboard(false); });
        } else if (name == QLatin1String("edit-delete")) {
            disconnect(a, &QAction::triggered, nullptr, nullptr);
            connect(a, &QAction::triggered, this, [this] { replace_selection({}); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void password_edit::take_outside_change(const QString& now)
{
    // Qt's text was ours (masks, or the password while shown) but for the
    // part that changed: the same start and end, and a middle of its own.
    const std::u16string_view text = pw_edit_units(now);
    const size_t n = pass_.size();
    auto ours = [this](size_t i) { return shown_ ? pass_[i] : mask; };
    size_t head = 0;
    while (head < n && head < text.size() && text[head] == ours(head))
        head++;
    size_t tail = 0;
    while (tail < n - head && tail < text.size() - head && text[text.size() - 1 - tail] == ours(n - 1 - tail))
        tail++;
    const size_t cursor = size_t(cursorPosition());
    splice(head, n - head - tail, text.substr(head, text.size() - head - tail));
    size_t at = std::min(cursor, pass_.size());
    if (inside_pair(at))
        at++;
    show_text(at, at);
}
