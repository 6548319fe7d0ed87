#pragma once

// The rules of the client name, online status and About dialogs, apart from
// their windows (client2/ui/win32/requests/dialog_set_nick.h, dialog_cust_status.h,
// dialog_about.h): the name's check and its request, and the About box's
// version line. Plain functions, any thread; the sender runs on the GUI
// thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "client2/ui/requests/dialog_request.h"
#include "client2/ui/lng_ids.h"

class ui;

enum : uint32_t {
    IDD_SET_NICK = 234,
    IDD_CUST_STATUS = 249,
    IDD_ABOUT = 463,
    IDB_ABOUT = 464, // the About box's picture

    IDC_STATUS = 1005,
    IDC_NICK_NEW = 1096,
    IDC_NICK_CURRENT = 1100,
    IDC_VERSION = 1129,
    IDC_COPY = 1192,

};

// The longest client name and status text the edits take.
constexpr size_t nick_max = 64;
constexpr size_t cust_status_max = 64;

// An empty new name is refused at its edit; any other, unchanged or not,
// is sent.
dlg_check set_nick_check(const std::u16string& name);
// Sends set_nickname with the name as UTF-8.
void set_nick_send(ui& u, const std::u16string& name);

// The version line: the (translated) format with its first "%s" replaced by
// the four numbers joined by dots, as plain text (text_fill.h); a format
// without "%s" stays as it is and shows no version.
std::string about_version_line(std::string_view format, const std::array<uint32_t, 4>& version);
