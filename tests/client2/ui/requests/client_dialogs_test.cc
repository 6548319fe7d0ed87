// The client name and About rules without their windows: the name's check
// and request, and the version line filled as plain text.

#include "client2/ui/requests/client_dialogs.h"

#include "client2/ui/text/lng_symbols.h"
#include "support/hex.h"
#include "support/ui_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(client_dialogs, ids_are_the_language_files)
{
    struct row {
        const char* name;
        uint32_t id;
    } rows[] = {
        {"IDD_SET_NICK", IDD_SET_NICK}, {"IDD_CUST_STATUS", IDD_CUST_STATUS}, {"IDD_ABOUT", IDD_ABOUT},
        {"IDC_STATUS", IDC_STATUS},     {"IDC_VERSION", IDC_VERSION},         {"IDC_COPY", IDC_COPY},
        {"IDS_NICK_E_EMPTY", IDS_NICK_E_EMPTY},
    };
    for (const row& r : rows)
        EXPECT_EQ(lng_symbol_id(r.name), r.id) << r.name;
}

TEST(client_dialogs, an_empty_name_is_refused_and_any_other_sent_as_utf8)
{
    EXPECT_EQ(set_nick_check(u""), (dlg_error{IDC_NICK_NEW, IDS_NICK_E_EMPTY}));
    // The name is not trimmed before the check, so a single blank counts as a name.
    EXPECT_EQ(set_nick_check(u" "), std::nullopt);
    ui_fixture f;
    set_nick_send(f.u, u"Z\u00fcrich");
    ASSERT_EQ(f.link.sent.size(), 1u);
    EXPECT_EQ(to_hex(f.link.sent[0]), to_hex(hex_bytes("13 07") + "Z\xc3\xbcrich"));
}

// The version goes into the first %s only; a format without one is shown unchanged.
TEST(client_dialogs, version_line)
{
    // The last part is above 2147483647, the largest signed 32-bit number, so it would come out
    // negative if the parts were printed as signed.
    const std::array<uint32_t, 4> v{2, 3, 10, 4000000000u};
    struct row {
        const char* format;
        const char* want;
    } rows[] = {
        {"Version %s", "Version 2.3.10.4000000000"},
        {"Versione %s (%n %d)", "Versione 2.3.10.4000000000 (%n %d)"},
        {"Version", "Version"},
        {"%s / %s", "2.3.10.4000000000 / %s"},
    };
    for (const row& r : rows)
        EXPECT_EQ(about_version_line(r.format, v), r.want) << r.format;
}

} // namespace
