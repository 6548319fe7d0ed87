// The peer label dialog: the macro list with its tips and captions, the
// fold that More opens and closes, the values of one peer renewed by the
// timer only while they show, the templates' limits and the closing rules.

#include "client2/ui/win32/peer_window/dialog_peer_label.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "client2/shared/peer_stats.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/win32/controls/png_resource.h"
#include "peer_dialog_fixture.h"
#include "support/fake_engine.h"
#include "support/test_paths.h"

namespace {

const std::string anna = "123-456-789";

// The program's English language file: the list's captions and More's two
// texts exist only there.
struct english_texts {
    english_texts()
    {
        std::ifstream in(std::string(test_paths::source_dir) + "/client2/ui/tarnell_en.lng");
        std::stringstream s;
        s << in.rdbuf();
        EXPECT_TRUE(lng_parse(s.str()));
    }
    ~english_texts() { lng_parse(""); }
};

// ev_peer_stats for the peer's first link with every round-trip sample
// `rtt` ms.
bytes rtt_stats_msg(const std::string& id, uint32_t rtt)
{
    bytes m(1, char(IPC_ev_peer_stats));
    msg_put_string(m, id);
    msg_put_u8(m, 1);
    stats_ctrl ctrl(1000, 4);
    ctrl.first = 1000;
    ctrl.last = 9000;
    stats_ctrl_write(m, &ctrl);
    tunnel_stats t;
    tunnel_stats_write(m, t);
    bytes links;
    link_stats l;
    l.rtt.buckets.assign(4, rtt);
    msg_put_u8(links, 0);
    link_stats_write(links, l);
    msg_put_string(m, links);
    return m;
}

struct peer_label : ::testing::Test, peer_dialog_fixture {
    english_texts texts;
    win32_peer* peer = nullptr;

    peer_label()
    {
        peer = add_peer(anna, "anna");
        add_links(peer, 1);
    }

    std::unique_ptr<CDialogPeerLabel> open(const std::string& id, int refresh_ms = 50)
    {
        auto d = std::make_unique<CDialogPeerLabel>(u, nullptr, u"$NICK - $VIP", u"$NICK", id);
        d->set_refresh_interval(refresh_ms);
        d->Create();
        return d;
    }
    static QTreeWidget* list(const CDialogPeerLabel& d) { return d.item<QTreeWidget>(IDC_MACROS); }
    static QString value(const CDialogPeerLabel& d, int row) { return list(d)->topLevelItem(row)->text(1); }
    static QPushButton* more(const CDialogPeerLabel& d) { return d.item<QPushButton>(IDC_MORE); }
};

enum { row_nick = 1, row_ping = 2 };

} // namespace

TEST_F(peer_label, the_list_holds_the_macros_with_their_tips_and_captions)
{
    auto d = open(anna);
    QTreeWidget* l = list(*d);
    ASSERT_EQ(l->topLevelItemCount(), 14);
    const char* names[] = {"$ID", "$NICK", "$PING", "$RX", "$RX_LOSS", "$RX_SPEED", "$TX",
                           "$TX_LOSS", "$TX_SPEED", "$VIP", "$VIP4", "$VIP6", "$IPALIAS", "$IP"};
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(l->topLevelItem(i)->text(0), names[i]);
        EXPECT_EQ(l->topLevelItem(i)->toolTip(0).isEmpty(), i >= 10) << names[i];
    }
    EXPECT_EQ(l->topLevelItem(row_ping)->toolTip(1), "Ping roundtrip time");
    EXPECT_EQ(l->headerItem()->text(0), "Macro");
    EXPECT_EQ(l->headerItem()->text(1), "Value");
    EXPECT_EQ(more(*d)->text(), "&More >>");
    EXPECT_EQ(d->windowTitle(), "Change Peer Label");
    // The program's icon in its caption and taskbar entry, as every window.
    const QImage icon = d->windowIcon().pixmap(32, 32).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon, load_icon_resource(129).pixmap(32, 32).toImage());
    // Every row shows: the list is fitted to them.
    QRect last = l->visualItemRect(l->topLevelItem(13));
    EXPECT_GE(l->viewport()->height(), last.bottom() + 1);
}

