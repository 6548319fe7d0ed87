/*
 * Puts the client's address on a label and copies it to the clipboard from a popup menu. on_menu
 * ties the steps together: build_menu cuts the menu to the addresses the client has, Track returns
 * the chosen command, and on_command formats the address. The state record is read by reference at
 * each use, so no address is cached here.
 */
#include "client2/ui/win32/main_window/main_address.h"

#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/main_window/state_view.h"
#include "client2/ui/settings/win32_state.h"
#include "client2/ui/win32/controls/cx_menu.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/controls/gdi_look.h"
#include "client2/ui/win32/controls/lng_translate.h"
#include "client2/ui/win32/controls/ui_window.h"

#include <QCursor>
#include <QMenu>

#include <arpa/inet.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// State record bits: the client has an IPv6 address, and only that one.
constexpr uint32_t address_bits_ipv6 = 0x20;
constexpr uint32_t address_bits_ipv6_only = 0x80;

} // namespace

main_address::main_address(QWidget& window, const win32_state& sta, CxStatic& label)
    : window_(window), sta_(sta), label_(label)
{
}

void main_address::show()
{
    const address_text a = address_text_of(sta_);
    // The second test covers a label without a font of its own: small_ starts false, so the first
    // test alone would skip setting the usual font.
    if (a.small_font != small_ || !label_.own_font()) {
        small_ = a.small_font;
        const CxMainLook& look = cx_default_skin.main_look;
        gdi_set_static_font(label_, a.small_font ? look.address_small_font : look.address.font);
    }
    label_.setText(QString::fromStdString(a.text));
}

QMenu* main_address::build_menu()
{
    QMenu* menu = cx_menu_load(IDR_MENU_POPUPS, MENU_POPUP_VIP, &window_);
    if (!menu)
        return nullptr;
    lng_translate_menu(menu, IDM_VIP);
    // Bits 0x20 keep both commands and 0xA0 only the IPv6 one; 0x80 without 0x20 counts as no
    // IPv6, because this test comes first.
    if (!(sta_.bits & address_bits_ipv6)) {
        cx_menu_delete(menu, cx_menu_item::command(ID_VIP_COPY_IPV6));
        lng_set_menu_cmd_text(menu, ID_VIP_COPY_IPV4, IDM_VIP, ID_VIP_COPY_ADDR);
    } else if (sta_.bits & address_bits_ipv6_only) {
        cx_menu_delete(menu, cx_menu_item::command(ID_VIP_COPY_IPV4));
        lng_set_menu_cmd_text(menu, ID_VIP_COPY_IPV6, IDM_VIP, ID_VIP_COPY_ADDR);
    }
    return menu;
}

void main_address::on_command(uint32_t id)
{
    std::string text;
    if (id == ID_VIP_COPY_IPV4) {
        const uint32_t a = sta_.own_ip4;
        char buf[16];
        // The first octet is in the top byte. Four octets of three digits, three dots and the
        // terminator fill the 16 bytes exactly.
        snprintf(buf, sizeof buf, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
        text = buf;
    } else if (id == ID_VIP_COPY_IPV6) {
        char buf[INET6_ADDRSTRLEN];
        if (!inet_ntop(AF_INET6, sta_.vip6_addr.data(), buf, sizeof buf))
            return;
        text = buf;
    } else
        return;
    ui_clipboard_set_text(&window_, text);
}

void main_address::on_menu()
{
    std::unique_ptr<QMenu> menu(build_menu());
    if (!menu)
        return;
    // Declared after the menu so that it is destroyed first, while the QMenu it was given still
    // exists.
    CxMenu look(cx_default_skin.popup_look, menu.get());
    look.MarkOwnerDraw();
    on_command(look.Track(&window_, QCursor::pos()));
}
