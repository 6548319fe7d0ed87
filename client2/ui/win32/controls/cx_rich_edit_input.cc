// The rich text control as an input box: the bound on what the user puts
// in at once, and the layout of a large text in one pass.

#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"

#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <utility>

#include "client2/ui/win32/controls/edit_text_measure.h"

namespace {

// A text this long fills more than a box's height whatever its width: its
// scroll bar is shown before it goes in.
constexpr qsizetype rich_edit_large_text = 10000;
// A paragraph this long keeps its layout's shaped letters between paints.
constexpr int rich_edit_long_paragraph = 10000;
// A change that adds at most this many characters has them read one by
// one; a larger one is taken as one that may cut a run.
constexpr int rich_edit_few_letters = 64;

} // namespace

size_t CxRichEditCtrl::size_with(const QTextCursor& cursor, QStringView text) const
{
    const size_t now = edit_plain_utf8_size(document()->toRawText());
    const size_t replaced = edit_plain_utf8_size(cursor.selectedText());
    return now - std::min(now, replaced) + edit_plain_utf8_size(text);
}

void CxRichEditCtrl::refuse(size_t would_have)
{
    // A drop's refusal is told once the drop is done with: the drop's end
    // is a change of the text to those who watch it.
    if (in_drop_)
        drop_refused_ = would_have;
    else
        emit input_refused(would_have);
}

bool CxRichEditCtrl::fits_bound(const QTextCursor& cursor, QStringView text)
{
    if (input_bound_ == 0)
        return true;
    // A UTF-16 unit gives at most three bytes: a small text in a small box
    // fits without a count.
    if ((size_t(document()->characterCount()) + size_t(text.size())) * 3 <= input_bound_)
        return true;
    const size_t would_have = size_with(cursor, text);
    if (would_have <= input_bound_)
        return true;
    refuse(would_have);
    return false;
}

