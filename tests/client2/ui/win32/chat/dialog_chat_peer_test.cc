// A peer's chat window: its lines, the send checks and results, and the
// typing notices both ways.

#include "client2/ui/win32/chat/dialog_chat_peer.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "../chat_window_fixture.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextLayout>
#include "client2/shared/ipc_limits.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "platform/local_time.h"
#include "support/log_capture.h"

namespace {

using peer_chat = peer_chat_fixture;

std::string live_header(uint32_t time, const char* mark)
{
    local_time t = local_time_of(time);
    char s[64];
    snprintf(s, sizeof s, "[%02d:%02d:%02d]%s\t", t.hour, t.minute, t.second, mark);
    return s;
}

} // namespace

TEST_F(peer_chat, lines_by_direction)
{
    const uint32_t t = 1700000000;
    w->AddMessage("in", CHAT_received, t, false);
    w->AddMessage("out", CHAT_own, t, false);
    w->AddMessage("[bob] is online", CHAT_system, t, false);
    chat_log_entry old;
    old.direction = '<';
    old.msg = {"", t, "earlier"};
    w->AddHistoryLine(old);
    std::string text = history_text(*w);
    local_time lt = local_time_of(t);
    char hist[64];
    snprintf(hist, sizeof hist, "[%02d/%02d %02d:%02d:%02d] You: earlier\n", lt.month, lt.day, lt.hour, lt.minute,
             lt.second);
    EXPECT_EQ(text, live_header(t, " bob:") + "in\n" + live_header(t, " You:") + "out\n" + live_header(t, "") +
                        "[bob] is online\n" + hist);
    // History lines record no runs and take the history colour.
    EXPECT_EQ(w->runs().size(), 6u);
    EXPECT_EQ(color_at(w->history()->document(), w->position() - 3), f.cfg.colors.log_history);

    // An unknown direction is logged and adds nothing.
    log_capture log;
    old.direction = 'x';
    w->AddHistoryLine(old);
    EXPECT_TRUE(log.contains("assert")) << log.text();
    EXPECT_EQ(history_text(*w), text);

    // The tab stop sits at the width of the widest header: a body starts
    // there, wherever its own header ends.
    QTextDocument* doc = w->history()->document();
    w->show();
    doc->documentLayout()->documentSize();
    QTextBlock first = doc->begin();
    QTextLine line = first.layout()->lineAt(0);
    const int body = first.text().indexOf(u'\t') + 1;
    // The headers name the sender in words; the tab stop is past the longer name.
    const QFontMetricsF fm(doc->defaultFont());
    const qreal you = fm.horizontalAdvance(QStringLiteral(" You:"));
    const qreal bob = fm.horizontalAdvance(QStringLiteral(" bob:"));
    const qreal sample = fm.horizontalAdvance(QStringLiteral("[24:99:99] ")) + std::max(you, bob);
    EXPECT_NEAR(line.cursorToX(body) - line.cursorToX(0), sample, 1.0);
}

