// The alias address dialog: the preset alias, Set with the texts it
// refuses and takes, Reset and Escape.

#include "client2/ui/win32/peer_window/dialog_alias_address.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/shell/message_box_ex.h"

namespace {

constexpr uint32_t own = 0x0A000005; // 10.0.0.5

QLineEdit* edit(const CDialogAliasAddress& d) { return d.item<QLineEdit>(IDC_ALIAS_EDIT); }

// Clicks Set with `text` in the edit; the text of the message box that
// shows meanwhile (closed at once), empty when none showed.
std::string set_with(CDialogAliasAddress& d, const QString& text)
{
    edit(d)->setText(text);
    std::string shown;
    QTimer::singleShot(0, [&shown] {
        if (auto* box = qobject_cast<CMessageBoxEx*>(QApplication::activeModalWidget())) {
            shown = box->message_control()->toPlainText().toStdString();
            box->EndDialog(IDOK);
        }
    });
    QTest::mouseClick(d.item<QPushButton>(IDC_SET), Qt::LeftButton);
    return shown;
}

} // namespace

TEST(alias_address_dialog, shows_the_preset_alias)
{
    CDialogAliasAddress d(nullptr, 0x0A000102, own);
    d.Create();
    EXPECT_EQ(edit(d)->text(), "10.0.1.2");
    EXPECT_TRUE(d.item<QPushButton>(IDC_SET)->isDefault());
    CDialogAliasAddress none(nullptr, 0, own);
    none.Create();
    EXPECT_EQ(edit(none)->text(), "");
}

// "Wrong IP address" for every text that is not an alias the peer may
// have, with what is wrong and what the edit takes; the dialog stays open
// and the alias unchanged until one is.
TEST(alias_address_dialog, set_refuses_bad_addresses_saying_why_and_takes_a_good_one)
{
    const std::string not_ip4 = "Wrong IP address\n\nThe text is not an IPv4 address. Type four numbers from 0 to 255 "
                                "with a dot between each two, such as 192.168.1.20, and nothing before or after them.";
    const std::string zero = "Wrong IP address\n\n0.0.0.0 is not an address a computer can be reached at. Type the "
                             "IPv4 address at which this computer reaches the peer, or use Reset to remove the alias.";
    const std::string own_text = "Wrong IP address\n\n10.0.0.5 is the peer's own virtual address, so it cannot be its "
                                 "alias too. Type another IPv4 address, or use Reset to remove the alias.";
    const std::pair<const char*, std::string> cases[] = {
        {"10.0.0", not_ip4}, {"10.0.0.1 ", not_ip4}, {"10.0.0.256", not_ip4}, {"", not_ip4},
        {"0.0.0.0", zero},   {"10.0.0.5", own_text},
    };
    CDialogAliasAddress d(nullptr, 0x0A000102, own);
    d.Create();
    for (const auto& [bad, want] : cases) {
        EXPECT_EQ(set_with(d, bad), want) << "'" << bad << "'";
        EXPECT_TRUE(d.isVisible()) << bad;
        EXPECT_EQ(d.alias, 0x0A000102u) << bad;
    }
    EXPECT_EQ(set_with(d, "192.168.7.9"), "");
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), IDOK);
    EXPECT_EQ(d.alias, 0xC0A80709u);
    EXPECT_FALSE(d.item<QPushButton>(IDC_SET)->isEnabled());
    EXPECT_FALSE(d.item<QPushButton>(IDC_RESET)->isEnabled());
}

TEST(alias_address_dialog, reset_gives_zero_and_escape_changes_nothing)
{
    CDialogAliasAddress reset(nullptr, 0x0A000102, own);
    QTimer::singleShot(0, [&reset] { QTest::mouseClick(reset.item<QPushButton>(IDC_RESET), Qt::LeftButton); });
    EXPECT_EQ(reset.DoModal(), IDOK);
    EXPECT_EQ(reset.alias, 0u);
    EXPECT_EQ(edit(reset)->text(), "");

    CDialogAliasAddress escape(nullptr, 0x0A000102, own);
    QTimer::singleShot(0, [&escape] {
        edit(escape)->setText("10.9.9.9");
        QTest::keyClick(&escape, Qt::Key_Escape);
    });
    EXPECT_EQ(escape.DoModal(), IDCANCEL);
    EXPECT_EQ(escape.alias, 0x0A000102u);
}