void CxRichEditCtrl::prepare_layout(const QTextCursor& cursor, QStringView text)
{
    if (!wrap_anywhere_ && wordWrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere) {
        // The run the text starts or ends may go on in the letters beside
        // the selection.
        const QTextBlock first = document()->findBlock(cursor.selectionStart());
        const QTextBlock last = document()->findBlock(cursor.selectionEnd());
        const QString first_text = first.text(), last_text = last.text();
        const size_t before = edit_run_at_end(QStringView(first_text).left(cursor.selectionStart() - first.position()));
        const size_t after = edit_run_at_start(QStringView(last_text).mid(cursor.selectionEnd() - last.position()));
        const size_t starts = edit_run_at_start(text), ends = edit_run_at_end(text);
        const bool whole = starts == size_t(text.size());
        const bool long_run = edit_has_run_over(text, edit_wrap_run_most) ||
                              (whole ? before + starts + after : std::max(before + starts, ends + after)) >
                                  edit_wrap_run_most;
        if (long_run) {
            wrap_anywhere_ = true;
            setWordWrapMode(QTextOption::WrapAnywhere);
        }
    }
    if (text.size() >= rich_edit_large_text && verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
        !verticalScrollBar()->isVisible()) {
        scroll_bar_shown_ = true;
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
}

void CxRichEditCtrl::show_scroll_bar_as_needed()
{
    if (!scroll_bar_shown_)
        return;
    scroll_bar_shown_ = false;
    // The text is in and laid out: the bar stays where the text needs it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void CxRichEditCtrl::keep_long_layouts(int from, int added)
{
    // A paragraph's layout drops its shaped letters once laid out or
    // painted, and shapes the whole paragraph again for the next paint or
    // caret position: for one of a million letters a caret blink costs
    // tenths of a second. A long paragraph keeps them (some 40 bytes a
    // letter) until its text changes.
    const QTextDocument* doc = document();
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= from + added; b = b.next())
        if (b.length() >= rich_edit_long_paragraph && b.layout())
            b.layout()->setCacheEnabled(true);
}

void CxRichEditCtrl::on_contents_change(int from, int removed, int added)
{
    keep_long_layouts(from, added);
    if (!wrap_anywhere_ || runs_may_end_)
        return;
    // Letters put in make no run shorter: only a removal, or a space put
    // in, may have cut the long run (a typed letter costs no look over the
    // whole text).
    if (removed > 0 || added > rich_edit_few_letters) {
        runs_may_end_ = true;
        return;
    }
    QString text;
    for (int i = 0; i < added; ++i)
        text += document()->characterAt(from + i);
    runs_may_end_ = edit_run_at_start(text) < size_t(text.size());
}

void CxRichEditCtrl::on_text_changed()
{
    if (!wrap_anywhere_ || !std::exchange(runs_may_end_, false) ||
        edit_has_run_over(document()->toRawText(), edit_wrap_run_most))
        return;
    wrap_anywhere_ = false;
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

bool CxRichEditCtrl::PasteText(const QString& text)
{
    if (isReadOnly())
        return false;
    // Nothing to put in refuses nothing, whatever the box holds already.
    if (text.isEmpty())
        return true;
    QTextCursor cursor = textCursor();
    if (!fits_bound(cursor, text))
        return false;
    prepare_layout(cursor, text);
    cursor.insertText(text);
    setTextCursor(cursor);
    show_scroll_bar_as_needed();
    ensureCursorVisible();
    return true;
}

void CxRichEditCtrl::insertFromMimeData(const QMimeData* source)
{
    if (!source || isReadOnly())
        return QTextEdit::insertFromMimeData(source);
    // A drop that moves text within the box has taken it out already: the
    // size stays, and a text over the bound by typing loses none of it.
    if (moving_within_)
        return QTextEdit::insertFromMimeData(source);
    // Read once: each read of the clipboard's text asks its owner for it
    // again.
    const QString text = source->text();
    if (acceptRichText() && (source->hasHtml() || source->hasFormat(QStringLiteral("application/x-qrichtext")))) {
        if (fits_bound(textCursor(), text))
            QTextEdit::insertFromMimeData(source);
        return;
    }
    if (text.isNull())
        return;
    PasteText(text);
}

void CxRichEditCtrl::dropEvent(QDropEvent* e)
{
    auto* from = qobject_cast<QWidget*>(e->source());
    moving_within_ = from && (from == this || isAncestorOf(from)) && e->dropAction() == Qt::MoveAction;
    in_drop_ = true;
    drop_refused_ = 0;
    QTextEdit::dropEvent(e);
    in_drop_ = false;
    moving_within_ = false;
    if (drop_refused_ == 0)
        return;
    // A refused drop is not taken: the program it came from keeps a text
    // it was moving.
    e->setDropAction(Qt::IgnoreAction);
    e->ignore();
    emit input_refused(drop_refused_);
}

void CxRichEditCtrl::inputMethodEvent(QInputMethodEvent* e)
{
    if (isReadOnly() || e->commitString().isEmpty())
        return QTextEdit::inputMethodEvent(e);
    // The commit takes the place of the selection, or of the stretch
    // around the caret that the input method names.
    QTextCursor replaced = textCursor();
    if (e->replacementLength() > 0) {
        const int at = std::max(0, replaced.position() + e->replacementStart());
        replaced.setPosition(at);
        replaced.setPosition(std::min(at + e->replacementLength(), document()->characterCount() - 1),
                             QTextCursor::KeepAnchor);
    }
    const size_t would_have =
        input_bound_ && (size_t(document()->characterCount()) + size_t(e->commitString().size())) * 3 > input_bound_
            ? size_with(replaced, e->commitString())
            : 0;
    if (would_have <= input_bound_) {
        prepare_layout(replaced, e->commitString());
        QTextEdit::inputMethodEvent(e);
        show_scroll_bar_as_needed();
        return;
    }
    // The composition goes on as it was; only the commit is left out. The
    // refusal comes after it: a change of the composition is a change of
    // the text to those who watch it.
    QInputMethodEvent kept(e->preeditString(), e->attributes());
    QTextEdit::inputMethodEvent(&kept);
    e->accept();
    refuse(would_have);
}
