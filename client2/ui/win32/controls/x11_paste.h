#pragma once

// The text of the X clipboard or of the PRIMARY selection, read for a
// password edit into blocks that are wiped before they go. Qt's own read
// (QClipboard::text) receives the owner's text in its xcb connection's
// buffers and in a QMimeData's byte arrays, and gives them back to the heap
// as they were, the pasted password whole in each. This read asks the owner
// through a connection of its own to the display that Qt's windows are on
// (the one of its -display argument, or else of DISPLAY), so that no event
// of Qt's is taken from it, and waits at most two seconds for the answer.
// Each reply is wiped before it is freed; the connection's read buffer,
// which libxcb keeps inside the connection and gives back unwiped, is
// overwritten with zeros by a last reply larger than it before the
// connection closes. A text handed over in pieces (INCR, for texts of
// hundreds of kilobytes) is refused: no password is that long. GUI thread
// only; it blocks it until the answer or the time limit.

#include <string>

enum class x11_paste_result {
    read,      // `out` holds the text (empty when there was none)
    use_qt,    // not on X, or the interface owns the selection itself: Qt's
               // own copy is all there is, and QClipboard::text reads it
    no_answer, // the owner gave no answer in time; logged
    failed,    // a text too long, handed over in pieces or not text, or no
               // connection to the display; logged
};

// Reads the clipboard (CLIPBOARD), or with `primary` the PRIMARY selection,
// as UTF-8 or Latin-1 text into `out` in UTF-16. `out`'s old text is wiped
// first, and its block is sized once so that no smaller one is left
// behind; the caller wipes it when done.
x11_paste_result x11_paste_read(bool primary, std::u16string& out);
