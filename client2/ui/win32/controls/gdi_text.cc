/*
 * Drops each '&' that has a character after it and keeps that character: "&&A&" gives "&A&".
 */
#include "client2/ui/win32/controls/gdi_text.h"

QString gdi_text_without_prefix(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}
