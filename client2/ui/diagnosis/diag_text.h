#pragma once

// The texts of the self-diagnosis. Every text of its window, its report and
// its tests comes through these two, on the GUI thread.

#include <cstdint>
#include <string>

// String `id` as the language table translates it, else the built-in
// English text; empty when neither has it.
std::string diag_text(uint32_t id);

// diag_text, and in a user interface whose language is not English also a
// blank and the English text in parentheses, so that a report written in
// another language still carries the English words for support. The
// language is the language file's own code (IDS_LANGUAGE), the one the
// start-up keeps as the settings' language.
std::string diag_text_en(uint32_t id);
