// A network's chat window: header lines with the indented text below, the
// send checks and the send results.

#include "client2/ui/win32/chat/dialog_chat_net.h"

#include <QTest>
#include <QTextBlock>

#include "../chat_window_fixture.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/main_window/dialog_main.h"
#include "client2/ui/win32/chat/peer_label.h"
#include "platform/local_time.h"
#include "support/log_capture.h"

namespace {

// Opens one chat window on an online network before each test, so a test can add messages or send
// at once. The starting state passes the send checks; the table in send_checks_and_results shows
// that each part of it is needed.
struct net_chat : ::testing::Test {
    ui_fixture f;
    win32_network* n = nullptr;
    // Declared after f, so it is destroyed before the fixture it was built from.
    std::unique_ptr<CDialogChatNet> w;

    net_chat()
    {
        f.sta.state = STATE_online;
        n = f.add_network("net-1");
        // Both values matter: with either perm or bits at 0, a send ends in IDS_NCHAT_E_DISABLED.
        n->perm = 0x4;
        n->bits = 0x2;
        w = std::make_unique<CDialogChatNet>(f.u, f.cfg, n->id, nullptr);
        w->OnInitDialog();
    }
};

// Builds the expected line prefix from the local time, so the comparison holds in whatever time
// zone the test runs. For 1700000000 in UTC it gives "[22:13:20] " and a tab.
std::string stamp(uint32_t time)
{
    local_time t = local_time_of(time);
    char s[32];
    snprintf(s, sizeof s, "[%02d:%02d:%02d] \t", t.hour, t.minute, t.second);
    return s;
}

} // namespace

TEST_F(net_chat, every_line_but_a_system_line_has_its_text_indented_below)
{
    const uint32_t t = 1700000000;
    win32_peer* bob = f.add_peer("111-222-333", "bob");
    std::string label = peer_label_text(f.cfg, bob).toStdString();
    w->AddMessage("welcome", CHAT_notice, "", t, false);
    w->AddMessage("hi all", CHAT_received, bob->id, t, false);
    // No peer with this id was added, so the expected header is the bare time stamp, with no
    // bracketed label after it.
    w->AddMessage("who?", CHAT_received, "999-999-999", t, false);
    w->AddMessage("me", CHAT_own, "", t, false);
    w->AddMessage("[bob] joined the network", CHAT_system, "", t, false);
    std::string s = stamp(t);
    EXPECT_EQ(history_text(*w), s + lng_text(1, IDS_MSG_NETWORK, 0) + "\nwelcome\n" + s + "[" + label +
                                    "]\nhi all\n" + s + "\nwho?\n" + s + "\nme\n" + s + "[bob] joined the network\n");

    // Headers flush left, bodies one indent in; one run per paragraph.
    QTextDocument* doc = w->history()->document();
    std::vector<int> indents;
    // The document ends in an empty block of length 1, the one after the last newline; the length
    // test stops there so it adds no tenth indent.
    for (QTextBlock b = doc->begin(); b.isValid() && b.length() > 1; b = b.next())
        indents.push_back(b.blockFormat().indent());
    EXPECT_EQ(indents, (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1, 0}));
    // Four messages give a header and a body each, and the system line is a single paragraph: 4 *
    // 2 + 1 = 9. Even indexes up to 6 are therefore headers, odd ones bodies, and 8 is the system
    // line.
    EXPECT_EQ(w->runs().size(), 9u);
    const chat_colors& c = f.cfg.colors;
    EXPECT_EQ(color_at(doc, w->runs()[0].start), c.log_network1);
    EXPECT_EQ(color_at(doc, w->runs()[1].start), c.log_network2);
    EXPECT_EQ(color_at(doc, w->runs()[3].start), c.log_peer2);
    EXPECT_EQ(color_at(doc, w->runs()[7].start), c.log_self2);
    EXPECT_EQ(color_at(doc, w->runs()[8].start), c.log_system1);

    // A loaded line shows its date, in the history colour, without runs.
    chat_log_entry old;
    old.direction = '>';
    old.msg = {bob->id, t, "earlier"};
    w->AddHistoryLine(old);
    EXPECT_EQ(w->runs().size(), 9u);
    EXPECT_EQ(color_at(doc, w->position() - 3), c.log_history);

    // Must exist before the bad entry is added, as it has to catch what that call logs. An unknown
    // direction leaves the history as it was and logs an assert.
    log_capture log;
    old.direction = '?';
    std::string before = history_text(*w);
    w->AddHistoryLine(old);
    EXPECT_EQ(history_text(*w), before);
    EXPECT_TRUE(log.contains("assert")) << log.text();
}

