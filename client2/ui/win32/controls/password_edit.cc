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
#include <QStyleHints>

#include <algorithm>
#include <cstdio>

#include "client2/shared/password_limits.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/win32/controls/cx_balloon.h"
#include "client2/ui/win32/controls/ui_dialog.h"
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

// The text that a key types, by the rules of Qt's own edits: a printable
// character, a format character, one of private use or a surrogate pair,
// and nothing with Control alone or with Shift (AltGr is Control and Alt).
// A key of the keypad is no such combination, as in Qt's edits; a keypad
// digit with Control types the digit, which X's keyboard map turns into a
// control character for 2 to 8 (Qt's edit types nothing for those). Empty
// when the key types nothing.
QString pw_edit_typed(const QKeyEvent* e)
{
    const auto mods = e->modifiers();
    const int key = e->key();
    if ((mods & Qt::KeypadModifier) && (mods & ~Qt::KeypadModifier) == Qt::ControlModifier && key >= Qt::Key_0 &&
        key <= Qt::Key_9)
        return QString(QChar(u'0' + (key - Qt::Key_0)));
    const QString text = e->text();
    if (text.isEmpty())
        return {};
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return text;
    if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier))
        return {};
    const bool typed = c.isPrint() || c.category() == QChar::Other_PrivateUse ||
                       (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
    return typed ? text : QString();
}

} // namespace

std::string password_too_long_words(size_t max_units, size_t max_utf8)
{
    if (max_utf8)
        return password_limit_words(lng_format_text(IDS_SET_PASS_E_LONG), max_utf8);
    const std::string format = lng_format_text(IDS_PASS_E_LONG_UNITS);
    char words[512];
    if (std::snprintf(words, sizeof words, format.c_str(), unsigned(max_units)) < 0)
        return format;
    return words;
}

password_edit::password_edit(QWidget* parent) : QLineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
    setAcceptDrops(false);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& now) {
        if (!showing_)
            take_outside_change(now);
    });
    // Qt places the cursor by the masks it draws, one for each code unit: a
    // click between the two masks of one character, a double click on one
    // of them, a drag that ends there.
    connect(this, &QLineEdit::cursorPositionChanged, this,
            [this](int from, int) { keep_whole_characters(size_t(std::max(from, 0))); });
    connect(this, &QLineEdit::selectionChanged, this,
            [this] { keep_whole_characters(size_t(cursorPosition())); });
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

