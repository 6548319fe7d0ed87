/*
 * Builds the answers that request dialogs act on, and holds the length, stay-open, UTF-8 and
 * wiping rules they share. A dialog can ask dlg_common_answer first and word the code itself when
 * that returns null.
 */
#include "client2/ui/requests/dialog_request.h"

#include "client2/shared/cfg_secret.h"
#include "client2/shared/cfg_wstring.h"
#include "client2/shared/ipc_types.h"

#include <openssl/crypto.h>

dlg_answer dlg_answer_end(int result)
{
    dlg_answer a;
    a.action = dlg_answer::act::end;
    a.result = result;
    return a;
}

dlg_answer dlg_answer_error(uint32_t control, uint32_t text)
{
    dlg_answer a;
    a.action = dlg_answer::act::error;
    a.error = {control, text};
    return a;
}

dlg_answer dlg_answer_other(uint8_t code)
{
    dlg_answer a;
    a.action = dlg_answer::act::other;
    a.code = code;
    return a;
}

std::optional<dlg_answer> dlg_common_answer(uint8_t result)
{
    if (result == IPCR_ok)
        return dlg_answer_end(IDOK);
    if (result == IPCR_attach_needed)
        return dlg_answer_end(ID_ATTACH_NEEDED);
    return std::nullopt;
}

bool dlg_length_between(const std::u16string& text, size_t min, size_t max)
{
    return text.size() >= min && text.size() <= max;
}

bool dlg_stays_open(uint32_t state, uint32_t bits2, uint32_t own_bit)
{
    constexpr uint32_t state_online = 17;
    uint32_t managed = bits2 & 0x3;
    if (state != state_online || managed == 2)
        return false;
    // Managed values 1 and 3 need the dialog's own bit; 0 needs none, and 2 has already returned.
    return managed == 0 || (bits2 & own_bit) != 0;
}

namespace {

bool high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

std::string dlg_utf8(const std::u16string& text)
{
    std::u16string sound = text;
    for (size_t i = 0; i < sound.size(); i++) {
        // A valid pair is stepped over whole; otherwise its low half would be met next and
        // replaced as unpaired.
        if (high_surrogate(sound[i]) && i + 1 < sound.size() && low_surrogate(sound[i + 1]))
            i++;
        else if (high_surrogate(sound[i]) || low_surrogate(sound[i]))
            sound[i] = u'\uFFFD';
    }
    std::string out;
    utf16_to_utf8(sound, out);
    // The working copy may hold a password, so it is wiped here; wiping the returned string is
    // left to the caller.
    dlg_wipe(sound);
    return out;
}

void dlg_wipe(std::u16string& text)
{
    // OPENSSL_cleanse is used because a plain memset before a clear may be optimized away. It must
    // run before clear(), which sets the size to 0.
    OPENSSL_cleanse(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

void dlg_wipe(std::string& text)
{
    secret_wipe(text);
    text.clear();
}
