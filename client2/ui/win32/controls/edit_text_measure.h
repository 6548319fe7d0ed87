#pragma once

// What a text edit takes the measure of before a text goes into it: the
// bytes the text has as the edit's plain text once it is in, and whether it
// holds a run of letters so long that the edit's word wrapping would take
// minutes to lay it out.

#include <QStringView>

#include <cstddef>

// The UTF-8 size of `text` as the edit's plain text (QTextEdit::toPlainText)
// gives it once inserted: a "\r\n" is one paragraph end, every paragraph,
// line or frame mark one "\n", a no-break space a space, a lone surrogate a
// "?". The same for the edit's raw text (QTextDocument::toRawText).
size_t edit_plain_utf8_size(QStringView text);

// The length of the run of non-space characters that ends `text`, and of
// the one that starts it (all of it when it has no space).
size_t edit_run_at_end(QStringView text);
size_t edit_run_at_start(QStringView text);

// Whether `text` has a run of more than `most` characters without a space.
bool edit_has_run_over(QStringView text, size_t most);

// The longest run of letters that word wrapping lays out in reasonable
// time: it scans the rest of the run for every line it breaks, so a run of
// this length costs about a millisecond, and one of a million minutes. A
// box that holds a longer run wraps anywhere.
inline constexpr size_t edit_wrap_run_most = 2000;
