// The four peer dialogs on a real X display with the window manager's
// frame: every text fits the control that shows it (the labels their
// rectangles, the 40 digits of a fingerprint its edit), and the label
// dialog's list shows all its rows once unfolded. With
// TARNELL_KEEP_SCREENSHOT=DIR each dialog's window is saved there.

#include "client2/ui/win32/peer_window/dialog_alias_address.h"
#include "client2/ui/win32/peer_window/dialog_auth_peer.h"
#include "client2/ui/win32/peer_window/dialog_key_mismatch.h"
#include "client2/ui/win32/peer_window/dialog_peer_label.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "client2/ui/text/lng.h"
#include "peer_dialog_fixture.h"
#include "support/test_paths.h"

namespace {

const std::string bob = "111-222-333";

// Each label's text, wrapped to its width, fits its height; each button's
// text fits its width.
void expect_dialog_texts_fit(const QWidget& d)
{
    for (const QLabel* l : d.findChildren<QLabel*>()) {
        QRect need = l->fontMetrics().boundingRect(QRect(0, 0, l->width(), 10000), Qt::TextWordWrap, l->text());
        EXPECT_LE(need.height(), l->height()) << l->text().toStdString();
        EXPECT_LE(need.width(), l->width()) << l->text().toStdString();
    }
    for (const QPushButton* b : d.findChildren<QPushButton*>())
        EXPECT_LE(b->sizeHint().width(), b->width() + 8) << b->text().toStdString();
}

// The edit's whole text shows without scrolling.
void expect_edit_shows_all(const QLineEdit* e)
{
    QStyleOptionFrame o;
    o.initFrom(e);
    QRect inner = e->style()->subElementRect(QStyle::SE_LineEditContents, &o, e);
    EXPECT_LE(e->fontMetrics().horizontalAdvance(e->text()), inner.width() - 4) << e->text().toStdString();
}

void shoot_dialog(QWidget& d, const char* name)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    if (const char* dir = getenv("TARNELL_KEEP_SCREENSHOT")) {
        QScreen* screen = QGuiApplication::primaryScreen();
        // The window manager's frame comes after the window shows.
        EXPECT_TRUE(QTest::qWaitFor([&d] { return d.frameGeometry() != d.geometry(); }, 2000));
        // A window that just grew (More) is painted into its new size
        // before the screen is read: the paint goes out ahead of the grab.
        QCoreApplication::processEvents();
        d.repaint();
        QRect frame = d.frameGeometry();
        screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }
}

struct peer_dialogs_screen : ::testing::Test, peer_dialog_fixture {
    win32_peer* peer = add_peer(bob, "Bob's laptop");

    peer_dialogs_screen()
    {
        std::ifstream in(std::string(test_paths::source_dir) + "/client2/ui/tarnell_en.lng");
        std::stringstream s;
        s << in.rdbuf();
        EXPECT_TRUE(lng_parse(s.str()));
    }
    ~peer_dialogs_screen() override { lng_parse(""); }

    // A 2048-bit modulus: the widest fingerprint digits are as likely as any.
    static peer_key wide_key(uint32_t stamp, uint8_t trust)
    {
        peer_key r = key_rec(1, stamp, trust);
        BN_set_bit(r.key.n.get(), 2047);
        BN_set_word(r.key.e.get(), 65537);
        return r;
    }
};

} // namespace

TEST_F(peer_dialogs_screen, trust_prompt)
{
    CDialogAuthPeer d(u, bob);
    d.Create();
    get_peer_key_answer(IPCR_ok, bob, wide_key(3, KEY_TRUST_none));
    expect_dialog_texts_fit(d);
    expect_edit_shows_all(d.item<QLineEdit>(IDC_PEER_KEY));
    EXPECT_EQ(d.item<QLineEdit>(IDC_PEER_KEY)->text().size(), 40);
    shoot_dialog(d, "auth_peer");
    d.EndDialog(IDCANCEL);
}

TEST_F(peer_dialogs_screen, mismatch_prompt)
{
    peer->tunnel.key = wide_key(0, 0).key;
    BN_set_bit(peer->tunnel.key.n.get(), 100);
    CDialogKeyMismatch d(u, bob);
    d.Create();
    get_peer_key_answer(IPCR_ok, bob, wide_key(3, KEY_TRUST_user));
    expect_dialog_texts_fit(d);
    expect_edit_shows_all(d.item<QLineEdit>(IDC_CACHED_KEY));
    expect_edit_shows_all(d.item<QLineEdit>(IDC_RECEIVED_KEY));
    shoot_dialog(d, "key_mismatch");
    d.EndDialog(IDCANCEL);
}

TEST_F(peer_dialogs_screen, alias_dialog)
{
    CDialogAliasAddress d(nullptr, 0xC0A80A0B, 0x0A000005);
    d.peer_name = "bob";
    d.Create();
    d.item<QLineEdit>(IDC_ALIAS_EDIT)->setText("255.255.255.255");
    expect_dialog_texts_fit(d);
    expect_edit_shows_all(d.item<QLineEdit>(IDC_ALIAS_EDIT));
    shoot_dialog(d, "alias_address");
    d.EndDialog(IDCANCEL);
}

TEST_F(peer_dialogs_screen, label_dialog_folded_and_unfolded)
{
    add_links(peer, 1);
    CDialogPeerLabel d(u, nullptr, u"$NICK - $VIP", u"$NICK", bob);
    d.Create();
    expect_dialog_texts_fit(d);
    shoot_dialog(d, "peer_label");
    QTest::mouseClick(d.item<QPushButton>(IDC_MORE), Qt::LeftButton);
    auto* list = d.item<QTreeWidget>(IDC_MACROS);
    QRect last = list->visualItemRect(list->topLevelItem(list->topLevelItemCount() - 1));
    EXPECT_GE(list->viewport()->height(), last.bottom() + 1);
    EXPECT_LE(list->mapTo(&d, QPoint(0, list->height())).y(), d.height());
    shoot_dialog(d, "peer_label_more");
    d.EndDialog(IDCANCEL);
}
