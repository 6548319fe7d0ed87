#pragma once

// Filling a translated text that takes one text argument. The language file
// is outside input, so such a text is never used as a printf format: its
// first "%s" is replaced by the argument as plain text, and every other
// character, "%n" or a second "%s" included, stays as it stands. A text
// without "%s" stays whole and shows no argument. Texts with other
// conversions keep lng_format_text's rule (lng.h). Any thread.

#include <string>
#include <string_view>

std::string text_fill(std::string_view format, std::string_view arg);
