#pragma once

// A control's text as drawn with its mnemonic prefix processed: "&&" shows
// one '&', a single '&' marks the next character (underlined, not shown
// itself). What a text measures is the width of this. Plain function.

#include <QString>

QString gdi_text_without_prefix(const QString& text);