// A message wider than the history wraps under its own text, clear of
// the time and the name: a live line under the tab stop, a line from the
// log right after its header, at any zoom. A name wider than the tab stop
// (here one that came after the window opened), in any script, moves the
// body and its wrapped lines along.
TEST_F(peer_chat, a_wrapped_message_continues_under_its_text)
{
    const uint32_t t = 1700000000;
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "word" + std::to_string(i) + " ";
    w->show();
    w->AddMessage(text, CHAT_own, t, false);
    p->nickname = "J\u00fcrgen Schneider";
    w->AddMessage(text, CHAT_received, t, false);
    chat_log_entry old;
    old.direction = '>';
    old.msg = {"", t, text};
    w->AddHistoryLine(old);
    w->AddMessage("[J\u00fcrgen] is online", CHAT_system, t, false);

    QTextBrowser* box = w->history();
    QTextDocument* doc = box->document();
    auto x_at = [&](int pos) {
        QTextCursor c(doc);
        c.setPosition(pos);
        return box->cursorRect(c).left();
    };
    const QString marks[] = {QStringLiteral(" You:"), QStringLiteral(" J\u00fcrgen Schneider:"),
                             QStringLiteral(" J\u00fcrgen Schneider:")};
    for (int zoom : {chat_zoom_default, chat_zoom_default + 5}) {
        ASSERT_TRUE(w->SetZoom(zoom));
        doc->documentLayout()->documentSize();
        const int edge = x_at(doc->lastBlock().position()); // the empty paragraph after the last line
        QTextBlock b = doc->begin();
        for (int n = 0; n < 3; b = b.next(), ++n) {
            ASSERT_TRUE(b.isValid());
            EXPECT_TRUE(b.text().contains(marks[n])) << b.text().toStdString();
            const int body = b.position() + int(b.text().indexOf(QStringLiteral("word0")));
            ASSERT_GE(b.layout()->lineCount(), 3) << "zoom " << zoom;
            // The header starts at the edge, as an unwrapped line does.
            EXPECT_NEAR(x_at(b.position()), edge, 1) << "line " << n << ", zoom " << zoom;
            for (int l = 1; l < b.layout()->lineCount(); ++l)
                EXPECT_NEAR(x_at(b.position() + b.layout()->lineAt(l).textStart()), x_at(body), 1)
                    << "line " << n << ", row " << l << ", zoom " << zoom;
        }
    }
}

TEST_F(peer_chat, the_encryption_label_names_the_cipher)
{
    EXPECT_EQ(w->encryption_label()->text(), "Secured with AES-256");
    EXPECT_TRUE(w->encryption_label()->font().bold());
    EXPECT_TRUE(w->encryption_label()->isHidden());
    w->ShowEncryptionLabel(true);
    EXPECT_FALSE(w->encryption_label()->isHidden());
    EXPECT_TRUE(w->encryption_shown);
}

TEST_F(peer_chat, send_checks_refuse_with_a_balloon_at_the_input)
{
    struct row {
        uint32_t state;
        bool peer_known;
        uint32_t peer_bits;
        uint32_t balloon; // 0: sent
    } rows[] = {
        {2, true, 0x1000, IDS_CHAT_E_ONLINE},
        {STATE_online, false, 0x1000, IDS_CHAT_E_PEER_GONE},
        {STATE_online, true, 0x20, IDS_CHAT_E_DISABLED},
        {STATE_online, true, 0, 0}, // a zero flag word does not block
        {STATE_online, true, 0x1020, 0},
    };
    for (const row& r : rows) {
        ui_fixture g;
        g.sta.state = r.state;
        if (r.peer_known)
            g.add_peer("111-222-333")->bits = r.peer_bits;
        CDialogChatPeer c(g.u, g.cfg, "111-222-333", nullptr);
        c.OnInitDialog();
        c.show();
        c.input()->setPlainText("hello");
        QTest::keyClick(c.input(), Qt::Key_Return);
        SCOPED_TRACE(r.balloon);
        if (r.balloon) {
            EXPECT_TRUE(g.link.sent.empty());
            EXPECT_EQ(c.balloon().shown_id(), uint32_t(IDC_CHAT_INPUT));
            EXPECT_EQ(c.balloon().shown_text().toStdString(), lng_text(1, r.balloon, 0));
            EXPECT_FALSE(c.sending());
        } else {
            ASSERT_EQ(g.link.sent.size(), 1u);
            EXPECT_EQ(uint8_t(g.link.sent[0][0]), IPC_im_message);
            EXPECT_TRUE(c.sending());
            EXPECT_TRUE(c.input()->isReadOnly());
            // A second Enter while the first waits sends nothing.
            QTest::keyClick(c.input(), Qt::Key_Return);
            EXPECT_EQ(g.link.sent.size(), 1u);
        }
        EXPECT_EQ(c.input()->toPlainText(), "hello");
    }
    // An empty input sends nothing and shows nothing.
    w->show();
    QTest::keyClick(w->input(), Qt::Key_Return);
    EXPECT_TRUE(f.link.sent.empty());
    EXPECT_EQ(w->balloon().shown_id(), 0u);
}