TEST_F(net_chat, send_checks_and_results)
{
    // Each row but the last spoils one condition of a good send, so the balloon can be traced to
    // that condition alone. The last row spoils none and must send.
    struct row {
        uint32_t state;
        bool known;
        bool online;
        uint32_t perm, bits;
        uint32_t balloon; // 0: sent
    } rows[] = {
        {2, true, true, 4, 2, IDS_NCHAT_E_OFFLINE},
        {STATE_online, false, true, 4, 2, IDS_NCHAT_E_NOT_A_MEMBER},
        {STATE_online, true, false, 4, 2, IDS_NCHAT_E_OFFLINE},
        {STATE_online, true, true, 0, 2, IDS_NCHAT_E_DISABLED},
        {STATE_online, true, true, 4, 0, IDS_NCHAT_E_DISABLED},
        {STATE_online, true, true, 4, 2, 0},
    };
    for (const row& r : rows) {
        // A new fixture for each row keeps sent packets and balloons of one row out of the next.
        ui_fixture g;
        g.sta.state = r.state;
        // When not known, the network is never added, yet the window still opens on its id and the
        // send is turned down as not a member.
        if (r.known) {
            win32_network* m = g.add_network("net-1", r.online);
            m->perm = r.perm;
            m->bits = r.bits;
        }
        CDialogChatNet c(g.u, g.cfg, "net-1", nullptr);
        c.OnInitDialog();
        c.show();
        c.input()->setPlainText("hello");
        // Goes through the key handling of the input box, whereas the later sends call OnOK
        // directly.
        QTest::keyClick(c.input(), Qt::Key_Return);
        SCOPED_TRACE(r.balloon);
        if (r.balloon) {
            EXPECT_TRUE(g.link.sent.empty());
            EXPECT_EQ(c.balloon().shown_text().toStdString(), lng_text(1, r.balloon, 0));
        } else {
            // ASSERT rather than EXPECT, since the next line indexes sent[0].
            ASSERT_EQ(g.link.sent.size(), 1u);
            EXPECT_EQ(g.link.sent[0].substr(0, 2), std::string("\x08\x01", 2));
        }
    }

    w->show();
    // Busy: no member took it; refused: every member that got it refused it.
    for (auto [result, text] : {std::pair{3, IDS_NCHAT_E_NOT_A_MEMBER}, std::pair{6, IDS_NCHAT_E_OFFLINE},
                                std::pair{int(IPCR_busy), IDS_NCHAT_E_BUSY},
                                std::pair{int(IPCR_refused), IDS_NCHAT_E_REFUSED}}) {
        w->input()->setPlainText("again");
        w->OnOK();
        // The send must be pending here, so that the balloon below comes from the result and not
        // from a check that stopped the send.
        ASSERT_TRUE(w->sending());
        w->OnSendResult(uint8_t(result));
        EXPECT_EQ(w->balloon().shown_text().toStdString(), lng_text(1, text, 0));
        EXPECT_EQ(w->input()->toPlainText(), "again");
    }
    // Sends the "again" that the last failed round left in the input box; nothing is typed anew.
    w->OnOK();
    w->OnSendResult(IPCR_ok);
    EXPECT_NE(history_text(*w).find("\nagain\n"), std::string::npos);
    EXPECT_TRUE(w->input()->document()->isEmpty());
    EXPECT_FALSE(w->input()->isReadOnly());
    EXPECT_EQ(history_text(*w).find("did not reach"), std::string::npos);

    // Sent, but not to every member: the line after it names those it
    // missed as the member list does (the fixture's labels render nothing,
    // so by the nickname), an unknown one by its id.
    const win32_peer* bob = f.add_peer("111-222-333", "bob");
    // Guards the expected text below: "bob" stands in the line only because his rendered label is
    // empty.
    ASSERT_TRUE(peer_label_text(f.cfg, bob).isEmpty());
    w->input()->setPlainText("some");
    w->OnOK();
    w->OnSendResult(IPCR_ok, {bob->id, "999-999-999"});
    const std::string shown = history_text(*w);
    const std::string line = chat_format(IDS_NCHAT_NOT_REACHED, "bob, 999-999-999");
    EXPECT_NE(shown.find("\nsome\n"), std::string::npos) << shown;
    // Needed before the order check: if the line were absent, find would return npos, the largest
    // value, and the less-than below would still pass.
    EXPECT_NE(shown.find(line), std::string::npos) << shown;
    EXPECT_LT(shown.find("\nsome\n"), shown.find(line));
}
