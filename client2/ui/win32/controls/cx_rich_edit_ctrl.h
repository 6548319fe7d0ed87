#pragma once

// The program's rich text control: a QTextEdit filled from the tag mark-up
// (client2/ui/text/markup.h) and measured for the message box. A click on link
// text is reported with the link's range, in the positions the mark-up's
// link map uses; the control itself opens nothing.
//
// As an input box it may hold a bound: what the user puts in at once (a
// paste by key or menu, the selection's middle click, a drop, an input
// method's text) and would take its plain text past the bound is refused
// whole, the text typed so far kept. A large text goes in laid out once:
// the scroll bar it will need is shown before it, and a run of letters
// longer than any line is wrapped anywhere (word wrapping looks for the
// run's end again on every line of it, minutes for a run of a million).
// Letters typed into a long paragraph faster than the box lays it out go in
// together: the box lays such a paragraph out whole on every change, so
// each letter waited for the layout of all the letters before it.
// GUI thread only.

#include <QSize>
#include <QStringView>
#include <QTextCursor>
#include <QTextEdit>

#include <cstddef>
#include <string>

#include "client2/ui/text/markup.h"

class QDropEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMimeData;
class rich_edit_held_letters;

class CxRichEditCtrl final : public QTextEdit {
    Q_OBJECT
public:
    explicit CxRichEditCtrl(QWidget* parent = nullptr);
    ~CxRichEditCtrl() override;

    // Replaces the selection (the whole text, on an empty control) with the
    // mark-up's text and formats. With `links`, records each link target by
    // the position where its text starts.
    void SetMarkup(const std::string& markup, markup_link_map* links);

    // The size in pixels that shows the whole text: the narrowest width at
    // which it is no taller than at about half the primary screen's work
    // area, plus 16, and that height plus 8.
    QSize GetBestSize() const;

    // The text from position `from` to `to` (exclusive), paragraph ends as
    // "\n".
    std::string GetTextRange(int from, int to) const;

    // The whole text in UTF-16, a paragraph end as one carriage return, so
    // that a position in it is a position of the link map and of the
    // control.
    QString GetText() const;

    // The most bytes of UTF-8 that the plain text may have after what the
    // user puts in at once (edit_plain_utf8_size, the size toPlainText
    // gives); 0, the default: no bound. Typing is not bounded: a key adds
    // a letter, and the text's user refuses a longer text where it takes
    // it.
    void SetInputBound(size_t bytes) { input_bound_ = bytes; }
    size_t input_bound() const { return input_bound_; }

    // Puts `text` in place of the selection as a paste does, within the
    // bound; false, and nothing changed, when the control is read-only or
    // the text is refused.
    bool PasteText(const QString& text);

signals:
    // A left click released on link text; [cp_min, cp_max) is the link's
    // run of text.
    void link_clicked(int cp_min, int cp_max);
    // A text the user put in was refused: the plain text would have had
    // `would_have` bytes, more than the bound.
    void input_refused(size_t would_have);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    // The paste keys, the middle click and a drop all come here.
    void insertFromMimeData(const QMimeData* source) override;
    void dropEvent(QDropEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    // A letter typed into a long paragraph is held until the next event
    // that is not another such key (type_held): the letters queued behind
    // it go in with it, in one change and one layout, as one key event of
    // their text would put them (the undo steps, the caret and the
    // selection they replace are those of the letters one by one).
    void keyPressEvent(QKeyEvent* e) override;

private:
    friend class rich_edit_held_letters;
    // Whether `e` is a letter that may wait for the ones queued behind it.
    bool may_hold(const QKeyEvent* e) const;
    // Puts the held letters in, if any.
    void type_held();

    // The size of the plain text with `text` in place of `cursor`'s
    // selection.
    size_t size_with(const QTextCursor& cursor, QStringView text) const;
    // Whether the text, put in place of `cursor`'s selection, keeps the
    // plain text within the bound; says why not (refuse) when not.
    bool fits_bound(const QTextCursor& cursor, QStringView text);
    void refuse(size_t would_have);
    // Readies the layout for `text` in place of `cursor`'s selection: the
    // wrapping it needs, and the scroll bar a large text will need, shown
    // now (until show_scroll_bar_as_needed), so that the box is not laid
    // out again when it appears.
    void prepare_layout(const QTextCursor& cursor, QStringView text);
    void show_scroll_bar_as_needed();
    // Wraps words again once no run of letters is too long for it.
    void on_text_changed();
    void on_contents_change(int from, int removed, int added);
    // The changed paragraphs [from, from + added) that are long keep their
    // shaped letters between paints.
    void keep_long_layouts(int from, int added);

    // The letters typed and not yet in, and the key and modifiers of the
    // last of them; `held_watch_` sees every event while there are some.
    QString held_;
    int held_keys_ = 0;
    int held_key_ = 0;
    Qt::KeyboardModifiers held_modifiers_;
    rich_edit_held_letters* held_watch_ = nullptr;
    size_t input_bound_ = 0;
    bool in_drop_ = false;
    size_t drop_refused_ = 0;      // the size a refused drop would have made
    bool wrap_anywhere_ = false;   // word wrapping put aside for a long run
    bool runs_may_end_ = false;    // a change since may have cut the long run
    bool scroll_bar_shown_ = false; // by prepare_layout
    bool moving_within_ = false;   // a drop moves text inside the box
};
