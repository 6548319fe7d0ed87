/*
 * Checks and sends a new client name, and fills the version numbers into the About box's text.
 */
#include "client2/ui/requests/client_dialogs.h"

#include "client2/ui/text/text_fill.h"
#include "client2/ui/model/ui.h"

dlg_check set_nick_check(const std::u16string& name)
{
    if (name.empty())
        return dlg_error{IDC_NICK_NEW, IDS_NICK_E_EMPTY};
    return std::nullopt;
}

void set_nick_send(ui& u, const std::u16string& name) { ui_ipc_send_set_nickname(u, dlg_utf8(name)); }

std::string about_version_line(std::string_view format, const std::array<uint32_t, 4>& version)
{
    std::string numbers;
    for (size_t i = 0; i < version.size(); ++i) {
        if (i)
            numbers += '.';
        numbers += std::to_string(version[i]);
    }
    return text_fill(format, numbers);
}