TEST_F(peer_chat, send_results)
{
    w->show();
    w->connected = true;
    f.cfg.chat_typing = false;
    auto send = [&] {
        w->input()->setPlainText("try");
        w->OnOK();
        ASSERT_TRUE(w->sending());
    };
    // 6: the peer is offline; 3: it is gone; busy: the tunnel still carries
    // earlier texts; refused: the peer's engine holds too much unread chat.
    // The text stays for another try.
    for (auto [result, text] : {std::pair{6, IDS_CHAT_E_OFFLINE}, std::pair{3, IDS_CHAT_E_PEER_GONE},
                                std::pair{int(IPCR_busy), IDS_CHAT_E_BUSY},
                                std::pair{int(IPCR_refused), IDS_CHAT_E_REFUSED}}) {
        send();
        w->OnSendResult(uint8_t(result));
        EXPECT_EQ(w->balloon().shown_text().toStdString(), lng_text(1, text, 0));
        EXPECT_EQ(w->input()->toPlainText(), "try");
        EXPECT_FALSE(w->input()->isReadOnly());
        EXPECT_FALSE(w->sending());
    }
    EXPECT_EQ(history_text(*w), "");

    // Anything else: the own line, an empty input, the notice allowed again.
    send();
    w->notice_sent = true;
    w->SetTimer(TIMER_chat_notice, 2000);
    w->OnSendResult(IPCR_ok);
    EXPECT_NE(history_text(*w).find(" You:\ttry\n"), std::string::npos);
    EXPECT_TRUE(w->input()->document()->isEmpty());
    EXPECT_FALSE(w->notice_sent);
    EXPECT_FALSE(w->timer(TIMER_chat_notice).isActive());

    // A result nobody waits for is logged and changes nothing.
    log_capture log;
    w->OnSendResult(IPCR_ok);
    EXPECT_TRUE(log.contains("m_sending")) << log.text();
    std::string text = history_text(*w);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

// A chat message holds at most chat_text_max bytes of UTF-8: a text of the
// bound goes; one over it, counted in bytes (two-byte letters pass it at
// half as many letters), is refused at the input in words that give the
// bound and the text's size, and the input keeps it. The engine's refusal
// (7) says the same. Before, the window sent it, and the engine ended the
// link on a frame over its limit.
TEST_F(peer_chat, a_text_over_the_chat_bound_is_refused_in_words_and_kept)
{
    w->show();
    // In lines of 100 bytes, as a paste brings them: one paragraph of a
    // million letters takes the text box minutes to lay out.
    const QString at_bound = (QString(99, u'x') + u'\n').repeated(int(chat_text_max / 100));
    const QString over = at_bound + u'x';
    // 505,052 letters, 1,000,002 bytes.
    const QString wide = (QString(49, QChar(0xE9)) + u'\n').repeated(10101) + QChar(0xE9) + u'x';
    const struct {
        const char* name;
        const QString& text;
        const char* size; // as the words give it; none: sent
    } rows[] = {
        {"one byte over", over, "1,000,001"},
        {"two-byte letters", wide, "1,000,002"},
        {"at the bound", at_bound, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        f.link.sent.clear();
        w->input()->setPlainText(r.text);
        QTest::keyClick(w->input(), Qt::Key_Return);
        EXPECT_EQ(w->input()->toPlainText(), r.text);
        if (!r.size) {
            ASSERT_EQ(sent(IPC_im_message), 1u);
            EXPECT_TRUE(w->sending());
            break;
        }
        EXPECT_EQ(sent(IPC_im_message), 0u);
        EXPECT_FALSE(w->sending());
        const std::string said = w->balloon().shown_text().toStdString();
        EXPECT_NE(said.find("at most 1,000,000 bytes"), std::string::npos) << said;
        EXPECT_NE(said.find(std::string("this one has ") + r.size), std::string::npos) << said;
    }
    w->balloon().Hide();
    w->OnSendResult(IPCR_too_long);
    EXPECT_NE(w->balloon().shown_text().toStdString().find("at most 1,000,000 bytes"), std::string::npos);
    EXPECT_EQ(w->input()->toPlainText(), at_bound);
    EXPECT_FALSE(w->input()->isReadOnly());
    EXPECT_EQ(history_text(*w), "");
}

// The link died while a message was on its way: no answer comes, so the
// input keeps the text and takes input again, and the window says that it
// may not have gone. Before, the window waited for the answer for ever.
TEST_F(peer_chat, a_message_on_its_way_when_the_link_dies_stays_in_the_input)
{
    w->show();
    w->input()->setPlainText("are you there?");
    QTest::keyClick(w->input(), Qt::Key_Return);
    ASSERT_TRUE(w->sending());
    ui_broadcast(f.u, [](ui_cb* c) { c->on_ipc_dead(false); });
    EXPECT_FALSE(w->sending());
    EXPECT_FALSE(w->input()->isReadOnly());
    EXPECT_EQ(w->input()->toPlainText(), "are you there?");
    EXPECT_EQ(w->balloon().shown_text().toStdString(), lng_text(1, IDS_CHAT_E_LINK_ENDED, 0));
    EXPECT_EQ(history_text(*w), "");
}

TEST_F(peer_chat, typing_notices_go_out_at_most_once_per_two_seconds)
{
    EXPECT_EQ(w->timer(TIMER_chat_notice).isActive(), false);
    // Five seconds of steady typing, a key every 100 ms, with the notice
    // timer fired whenever its period has passed.
    auto type_for_5s = [&] {
        int due = -1;
        for (int ms = 0; ms <= 5000; ms += 100) {
            if (due >= 0 && ms >= due) {
                w->OnTimer(TIMER_chat_notice);
                due = -1;
            }
            bool was = w->timer(TIMER_chat_notice).isActive();
            QTest::keyClick(w->input(), Qt::Key_A);
            if (!was && w->timer(TIMER_chat_notice).isActive()) {
                EXPECT_EQ(w->timer(TIMER_chat_notice).interval(), 2000);
                due = ms + 2000;
            }
        }
    };
    w->show();
    w->connected = true;
    type_for_5s();
    EXPECT_EQ(sent(IPC_im_typing), 3u);

    // With Chat.Typing off nothing goes out (the 2 s window still runs).
    f.link.sent.clear();
    w->input()->clear();
    w->OnTimer(TIMER_chat_notice);
    f.cfg.chat_typing = false;
    type_for_5s();
    EXPECT_EQ(sent(IPC_im_typing), 0u);

    // Nor to a peer without a link.
    f.cfg.chat_typing = true;
    w->connected = false;
    w->OnTimer(TIMER_chat_notice);
    type_for_5s();
    EXPECT_EQ(sent(IPC_im_typing), 0u);
}

TEST_F(peer_chat, the_peers_typing_notice_shows_for_five_seconds)
{
    w->SetTyping(true);
    EXPECT_EQ(w->typing_label()->text().toStdString(), lng_text(1, IDS_CHAT_TYPING, 0));
    EXPECT_EQ(w->timer(TIMER_chat_typing).interval(), 5000);
    EXPECT_TRUE(w->timer(TIMER_chat_typing).isActive());
    // Without a message it goes when the timer fires.
    w->OnTimer(TIMER_chat_typing);
    EXPECT_EQ(w->typing_label()->text(), "");
    EXPECT_FALSE(w->timer(TIMER_chat_typing).isActive());

    // A received message takes it away at once; an own line does not.
    w->SetTyping(true);
    w->AddMessage("mine", CHAT_own, 0, false);
    EXPECT_NE(w->typing_label()->text(), "");
    w->AddMessage("theirs", CHAT_received, 0, false);
    EXPECT_EQ(w->typing_label()->text(), "");
    EXPECT_FALSE(w->timer(TIMER_chat_typing).isActive());
}