// Acceptance: the nickname at opening; after More the round-trip time
// follows the statistics within a tick; collapsed, the values stand still;
// the peer's removal closes the dialog.
TEST_F(peer_label, values_follow_the_peer_only_while_the_list_shows)
{
    engine(rtt_stats_msg(anna, 30));
    auto d = open(anna);
    EXPECT_EQ(value(*d, row_nick), "anna");
    EXPECT_EQ(value(*d, row_ping), "30 ms");
    ASSERT_TRUE(d->collapsed());
    const int folded = d->height();

    QTest::mouseClick(more(*d), Qt::LeftButton);
    EXPECT_FALSE(d->collapsed());
    EXPECT_EQ(d->height(), folded + d->expandable_height());
    EXPECT_EQ(more(*d)->text(), "<< &Less");
    QSignalSpy ticks(d.get(), &CDialogPeerLabel::ticked);
    engine(rtt_stats_msg(anna, 70));
    ASSERT_TRUE(ticks.wait(2000));
    EXPECT_EQ(value(*d, row_ping), "70 ms");

    QTest::mouseClick(more(*d), Qt::LeftButton);
    EXPECT_TRUE(d->collapsed());
    EXPECT_EQ(d->height(), folded);
    engine(rtt_stats_msg(anna, 90));
    ASSERT_TRUE(ticks.wait(2000));
    EXPECT_EQ(value(*d, row_ping), "70 ms");

    del_peer(anna);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), IDCANCEL);
    EXPECT_EQ(u.listener_count(), 0u);
}

TEST_F(peer_label, without_a_peer_no_values_and_no_timer)
{
    auto d = open("");
    ASSERT_TRUE(d->isVisible());
    QTest::mouseClick(more(*d), Qt::LeftButton);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(value(*d, i), "") << i;
    QSignalSpy ticks(d.get(), &CDialogPeerLabel::ticked);
    // A peer's removal is nothing to a dialog without one.
    del_peer(anna);
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(ticks.wait(200));
    QTest::mouseClick(d->item<QPushButton>(IDOK), Qt::LeftButton);
    EXPECT_EQ(d->result(), IDOK);
}

// Set returns the edits' templates, at most 128 UTF-16 code units each;
// Cancel returns none of the edits, and the peer gone before Set or at a
// tick ends the dialog with IDCANCEL.
TEST_F(peer_label, set_returns_the_templates_within_their_limit)
{
    auto cancelled = open(anna);
    cancelled->item<QLineEdit>(IDC_LABEL_CONN)->setText("$ID");
    QPushButton* cancel = cancelled->item<QPushButton>(IDCANCEL);
    ASSERT_TRUE(cancel && cancel->isVisible());
    EXPECT_EQ(cancel->text(), "Cancel");
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(cancelled->isVisible());
    EXPECT_EQ(cancelled->result(), IDCANCEL);
    EXPECT_EQ(cancelled->connected, u"$NICK - $VIP");

    auto d = open(anna);
    QLineEdit* conn = d->item<QLineEdit>(IDC_LABEL_CONN);
    QLineEdit* disc = d->item<QLineEdit>(IDC_LABEL_DISC);
    EXPECT_EQ(conn->text(), "$NICK - $VIP");
    EXPECT_EQ(disc->text(), "$NICK");
    conn->setText(QString(129, QChar(u'\u00e9')));
    disc->clear();
    QTest::keyClick(d.get(), Qt::Key_Return);
    EXPECT_EQ(d->result(), IDOK);
    EXPECT_EQ(d->connected, std::u16string(128, u'\u00e9'));
    EXPECT_EQ(d->disconnected, u"");

    // The peer gone before Set.
    auto gone = open(anna);
    u.take_peer(anna);
    QTest::mouseClick(gone->item<QPushButton>(IDOK), Qt::LeftButton);
    EXPECT_EQ(gone->result(), IDCANCEL);
    EXPECT_EQ(gone->connected, u"$NICK - $VIP");

    // Gone at a tick, and gone at opening.
    add_peer(anna, "anna");
    auto tick = open(anna);
    u.take_peer(anna);
    QSignalSpy ticks(tick.get(), &CDialogPeerLabel::ticked);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tick->isVisible(); }, 2000));
    EXPECT_EQ(tick->result(), IDCANCEL);
    EXPECT_EQ(ticks.count(), 0);
    CDialogPeerLabel never(u, nullptr, u"", u"", anna);
    EXPECT_EQ(never.DoModal(), IDCANCEL);
}

// More twice returns to the folded height and the first text, and gives
// the focus back to the template edit that had it last.
TEST_F(peer_label, more_keeps_the_last_template_edit_focused)
{
    auto d = open(anna);
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    QLineEdit* disc = d->item<QLineEdit>(IDC_LABEL_DISC);
    const int folded = d->height();
    disc->setFocus();
    QTest::mouseClick(more(*d), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), disc);
    QTest::mouseClick(more(*d), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), disc);
    EXPECT_EQ(d->height(), folded);
    EXPECT_EQ(more(*d)->text(), "&More >>");
}

TEST_F(peer_label, managed_mode_that_closes_dialogs_ends_it)
{
    struct tcase {
        uint32_t bits2;
        bool ends;
    } cases[] = {{1, false}, {3, false}, {2, true}};
    for (const tcase& c : cases) {
        auto d = open(anna);
        shared_state s;
        s.bits2 = c.bits2;
        engine(state_msg(s));
        EXPECT_EQ(!d->isVisible(), c.ends) << c.bits2;
        d->EndDialog(IDCANCEL);
    }
}
