// The end of a version check that the user asked for from this window: the
// engine fetched the version information; the window compares it with its
// own version and offers the newer one. Downloading and installing stay the
// engine's work.

#include "client2/ui/win32/main_window/dialog_main.h"

#include "client2/ui/requests/dialog_result.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/requests/msgbox_layout.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/requests/update_prompt.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"
#include "common/text_forms.h"

namespace {

} // namespace

void CDialogMain::check_update()
{
    const version4& own = cfg_.own_version;
    const update_decision d = update_decide(sta_, own);
    switch (d.verdict) {
    case update_verdict::silent:
        return;
    case update_verdict::failed:
        show_message_box(update_failure_text(sta_.update_result), MB_ICONHAND);
        return;
    case update_verdict::invalid_version:
        log_printf("upd: invalid version string\n");
        return;
    case update_verdict::not_newer:
        log_printf("upd: not updating, have [%s], avail [%s]\n", version4_text(own).c_str(),
                   version4_text(d.avail).c_str());
        show_message_box(lng_text(1, IDS_UPDATE_NA, 0), MB_ICONASTERISK);
        return;
    case update_verdict::offer:
        break;
    }
    if (!d.link_refused.empty())
        log_printf("upd: release notes link not offered (%s): %s\n", d.link_refused.c_str(),
                   text_printable(sta_.update_changes, true).c_str());
    if (show_message_box(update_prompt_text(d, own), MB_MARKUP | MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    log_printf("upd: initiating an update, have [%s], avail [%s]\n", version4_text(own).c_str(),
               version4_text(d.avail).c_str());
    ui_ipc_send_update_get_package(u_);
}
