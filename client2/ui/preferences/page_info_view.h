#pragma once

// The Info page's state-dependent fields as a function of the engine's
// state record, apart from the page (client2/ui/win32/preferences/page_info.h): the
// client name with its "change..." link, the account line with its link,
// the connection type, and the server and proxy addresses. Texts are
// UTF-8 and translated; any thread once the language table is loaded.

#include "client2/shared/shared_state.h"
#include "client2/ui/requests/client_dialogs.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/requests/net_dialogs.h"

#include <cstdint>
#include <string>

enum : uint32_t {
    IDD_CONFIG_INFO = 238,

    IDC_LABEL12 = 1015,
    IDC_LABEL7 = 1026,
    IDC_LABEL8 = 1027,
    IDC_LABEL9 = 1028,
    IDC_NAME_EDIT = 1040,
    IDC_ID_EDIT = 1041,
    IDC_ACCOUNT_EDIT = 1042,
    IDC_NICK_LINK = 1047,
    IDC_ACCOUNT_LINK = 1051,
    IDC_LABEL10 = 1062,
    IDC_LABEL11 = 1063,
    IDC_CONN_TYPE = 1134,
    IDC_SERVER_ADDR = 1136,
    IDC_PROXY_ADDR = 1141,

};

// Bits of Bits2 that the page reads besides the managed mode's.
enum : uint32_t {
    BITS2_attached = 0x80,
    BITS2_attach_pending = 0x100,
};

// What a click on the account link does.
enum class account_link_action { none, withdraw, attach };

struct info_view {
    std::string name;              // the client name
    bool nick_link_shown = false;
    bool nick_link_enabled = false;
    std::string account;           // the account line
    bool account_grey = false;     // pending: grey text, else the window text
    bool account_link_shown = false;
    bool account_link_enabled = false;
    std::string account_link;      // its caption, when shown
    std::string conn_type;
    std::string server;
    bool proxy_caption_shown = false;
    std::string proxy;
};

info_view info_view_of(const shared_state& s);

account_link_action account_link_action_of(const shared_state& s);

// The page asks the engine for the account e-mail at opening when the
// client is attached and the state says the e-mail is wanted.
bool info_wants_t2_info(const shared_state& s);
