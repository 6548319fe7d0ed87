#pragma once

// The headless rules of the request dialogs: a dialog that sends one request
// to the engine and words its answer (create and join a network, the login
// password and account dialogs, the client name, the network password and
// access, the peer trust prompts). Each such dialog keeps its checks, its
// request writer, its answer table and its stay-open rule as plain functions
// built from these pieces, so they are tested without a window; the window
// side is request_dialog (client2/ui/win32/requests/request_dialog.h).
//
// Texts typed by the user are UTF-16 (std::u16string, the controls' own
// code units): lengths count UTF-16 code units, and nothing is trimmed or
// case-folded unless a dialog's own rule says so. They reach the engine as
// UTF-8. Passwords never reach a log line, and every buffer that held one
// is wiped once the request is queued. Plain functions, any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "client2/ui/requests/dialog_result.h"

// The result that asks the main window to attach the client to an account
// first (the engine's answer 167).
enum : int {
    ID_ATTACH_NEEDED = 1025,
};

// A failed check: the error balloon's control and its string-table text.
struct dlg_error {
    uint32_t control = 0;
    uint32_t text = 0;
    friend bool operator==(const dlg_error&, const dlg_error&) = default;
};
using dlg_check = std::optional<dlg_error>;

// What a dialog does with an answer of the engine.
struct dlg_answer {
    enum class act : uint8_t {
        end,   // ends the dialog with `result`
        error, // the balloon `error`, OK enabled again, no longer waiting
        other, // the dialog's own handling of `code` (join's membership question)
    };
    act action = act::error;
    int result = 0;
    dlg_error error;
    uint8_t code = 0;
    friend bool operator==(const dlg_answer&, const dlg_answer&) = default;
};
dlg_answer dlg_answer_end(int result);
dlg_answer dlg_answer_error(uint32_t control, uint32_t text);
dlg_answer dlg_answer_other(uint8_t code);

// The engine's answers that every request dialog words alike: IPCR_ok (1)
// ends with IDOK, 167 with ID_ATTACH_NEEDED. Null for any other code.
std::optional<dlg_answer> dlg_common_answer(uint8_t result);

// The result code of "the client must first be attached to an account".
constexpr uint8_t IPCR_attach_needed = 167;

// Whether the text has `min` to `max` UTF-16 code units.
bool dlg_length_between(const std::u16string& text, size_t min, size_t max);

// The stay-open rule of the network request dialogs, on the session state
// and the account bits (Bits2): open only while online (17), while the two
// managed-mode bits are not 2, and either they are 0 or the dialog's own
// permission bit is set.
bool dlg_stays_open(uint32_t state, uint32_t bits2, uint32_t own_bit);

// The text as UTF-8 for a request: an unpaired surrogate (an edit holds
// any code units) becomes U+FFFD, as the system's conversion does.
std::string dlg_utf8(const std::u16string& text);

// Overwrites a text that held a password, then empties it.
void dlg_wipe(std::u16string& text);
void dlg_wipe(std::string& text);