void password_edit::set_password(std::u16string_view text, int max_len, size_t max_utf8)
{
    // The limit is the edit's own, kept in put(); Qt's maximum length only
    // tells it (to accessibility, say), and must not cut a preset that
    // goes past it.
    max_units_ = size_t(std::max(max_len, 0));
    max_utf8_ = max_utf8;
    setMaxLength(int(std::min<size_t>(std::max(max_units_, text.size()), 32767)));
    buf_wipe(pass_.data(), pass_.capacity() * sizeof(char16_t));
    pass_.clear();
    reserve_wiped(std::max(max_units_, text.size()));
    pass_.assign(text);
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

void password_edit::keep_whole_characters(size_t from)
{
    // Qt's text is ours only outside a change of its own, which comes back
    // through take_outside_change.
    if (showing_ || size_t(text().size()) != pass_.size())
        return;
    const size_t cursor = size_t(cursorPosition());
    const size_t from_anchor = anchor();
    if (cursor == from_anchor) {
        // On in the way the cursor went.
        if (inside_pair(cursor))
            move_to(cursor > from ? cursor + 1 : cursor - 1, false);
    } else if (inside_pair(cursor) || inside_pair(from_anchor)) {
        place(cursor, from_anchor);
    }
}

size_t password_edit::anchor() const
{
    if (!hasSelectedText())
        return size_t(cursorPosition());
    const int cursor = cursorPosition();
    return size_t(cursor == selectionStart() ? selectionEnd() : selectionStart());
}

void password_edit::place(size_t cursor, size_t anchor)
{
    cursor = std::min(cursor, pass_.size());
    anchor = std::min(anchor, pass_.size());
    if (cursor == anchor) {
        if (inside_pair(cursor))
            cursor = anchor = cursor + 1;
    } else {
        // A selection takes in the whole of a character it cuts.
        size_t& start = cursor < anchor ? cursor : anchor;
        size_t& end = cursor < anchor ? anchor : cursor;
        if (inside_pair(start))
            start--;
        if (inside_pair(end))
            end++;
    }
    if (cursor == anchor)
        setCursorPosition(int(cursor));
    else
        setSelection(int(anchor), int(cursor) - int(anchor));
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
    place(cursor, anchor);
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

bool password_edit::put(size_t& from, size_t& to, std::u16string_view with)
{
    const size_t old_size = pass_.size();
    from = std::min(from, old_size);
    to = std::clamp(to, from, old_size);
    if (inside_pair(from))
        from--;
    if (inside_pair(to))
        to++;
    // Counted in place, piece by piece: a joined copy would be one more
    // block holding the password. Only a `with` that starts or ends with
    // half a character could be counted a byte or two over.
    const std::u16string_view now(pass_);
    const bool too_long =
        old_size - (to - from) + with.size() > max_units_ ||
        (max_utf8_ && password_utf8_size(now.substr(0, from)) + password_utf8_size(with) +
                              password_utf8_size(now.substr(to)) >
                          max_utf8_);
    if (!with.empty() && too_long)
        return false;
    splice(from, to - from, with);
    return true;
}

void password_edit::tell_too_long()
{
    tell(password_too_long_words(max_units_, max_utf8_));
}

void password_edit::replace(size_t from, size_t to, std::u16string_view with)
{
    if (put(from, to, with))
        show_text(from + with.size(), from + with.size());
    else
        tell_too_long();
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
    if (got == x11_paste_result::no_answer || got == x11_paste_result::failed) {
        tell(lng_text(1, got == x11_paste_result::no_answer ? IDS_PASTE_E_NO_ANSWER : IDS_PASTE_E_REFUSED, 0));
        return;
    }
    if (got == x11_paste_result::use_qt)
        clip = clipboard->text(selection ? QClipboard::Selection : QClipboard::Clipboard);
    std::u16string_view text = got == x11_paste_result::read ? std::u16string_view(pasted) : pw_edit_units(clip);
    // A password is one line of text: a copied line's break is no part of
    // it, nor a NUL, which ends a text for C programs, nor what follows.
    // A line that does not fit is refused whole (put).
    text = text.substr(0, std::min({text.find(u'\n'), text.find(u'\r'), text.find(u'\0')}));
    if (!text.empty() || hasSelectedText())
        replace_selection(text);
    pw_edit_wipe(clip);
    buf_wipe(pasted.data(), pasted.capacity() * sizeof(char16_t));
}

void password_edit::tell(const std::string& text)
{
    // Where the user looks, and without a window to close: a balloon at the
    // edit, which goes with the next key, the edit's next change or its
    // loss of the keyboard.
    if (!balloon_)
        balloon_ = std::make_unique<CxBalloon>();
    balloon_->Create(parentWidget());
    balloon_->ShowErrorText(ui_control_id(this), text);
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
    if (!select && start != end) {
        cursor = forward ? end : start;
    } else if (forward && cursor < pass_.size()) {
        cursor += inside_pair(cursor + 1) ? 2 : 1;
    } else if (!forward && cursor > 0) {
        cursor -= inside_pair(cursor - 1) ? 2 : 1;
    }
    move_to(cursor, select);
}

void password_edit::move_to(size_t to, bool select)
{
    place(to, select ? anchor() : to);
}

void password_edit::copy_shown()
{
    // Masked, nothing leaves the edit; shown, only what the user copies.
    if (shown_ && hasSelectedText())
        copy();
}

void password_edit::paste_clipboard()
{
    if (!isReadOnly())
        insert_clipboard(false);
}

void password_edit::delete_selection()
{
    if (!isReadOnly() && hasSelectedText())
        replace_selection({});
}

void password_edit::select_all() { place(pass_.size(), 0); }

void password_edit::cut_selection()
{
    // Masked, Cut removes the selection and copies nothing, as in Qt's
    // password edit; shown, the user's cut goes to the clipboard.
    if (isReadOnly() || !hasSelectedText())
        return;
    if (shown_)
        copy();
    replace_selection({});
}

void password_edit::keyPressEvent(QKeyEvent* e)
{
    // Every key that moves, selects or edits is the edit's own, masked and
    // shown alike: Qt's edit would keep an undo record of what it edits and,
    // in its Normal echo mode, hand the selection that any key of its own
    // leaves to the X primary selection.
    const bool editable = !isReadOnly();
    const size_t end = pass_.size();
    if (e == QKeySequence::Paste) {
        if (editable)
            insert_clipboard(false);
    } else if (e == QKeySequence::Cut) {
        cut_selection();
    } else if (e == QKeySequence::Copy) {
        copy_shown();
    } else if (e == QKeySequence::Undo || e == QKeySequence::Redo) {
        // No history of a password is kept.
    } else if (e == QKeySequence::SelectAll) {
        select_all();
    } else if (e == QKeySequence::MoveToStartOfLine || e == QKeySequence::MoveToStartOfBlock ||
               e == QKeySequence::MoveToPreviousWord) {
        // Masked, the password is one word; shown, it is treated alike.
        move_to(0, false);
    } else if (e == QKeySequence::MoveToEndOfLine || e == QKeySequence::MoveToEndOfBlock ||
               e == QKeySequence::MoveToNextWord) {
        move_to(end, false);
    } else if (e == QKeySequence::SelectStartOfLine || e == QKeySequence::SelectStartOfBlock ||
               e == QKeySequence::SelectPreviousWord) {
        move_to(0, true);
    } else if (e == QKeySequence::SelectEndOfLine || e == QKeySequence::SelectEndOfBlock ||
               e == QKeySequence::SelectNextWord) {
        move_to(end, true);
    } else if (e == QKeySequence::MoveToNextChar || e == QKeySequence::MoveToPreviousChar) {
        move_by_character(e == QKeySequence::MoveToNextChar, false);
    } else if (e == QKeySequence::SelectNextChar || e == QKeySequence::SelectPreviousChar) {
        move_by_character(e == QKeySequence::SelectNextChar, true);
    } else if (e == QKeySequence::Delete) {
        if (editable)
            delete_forward(false);
    } else if (e == QKeySequence::DeleteEndOfWord) {
        if (editable)
            delete_forward(true);
    } else if (e == QKeySequence::DeleteEndOfLine) {
        // From the cursor to the end whatever is selected, as in Qt's edit,
        // which copies it to the clipboard first; this one does not.
        if (editable)
            replace(size_t(cursorPosition()), end, {});
    } else if (e == QKeySequence::DeleteStartOfWord) {
        if (editable)
            delete_back(true);
    } else if (e == QKeySequence::DeleteCompleteLine) {
        // Qt's edit copies the line to the clipboard first; this one does not.
        if (editable)
            replace(0, end, {});
    } else if (e->key() == Qt::Key_Backspace) {
        // With Control, a word back (the whole password before the cursor);
        // with any other modifier, one character, as in Qt's edit.
        if (editable)
            delete_back(e->modifiers() & Qt::ControlModifier);
    } else if (const QString typed = pw_edit_typed(e); !typed.isEmpty()) {
        if (editable)
            replace_selection(pw_edit_units(typed));
    } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Qt's edit signals it and passes it on to the dialog.
        QLineEdit::keyPressEvent(e);
        return;
    } else {
        e->ignore();
        return;
    }
    e->accept();
}

void password_edit::inputMethodEvent(QInputMethodEvent* e)
{
    // The composition itself is never handed to Qt, so never shown, as no
    // character of a password is.
    e->accept();
    if (!isReadOnly())
        apply_input_method(e);
}

void password_edit::apply_input_method(const QInputMethodEvent* e)
{
    // As Qt's edit applies an event: any input (a commit, a replacement, a
    // composition that starts or ends) takes the selection's place first;
    // then the replacement range, counted from the cursor, gives way to the
    // commit, behind which the cursor stands (with no commit, it keeps its
    // place in the text); a Selection attribute places the cursor and the
    // selection last. The positions are the masks', one for each code unit,
    // as the input method reads them in the surrounding text.
    const std::u16string_view commit = pw_edit_units(e->commitString());
    const bool composing = !e->preeditString().isEmpty();
    const qsizetype rep_start = e->replacementStart();
    const qsizetype rep_length = std::max<qsizetype>(e->replacementLength(), 0);
    const bool input = !commit.empty() || rep_length > 0 || composing != composing_;
    composing_ = composing;
    size_t cursor = size_t(cursorPosition());
    size_t anchor_at = anchor();
    bool changed = false;
    bool refused = false;
    if (input && cursor != anchor_at) {
        size_t from = std::min(cursor, anchor_at), to = std::max(cursor, anchor_at);
        put(from, to, {});
        cursor = anchor_at = from;
        changed = true;
    }
    if (!commit.empty() || rep_length > 0) {
        const qsizetype at = std::clamp<qsizetype>(qsizetype(cursor) + rep_start, 0, qsizetype(pass_.size()));
        size_t from = size_t(at);
        size_t to = std::min(pass_.size(), from + size_t(rep_length));
        // A commit that does not fit is refused with its replacement; the
        // selection it took the place of stays removed, as any input
        // removes it.
        if (put(from, to, commit)) {
            if (!commit.empty())
                cursor = from + commit.size();
            else if (cursor >= to)
                cursor -= to - from;
            else if (cursor > from)
                cursor = from;
            anchor_at = cursor;
            changed = true;
        } else {
            refused = true;
        }
    }
    bool placed = false;
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        if (a.type != QInputMethodEvent::Selection)
            continue;
        const qsizetype size = qsizetype(pass_.size());
        cursor = size_t(std::clamp<qsizetype>(a.start + a.length, 0, size));
        anchor_at = a.length != 0 ? size_t(std::clamp<qsizetype>(a.start, 0, size)) : cursor;
        placed = true;
    }
    if (changed)
        show_text(cursor, anchor_at);
    else if (placed)
        place(cursor, anchor_at);
    // After the text is shown: its change would take the balloon away.
    if (refused)
        tell_too_long();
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
    if (e->button() == Qt::LeftButton && hasSelectedText()) {
        // Qt's edit hands the selection to the X primary selection when the
        // button comes up (in its Normal echo mode, while shown): it sees
        // none then, and the selection is put back as it was.
        const size_t cursor = size_t(cursorPosition()), from = anchor();
        const QSignalBlocker quiet(this);
        deselect();
        QLineEdit::mouseReleaseEvent(e);
        place(cursor, from);
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void password_edit::contextMenuEvent(QContextMenuEvent* e)
{
    // The edit's own menu, not Qt's standard one: that one's actions edit
    // Qt's text with an undo record and bear no names to find them by, and
    // it reads the clipboard's text to enable its Paste. Paste is enabled
    // whenever the edit can be edited, so nothing is read until it is
    // chosen.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool editable = !isReadOnly();
    size_t start = 0, end = 0;
    selection_range(start, end);
    const bool selected = start != end;
    const bool keys = QGuiApplication::styleHints()->showShortcutsInContextMenus();
    auto add = [&](const char* name, const QString& text, QKeySequence::StandardKey key, bool enabled,
                   void (password_edit::*run)()) {
        QString label = text;
        if (keys && key != QKeySequence::UnknownKey)
            label += QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
        QAction* a = menu->addAction(label);
        a->setObjectName(QLatin1String(name));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, run);
    };
    if (shown_) {
        add("edit-cut", QLineEdit::tr("Cu&t"), QKeySequence::Cut, editable && selected,
            &password_edit::cut_selection);
        add("edit-copy", QLineEdit::tr("&Copy"), QKeySequence::Copy, selected, &password_edit::copy_shown);
    }
    add("edit-paste", QLineEdit::tr("&Paste"), QKeySequence::Paste, editable, &password_edit::paste_clipboard);
    add("edit-delete", QLineEdit::tr("Delete"), QKeySequence::UnknownKey, editable && selected,
        &password_edit::delete_selection);
    menu->addSeparator();
    add("select-all", QLineEdit::tr("Select All"), QKeySequence::SelectAll,
        end - start < pass_.size(), &password_edit::select_all);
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
