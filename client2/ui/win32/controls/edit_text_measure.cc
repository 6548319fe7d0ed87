#include "client2/ui/win32/controls/edit_text_measure.h"

#include <QChar>

namespace {

// The marks of three bytes that the plain text gives as one "\n": a line
// or paragraph separator, a frame's start or end.
bool edit_one_byte_mark(char16_t c) { return c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1; }

// Spaces, tabs and every line or paragraph end.
bool edit_breaks_run(QChar c) { return c.isSpace(); }

} // namespace

size_t edit_plain_utf8_size(QStringView text)
{
    size_t bytes = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            // "\r\n" is one paragraph end, its "\n" counted on its own.
            if (!(c == u'\r' && i + 1 < n && text[i + 1] == u'\n'))
                ++bytes;
        } else if (c < 0x800) {
            bytes += c == 0x00A0 ? 1 : 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else if (QChar::isSurrogate(c)) {
            ++bytes;
        } else {
            bytes += edit_one_byte_mark(c) ? 1 : 3;
        }
    }
    return bytes;
}

size_t edit_run_at_end(QStringView text)
{
    size_t run = 0;
    for (qsizetype i = text.size(); i > 0 && !edit_breaks_run(text[i - 1]); --i)
        ++run;
    return run;
}

size_t edit_run_at_start(QStringView text)
{
    size_t run = 0;
    for (qsizetype i = 0; i < text.size() && !edit_breaks_run(text[i]); ++i)
        ++run;
    return run;
}

bool edit_has_run_over(QStringView text, size_t most)
{
    size_t run = 0;
    for (QChar c : text) {
        run = edit_breaks_run(c) ? 0 : run + 1;
        if (run > most)
            return true;
    }
    return false;
}
