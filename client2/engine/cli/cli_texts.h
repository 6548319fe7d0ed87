#pragma once

// The command-line client's words for a session that the engine stopped by
// an error: those of the main window's status line, taken from the same
// built-in English language file (tarnell_en.lng, compiled in) by the same
// choice (client2/shared/session_words.h), so that both clients say the
// same of one record; only the advice after a refused login password is
// worded for a terminal, which has no power button.

#include <string>
#include <string_view>

struct shared_state;

// The text that the built-in English language file gives `name` (an IDS_
// string, with its continuation lines and escapes read as the interface
// reads them); empty when the file has no such string.
std::string cli_builtin_text(std::string_view name);
// The text of `name` with its one %s replaced by `arg`.
std::string cli_builtin_format(std::string_view name, const std::string& arg);

// The text of `name` with its one conversion (%u) given `n`. The built-in
// file is the program's own, so its format is trusted.
std::string cli_builtin_text(std::string_view name, unsigned n);

// What the status line says after "not connected -- " for the record:
// which proof a refused login offered and what to do, with the server's
// code (for a refused login password, what to do in a terminal's words:
// type it at the login's prompt, or in the window); else the failure and
// its cause. `login_pass` is the settings' Login.Pass, which tells a kept
// password from the computer's key.
std::string cli_failure_words(const shared_state& st, const std::string& login_pass);

// What the status line and a login's answer add while the record says that
// a failed save left the enrolment's new account (`client_id`, printable)
// or a new login password out of the settings folder, in the window's
// words; empty otherwise.
std::string cli_unsaved_words(const shared_state& st, const std::string& client_id);
