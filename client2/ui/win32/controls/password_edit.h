#pragma once

// password_edit: the edit of a password. Qt's line edit keeps every
// character typed into it in its undo history, one record each, hands the
// text it removes to accessibility events, and moves its text to larger
// blocks as it grows, giving each old block back to the heap as it was.
// This edit lets Qt hold mask characters only, one for each UTF-16 code
// unit of the password, while the password itself lives in a block of the
// edit's own, sized for the longest password at once and wiped whenever
// text leaves it and when the edit goes. The edit takes every key that
// moves, selects or edits itself: typing (over the selection as well),
// Backspace and Delete with their word and line forms, the arrows, Home
// and End, select all, and paste (the keyboard's, its own context menu's
// and the middle button's); only Return and Enter reach Qt. It applies an
// input method's commits, replacements and selections to the password and
// never shows a composition. The cursor and a selection's ends never stop
// inside a character of two code units, however they are placed (a click
// between its two masks, too). A text put into the edit any other way
// (setText, insert) is taken into the password and masked at once.
//
// The edit takes a password up to its limit, in UTF-16 code units and, for
// a password whose limit is in bytes of UTF-8, in those: a key, a paste or
// an input method's commit that would take it past the limit is refused
// whole, never cut, and a balloon at the edit says the limit in words (a
// cut password is not the one the user holds).
//
// Shown (the dialogs' "Show the password"), the edit holds the password
// itself so that Qt can draw it: Qt's text, its layout's copy and the
// shaper's buffers then hold it as Qt needs them, and give them back
// unwiped as the text changes. The keys still go through the edit's own
// block, so that no undo history keeps a character, and no selection,
// by the keys or the mouse, is handed to the X primary selection: only
// an explicit Copy or Cut puts the shown password on the clipboard.
// GUI thread only.

#include <QLineEdit>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CxBalloon;
class QKeyEvent;

// The words of a password edit's refusal of a password over its limit:
// `max_utf8` bytes of UTF-8 when not 0, else `max_units` characters.
std::string password_too_long_words(size_t max_units, size_t max_utf8);

class password_edit final : public QLineEdit {
    Q_OBJECT
public:
    explicit password_edit(QWidget* parent);
    ~password_edit() override;

    // Shows `text` (masked), the old password wiped, and from then on takes
    // at most `max_len` UTF-16 code units and, with `max_utf8`, at most
    // that many bytes of UTF-8. A `text` over the limit is shown whole as
    // well; then nothing is put in until deleting has made it fit.
    void set_password(std::u16string_view text, int max_len, size_t max_utf8 = 0);
    // The password, written over `out`'s old text, which is wiped first.
    void take_password(std::u16string& out);
    // Empties the edit and wipes the password.
    void wipe();
    // Whether the edit shows the password itself or masks it.
    void set_shown(bool shown);
    bool shown() const { return shown_; }

    // The mask character that stands for each code unit in Qt's text.
    static constexpr char16_t mask = u'\u25CF';

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // Puts `with` in place of the code units [from, to) of the password,
    // widening them to whole characters (`from` and `to` say what was
    // replaced). A `with` that would take the password past the limit is
    // refused whole: false, the password unchanged.
    bool put(size_t& from, size_t& to, std::u16string_view with);
    // Says the limit in the balloon: put() refused a text.
    void tell_too_long();
    // put(), then shows the text with the cursor behind what was put in,
    // or says the limit.
    void replace(size_t from, size_t to, std::u16string_view with);
    void replace_selection(std::u16string_view with);
    void insert_clipboard(bool selection);
    // Shows `text` in a balloon at the edit: a paste or a key put nothing
    // in.
    void tell(const std::string& text);
    void delete_back(bool to_start);
    void delete_forward(bool to_end);
    void move_by_character(bool forward, bool select);
    // Moves the cursor to `to`, keeping the selection's anchor if `select`.
    void move_to(size_t to, bool select);
    // Copies the selection to the clipboard, only while the password is
    // shown; cut removes it, and copies it only while shown.
    void copy_shown();
    void cut_selection();
    // The context menu's Paste, Delete and Select All.
    void paste_clipboard();
    void delete_selection();
    void select_all();
    void apply_input_method(const QInputMethodEvent* e);
    // Puts a cursor or an end of the selection that Qt placed inside a
    // character of two code units out of it (`from`: where the cursor was).
    void keep_whole_characters(size_t from);
    // Hands Qt the text it shows (masks or the password), with the cursor
    // at `cursor` and the selection from `anchor`.
    void show_text(size_t cursor, size_t anchor);
    // Sets Qt's cursor and selection, widened to whole characters.
    void place(size_t cursor, size_t anchor);
    // Where the selection began, or the cursor.
    size_t anchor() const;
    // Qt's text changed by a way other than show_text: the difference goes
    // into the password.
    void take_outside_change(const QString& now);
    // Grows the password's block to `units` code units, wiping the old one.
    void reserve_wiped(size_t units);
    // Puts `with` in place of `count` code units at `at`, as they are (no
    // limit, no widening), and wipes what the password's end leaves behind.
    void splice(size_t at, size_t count, std::u16string_view with);
    // Whether unit `i` is the second half of a character of two code units.
    bool inside_pair(size_t i) const;
    // The [start, end) of the selection, or the cursor twice.
    void selection_range(size_t& start, size_t& end) const;

    std::u16string pass_;
    QString handed_; // the password as Qt was last handed it, while shown
    size_t max_units_ = 32767;
    size_t max_utf8_ = 0; // 0: no limit in bytes
    bool shown_ = false;
    bool showing_ = false;
    bool composing_ = false; // an input method's composition is under way
    std::unique_ptr<CxBalloon> balloon_; // made at the first paste or key refused
};
