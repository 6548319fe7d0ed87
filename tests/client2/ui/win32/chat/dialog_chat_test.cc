// The chat window base, through a peer's window: zoom by wheel and key,
// the coloured runs and their re-colouring, links, the paged chat-log
// load, the context menus, hiding, flashing and the saved place; and what
// the user pastes into the input, by every way text comes in at once: a
// paste that would take the input past the bound a chat message holds
// (1,000,000 bytes of UTF-8, as the send counts them) is refused at the
// input in words that give the bound, nothing of it inserted and the typed
// text kept; one that keeps within it goes in. Before, every paste went
// in, and one of 20 MiB held the window for good while the box laid it out.

#include "client2/ui/win32/chat/dialog_chat.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>

#include <functional>

#include "../chat_window_fixture.h"
#include "client2/shared/ipc_limits.h"
#include "client2/ui/chat/chat_links.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "../skinned_menu_probe.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "platform/local_time.h"
#include "../recording_launcher.h"
#include "support/hex.h"
#include "support/log_capture.h"

namespace {

using chat_base = peer_chat_fixture;

void ctrl_wheel(QWidget* viewport, int dy)
{
    QPointF at(10, 10);
    QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::ControlModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &e);
}

void ctrl_key(QWidget* w, Qt::Key key, bool repeat = false)
{
    QKeyEvent e(QEvent::KeyPress, key, Qt::ControlModifier, QString(), repeat);
    QApplication::sendEvent(w, &e);
}

double point_size(QTextDocument* doc) { return doc->defaultFont().pointSizeF(); }

chat_log_entry log_line(const std::string& text, char direction = '>')
{
    chat_log_entry e;
    e.direction = uint8_t(direction);
    e.msg.text = text;
    e.msg.time = 1700000000;
    return e;
}

// The im_load_log requests sent so far as "offset count third".
std::vector<std::string> load_requests(const recording_ipc_peer& link)
{
    std::vector<std::string> out;
    for (const bytes& m : link.sent) {
        if (m.empty() || uint8_t(m[0]) != IPC_im_load_log)
            continue;
        parser p(m);
        msg_get_u8(p);
        msg_get_u8(p);
        msg_get_string(p);
        uint32_t a = msg_get_u32(p), b = msg_get_u32(p), c = msg_get_u32(p);
        out.push_back(std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
    }
    return out;
}

bool greyed(QMenu* m, uint32_t id) { return !cx_menu_find(m, cx_menu_item::command(id))->isEnabled(); }

} // namespace

TEST_F(chat_base, zoom_stays_within_its_table_and_scales_both_boxes)
{
    QTextDocument* in = w->input()->document();
    QTextDocument* hist = w->history()->document();
    double in100 = point_size(in), hist100 = point_size(hist);
    ASSERT_GT(in100, 0);
    EXPECT_EQ(w->zoom_index(), 3);

    // Ctrl+wheel away from the user at index 13 stays at 200 %.
    ASSERT_TRUE(w->SetZoom(12));
    ctrl_wheel(w->history()->viewport(), 120);
    EXPECT_EQ(w->zoom_index(), 13);
    ctrl_wheel(w->input()->viewport(), 120);
    EXPECT_EQ(w->zoom_index(), 13);
    EXPECT_DOUBLE_EQ(point_size(in), in100 * 2);
    EXPECT_DOUBLE_EQ(point_size(hist), hist100 * 2);
    // The tab stop scales with the text.
    auto tab = [&] { return hist->lastBlock().blockFormat().tabPositions().value(0).position; };
    EXPECT_GT(tab(), 0);
    const double tab200 = tab();
    ctrl_wheel(w->input()->viewport(), -120);
    EXPECT_EQ(w->zoom_index(), 12);

    // Ctrl+"]" at 12 would be 14: not taken; Ctrl+"[" at 1 stays at 1.
    ctrl_key(w->input(), Qt::Key_BracketRight);
    EXPECT_EQ(w->zoom_index(), 12);
    ASSERT_TRUE(w->SetZoom(1));
    ctrl_key(w->input(), Qt::Key_BracketLeft);
    EXPECT_EQ(w->zoom_index(), 1);
    EXPECT_DOUBLE_EQ(tab() * 2 / 0.8, tab200);
    ctrl_key(w->input(), Qt::Key_BracketRight);
    EXPECT_EQ(w->zoom_index(), 3 + 0);
    // A held key zooms only on its first press.
    ctrl_key(w->input(), Qt::Key_BracketRight, true);
    EXPECT_EQ(w->zoom_index(), 3);

    // Ctrl+"0" from anywhere: index 3, both boxes at 100 %.
    for (int start : {0, 7, 13}) {
        ASSERT_TRUE(w->SetZoom(start));
        ctrl_key(w->input(), Qt::Key_0);
        EXPECT_EQ(w->zoom_index(), 3);
        EXPECT_DOUBLE_EQ(point_size(in), in100);
        EXPECT_DOUBLE_EQ(point_size(hist), hist100);
    }
    // Neither the keys nor a wheel without Ctrl type or zoom.
    EXPECT_TRUE(in->isEmpty());
}

TEST_F(chat_base, runs_cover_each_header_and_body_and_follow_colour_changes)
{
    chat_colors& c = f.cfg.colors;
    w->AddMessage("hi there", CHAT_received, 1700000000, false);
    w->AddMessage("me too", CHAT_own, 1700000001, false);
    ASSERT_EQ(w->runs().size(), 4u);
    QTextDocument* doc = w->history()->document();
    // Every character lies in exactly one run, the line breaks included.
    EXPECT_EQ(w->runs()[0].start, 0);
    for (size_t i = 1; i < w->runs().size(); ++i)
        EXPECT_EQ(w->runs()[i].start, w->runs()[i - 1].end);
    EXPECT_EQ(w->runs().back().end, w->position());
    EXPECT_EQ(w->position(), doc->characterCount() - 1);

    int body = w->runs()[1].start;
    EXPECT_EQ(color_at(doc, 0), c.log_peer1);
    EXPECT_EQ(color_at(doc, body), c.log_peer2);
    EXPECT_EQ(color_at(doc, w->runs()[2].start), c.log_self1);

    // A loaded page keeps the history colour through a change of colours.
    f.cfg.chat_log_count = 5;
    w->OnHistoryMenuCommand(ID_CHAT_LOAD);
    w->OnHistoryLoaded(IPCR_ok, 0, {log_line("old")}, 0);
    int old_line = w->runs()[4].start;

    c.log_peer1 = 0x0000FF;
    c.log_peer2 = 0x00FF00;
    c.log_history = 0x123456;
    c.log_back = 0x202020;
    w->ApplyColors();
    EXPECT_EQ(color_at(doc, 0), 0x0000FFu);
    EXPECT_EQ(color_at(doc, body), 0x00FF00u);
    EXPECT_EQ(color_at(doc, w->runs()[2].start), c.log_self1);
    EXPECT_EQ(color_at(doc, old_line), 0x123456u);
    EXPECT_EQ(gdi_colorref(w->history()->palette().color(QPalette::Base)), 0x202020u);
}

// New lines go in at the end without taking the user's selection or place:
// the view follows them while it is at the bottom, and keeps where the
// user scrolled up to until the user is back at the bottom.
TEST_F(chat_base, new_lines_keep_the_selection_and_follow_only_a_view_at_the_bottom)
{
    w->show();
    QScrollBar* bar = w->history()->verticalScrollBar();
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i)
            w->AddMessage("line " + std::to_string(i), CHAT_received, 1700000000, false);
    };
    add(60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 5000));

    QTextCursor selected(w->history()->document());
    selected.setPosition(1);
    selected.setPosition(6, QTextCursor::KeepAnchor);
    w->history()->setTextCursor(selected);
    bar->setValue(0);
    int most = bar->maximum();
    add(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > most; }, 5000));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(w->history()->textCursor().selectionStart(), 1);
    EXPECT_EQ(w->history()->textCursor().selectionEnd(), 6);

    bar->setValue(bar->maximum());
    most = bar->maximum();
    add(20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > most && bar->value() == bar->maximum(); }, 5000));
    EXPECT_EQ(w->history()->textCursor().selectionEnd(), 6);
}

TEST_F(chat_base, peer_text_is_shown_as_it_stands)
{
    w->AddMessage("<b>bold</b> &amp; [b]x[/b]", CHAT_received, 0, false);
    w->AddMessage(std::string("bad \xff\xfe utf8 \x01 \xef\xbf\xbc end"), CHAT_received, 0, false);
    std::string text = history_text(*w);
    EXPECT_NE(text.find("\t<b>bold</b> &amp; [b]x[/b]\n"), std::string::npos) << text;
    // Invalid UTF-8, control characters and the object marker show as the
    // replacement character.
    EXPECT_NE(text.find("bad \xef\xbf\xbd\xef\xbf\xbd utf8 \xef\xbf\xbd \xef\xbf\xbd end\n"), std::string::npos)
        << text;
    QTextDocument* doc = w->history()->document();
    EXPECT_EQ(doc->blockCount(), 3);
    EXPECT_FALSE(format_at(doc, int(text.find('<'))).fontWeight() > QFont::Normal);
}

TEST_F(chat_base, only_web_and_mail_runs_become_links_and_a_click_opens_one)
{
    recording_launcher launcher;
    w->AddMessage("see file:///etc/passwd or https://example.org/a", CHAT_received, 0, false);
    QTextDocument* doc = w->history()->document();
    QString text = doc->toPlainText();
    int file = int(text.indexOf("file:")), https = int(text.indexOf("https:"));
    EXPECT_FALSE(format_at(doc, file).isAnchor());
    EXPECT_TRUE(format_at(doc, https).isAnchor());
    EXPECT_TRUE(format_at(doc, https + 20).isAnchor());
    EXPECT_FALSE(format_at(doc, https - 1).isAnchor());
    // The link keeps its run's colour.
    EXPECT_EQ(color_at(doc, https), f.cfg.colors.log_peer2);

    w->resize(500, 300);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QTextCursor at(doc);
    at.setPosition(https + 5);
    QPoint point = w->history()->cursorRect(at).center();
    QTest::mouseClick(w->history()->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0], (std::vector<std::string>{"xdg-open", "https://example.org/a"}));

    // A click on the plain text opens nothing.
    at.setPosition(file + 3);
    QTest::mouseClick(w->history()->viewport(), Qt::LeftButton, Qt::NoModifier, w->history()->cursorRect(at).center());
    EXPECT_EQ(launcher.started.size(), 1u);
}

// An address typed into a long input by letters that go in together (all
// queued before the input takes the first) is underlined as when typed one
// by one; the words beside it are not.
TEST_F(chat_base, an_address_typed_at_once_into_a_long_input_is_underlined)
{
    CxRichEditCtrl* input = w->input();
    const QString before = QString(20000, u'x') + u' ';
    ASSERT_TRUE(input->PasteText(before));
    const QString typed = QStringLiteral("www.a.io x");
    for (QChar c : typed) {
        const int key = c == u'.' ? int(Qt::Key_Period)
                        : c == u' ' ? int(Qt::Key_Space)
                                    : int(Qt::Key_A + (c.unicode() - u'a'));
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(input, new QKeyEvent(type, key, Qt::NoModifier, QString(c)));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->toPlainText() == before + typed; }, 10000));
    const QList<QTextLayout::FormatRange> underlined = input->document()->lastBlock().layout()->formats();
    ASSERT_EQ(underlined.size(), 1);
    EXPECT_EQ(underlined[0].start, before.size());
    EXPECT_EQ(underlined[0].length, 8);
    EXPECT_TRUE(underlined[0].format.fontUnderline());
}

// The input's underlines after each of many random changes (letters,
// blanks, brackets and address prefixes put in or taken out, paragraphs
// split and joined; in short runs, and near the end of runs longer than
// the input's look around a change, with a link from their start and
// without) are the links of each paragraph's whole text.
TEST_F(chat_base, the_input_underlines_the_links_of_its_whole_text_after_every_change)
{
    QTextDocument* doc = w->input()->document();
    QTextCursor cur(doc);
    cur.insertText(QStringLiteral("see www.a.io and (http://b.c) (www.") + QString(3000, u'x') + u' ' +
                   QString(3000, u'y') + QStringLiteral(" www.tail.io"));
    const QStringList pieces = {"w", "www.", "http://", "mailto:", "x", "ab", " ", "(", "\"", ".", "\n", "q r"};
    const QStringList in_a_run = {"w", "www.", "(www.", "(http://", "x", "(", ".", "ab"};
    QRandomGenerator rng(7);
    for (int step = 0; step < 1500; ++step) {
        const QString all = doc->toRawText();
        const int length = int(all.size()) - 1;
        // The ends of the runs longer than 1,500 letters.
        std::vector<int> long_ends;
        for (int i = 0, run = 0; i < length; ++i) {
            run = chat_link_blank(all[i].unicode()) ? 0 : run + 1;
            if (run > 1500 && (i + 1 == length || chat_link_blank(all[i + 1].unicode())))
                long_ends.push_back(i + 1);
        }
        const bool near_long_end = !long_ends.empty() && rng.bounded(4) != 0;
        const int at = near_long_end ? long_ends[rng.bounded(int(long_ends.size()))] - rng.bounded(16)
                                     : rng.bounded(length + 1);
        cur.setPosition(at);
        if (rng.bounded(near_long_end ? 8 : 3) == 0 && at < length) {
            cur.setPosition(std::min(length, at + 1 + rng.bounded(6)), QTextCursor::KeepAnchor);
            cur.removeSelectedText();
        } else {
            const QStringList& from = near_long_end ? in_a_run : pieces;
            cur.insertText(from[rng.bounded(from.size())]);
        }
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            const QString t = b.text();
            QList<std::pair<int, int>> want, have;
            for (const chat_link& l :
                 chat_find_links(std::u16string_view(reinterpret_cast<const char16_t*>(t.utf16()), size_t(t.size()))))
                want.append({int(l.begin), int(l.end)});
            for (const QTextLayout::FormatRange& r : b.layout()->formats())
                if (r.format.fontUnderline())
                    have.append({r.start, r.start + r.length});
            ASSERT_EQ(have, want) << "step " << step << " in a paragraph of " << t.size();
        }
    }
}

TEST_F(chat_base, chat_log_loads_page_by_page_until_a_short_page)
{
    f.cfg.chat_log_count = 3;
    std::unique_ptr<QMenu> menu(w->BuildHistoryMenu());
    EXPECT_FALSE(greyed(menu.get(), ID_CHAT_LOAD));
    w->OnHistoryMenuCommand(ID_CHAT_LOAD);
    EXPECT_TRUE(w->loading());
    EXPECT_EQ(load_requests(f.link), std::vector<std::string>{"0 3 0"});

    // A full page asks for the next with the answer's second value.
    w->OnHistoryLoaded(IPCR_ok, 0, {log_line("a"), log_line("b", '<'), log_line("c")}, 77);
    EXPECT_EQ(load_requests(f.link), (std::vector<std::string>{"0 3 0", "3 3 77"}));
    menu.reset(w->BuildHistoryMenu());
    EXPECT_TRUE(greyed(menu.get(), ID_CHAT_LOAD)); // not twice at once

    w->OnHistoryLoaded(IPCR_ok, 3, {log_line("d"), log_line("e")}, 77);
    EXPECT_FALSE(w->loading());
    EXPECT_TRUE(w->history_loaded());
    EXPECT_EQ(load_requests(f.link).size(), 2u);
    std::string text = history_text(*w);
    local_time t = local_time_of(1700000000);
    char head[64];
    snprintf(head, sizeof head, "[%02d/%02d %02d:%02d:%02d] bob: a\n", t.month, t.day, t.hour, t.minute, t.second);
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_NE(text.find(" You: b\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 11), "-- done --\n");

    // The block in the history colour, the end line in the system colour.
    QTextDocument* doc = w->history()->document();
    EXPECT_EQ(color_at(doc, 0), f.cfg.colors.log_history);
    EXPECT_EQ(color_at(doc, int(text.size()) - 3), f.cfg.colors.log_system2);
    menu.reset(w->BuildHistoryMenu());
    EXPECT_TRUE(greyed(menu.get(), ID_CHAT_LOAD));
}

TEST_F(chat_base, escape_cancels_a_load_and_its_late_answer_only_says_so)
{
    f.cfg.chat_log_count = 3;
    w->show();
    w->OnHistoryMenuCommand(ID_CHAT_LOAD);
    QTest::keyClick(w->input(), Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->loading());
    w->OnHistoryLoaded(IPCR_ok, 0, {log_line("a"), log_line("b"), log_line("c")}, 0);
    EXPECT_EQ(history_text(*w), "-- interrupted --\n");
    EXPECT_EQ(load_requests(f.link).size(), 1u);
    EXPECT_FALSE(w->history_loaded());
    // The second Escape hides the window.
    QTest::keyClick(w->input(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(chat_base, failed_and_empty_loads)
{
    f.cfg.chat_log_count = 3;
    // Each refusal says why: no log kept (chat logging off, or nothing
    // said yet), a log the engine may not read, any other failure.
    const struct {
        uint8_t result;
        bool logging;
        const char* line;
    } refusals[] = {
        {IPCR_not_found, false,
         "-- Chat history is not being kept. To keep it, turn on \"Keep chat messages\" in Preferences, Settings, "
         "Chat Settings. --\n"},
        {IPCR_not_found, true, "-- No chat history has been kept for this chat yet --\n"},
        {IPCR_denied, true, "-- load failed: the engine may not read the chat history --\n"},
        {IPCR_error, true, "-- load failed: the chat history could not be read; the engine's log says why --\n"},
    };
    for (const auto& r : refusals) {
        f.cfg.chat_log = r.logging;
        w->OnHistoryMenuCommand(ID_CHAT_CLEAR);
        w->OnHistoryMenuCommand(ID_CHAT_LOAD);
        w->OnHistoryLoaded(r.result, 0, {}, 0);
        EXPECT_EQ(history_text(*w), r.line) << int(r.result);
    }
    std::unique_ptr<QMenu> menu(w->BuildHistoryMenu());
    EXPECT_FALSE(greyed(menu.get(), ID_CHAT_LOAD));

    // A page size of 0 would call every answer full and never end: the
    // first answer ends it.
    f.cfg.chat_log_count = 0;
    w->OnHistoryMenuCommand(ID_CHAT_LOAD);
    w->OnHistoryLoaded(IPCR_ok, 0, {}, 0);
    EXPECT_FALSE(w->loading());
    EXPECT_EQ(load_requests(f.link).size(), std::size(refusals) + 1);

    // The end line goes at the end even when the user selected text.
    f.cfg.chat_log_count = 3;
    w->OnHistoryMenuCommand(ID_CHAT_CLEAR);
    w->AddMessage("keep me", CHAT_received, 0, false);
    w->OnHistoryMenuCommand(ID_CHAT_LOAD);
    QTextCursor sel(w->history()->document());
    sel.setPosition(2);
    sel.setPosition(8, QTextCursor::KeepAnchor);
    w->history()->setTextCursor(sel);
    w->OnHistoryLoaded(IPCR_ok, 0, {log_line("x")}, 0);
    std::string text = history_text(*w);
    EXPECT_NE(text.find("keep me\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 11), "-- done --\n");
}

TEST_F(chat_base, context_menus_grey_what_cannot_be_done)
{
    QApplication::clipboard()->clear();
    std::unique_ptr<QMenu> in(w->BuildInputMenu());
    EXPECT_TRUE(greyed(in.get(), ID_CHAT_PASTE));
    EXPECT_TRUE(greyed(in.get(), ID_CHAT_PASTE_AND_SEND));
    EXPECT_TRUE(greyed(in.get(), ID_CHAT_CLEAR));
    std::unique_ptr<QMenu> hist(w->BuildHistoryMenu());
    EXPECT_TRUE(greyed(hist.get(), ID_CHAT_COPY));
    EXPECT_TRUE(greyed(hist.get(), ID_CHAT_CLEAR));

    QApplication::clipboard()->setText("pasted");
    w->input()->setPlainText("typed ");
    w->input()->moveCursor(QTextCursor::End);
    w->AddMessage("line", CHAT_received, 0, false);
    w->history()->selectAll();
    in.reset(w->BuildInputMenu());
    EXPECT_FALSE(greyed(in.get(), ID_CHAT_PASTE));
    EXPECT_FALSE(greyed(in.get(), ID_CHAT_CLEAR));
    hist.reset(w->BuildHistoryMenu());
    EXPECT_FALSE(greyed(hist.get(), ID_CHAT_COPY));
    EXPECT_FALSE(greyed(hist.get(), ID_CHAT_CLEAR));

    // Copy takes the selection; clear empties the history and its runs.
    w->OnHistoryMenuCommand(ID_CHAT_COPY);
    EXPECT_NE(QApplication::clipboard()->text().indexOf("line"), -1);
    w->OnHistoryMenuCommand(ID_CHAT_CLEAR);
    EXPECT_EQ(history_text(*w), "");
    EXPECT_EQ(w->position(), 0);
    EXPECT_TRUE(w->runs().empty());

    // Paste and send: the clipboard joins the typed text, then it is sent.
    QApplication::clipboard()->setText("pasted");
    w->OnInputMenuCommand(ID_CHAT_PASTE_AND_SEND);
    EXPECT_EQ(w->input()->toPlainText(), "typed pasted");
    EXPECT_EQ(sent(IPC_im_message), 0u);
    // The send is posted behind the menu's events.
    (void)QTest::qWaitFor([&] { return sent(IPC_im_message) > 0; }, 5000);
    ASSERT_EQ(sent(IPC_im_message), 1u);
    EXPECT_EQ(lower_hex(f.link.sent.back()), "08" "00" "0b" + lower_hex("111-222-333") + "0c" +
                                                 lower_hex("typed pasted"));
    QApplication::clipboard()->clear();
}

TEST_F(chat_base, the_right_button_shows_the_translated_menu_and_runs_the_choice)
{
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->input()->setPlainText("to be cleared");
    ASSERT_TRUE(lng_parse("IDM_CHAT_MSG.ID_CHAT_CLEAR = \"&Leeren\"\n"));
    QString seen;
    bool skinned = false;
    QTimer::singleShot(0, [&] {
        auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!m)
            return;
        skinned = shows_skinned_menu(m);
        QAction* a = cx_menu_find(m, cx_menu_item::command(ID_CHAT_CLEAR));
        seen = a->text();
        m->setActiveAction(a);
        QTest::keyClick(m, Qt::Key_Return);
    });
    QTest::mouseRelease(w->input()->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    lng_parse("");
    EXPECT_EQ(seen, "&Leeren");
    EXPECT_TRUE(skinned);
    EXPECT_TRUE(w->input()->document()->isEmpty());
}

TEST_F(chat_base, close_hides_and_keeps_the_history)
{
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->AddMessage("hello", CHAT_received, 0, false);
    EXPECT_TRUE(w->flashing() || w->isActiveWindow());
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->flashing());
    w->show();
    EXPECT_NE(history_text(*w).find("hello"), std::string::npos);
}

TEST_F(chat_base, flashing_stops_when_the_window_is_activated)
{
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    w->AddMessage("hello", CHAT_received, 0, false);
    EXPECT_TRUE(w->flashing());
    // System lines never flash.
    w->StopFlash();
    w->AddMessage("note", CHAT_system, 0, false);
    EXPECT_FALSE(w->flashing());
    w->AddMessage("again", CHAT_received, 0, false);
    ASSERT_TRUE(w->flashing());
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_FALSE(w->flashing());
}

TEST_F(chat_base, place_is_saved_once_moves_settle_and_on_hide_and_restored)
{
    auto sta = std::make_unique<win32_peer_sta>();
    p->sta = sta.get();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    f.sta.changed = false;
    w->move(40, 50);
    w->resize(420, 330);
    EXPECT_TRUE(w->settle().pending());
    EXPECT_EQ(p->sta->chat_width, 0u); // nothing yet while it moves
    w->settle().flush();
    EXPECT_EQ(p->sta->chat_width, 420u);
    EXPECT_EQ(p->sta->chat_height, 330u);
    EXPECT_EQ(p->sta->chat_left, uint32_t(w->x()));
    EXPECT_TRUE(f.sta.changed);

    w->resize(400, 310);
    w->hide();
    EXPECT_FALSE(w->settle().pending());
    EXPECT_EQ(p->sta->chat_width, 400u);

    // The next window of the peer starts there, kept at its minimum size.
    p->sta->chat_width = 100;
    CDialogChatPeer again(f.u, f.cfg, p->id, nullptr);
    again.OnInitDialog();
    EXPECT_EQ(again.width(), 300);
    EXPECT_EQ(again.height(), 310);
    EXPECT_EQ(ui_window_has_taskbar_button(&again), true);
    p->sta = nullptr;

    f.cfg.chat_taskbar = false;
    CDialogChatPeer no_taskbar(f.u, f.cfg, p->id, nullptr);
    no_taskbar.OnInitDialog();
    EXPECT_FALSE(ui_window_has_taskbar_button(&no_taskbar));
}

namespace {

// `bytes` bytes of text in lines of 64 (63 letters and a line end), the
// last line cut short, with `end` as each line's end.
QString paste_lines(size_t bytes, const QString& end = QStringLiteral("\n"))
{
    const QString line = QString(63, u'x') + end;
    return line.repeated(qsizetype(bytes / 64)) + QString(qsizetype(bytes % 64), u'y');
}

struct chat_paste : peer_chat_fixture {
    chat_paste()
    {
        w->show();
        QApplication::clipboard()->clear();
    }
    ~chat_paste() override { QApplication::clipboard()->clear(); }

    void type_in(const QString& typed)
    {
        w->input()->clear();
        w->balloon().Hide();
        QTest::keyClicks(w->input(), typed);
    }

    // The refusal shown at the input, or "" while there is none.
    std::string said() const
    {
        return w->balloon().shown_id() == IDC_CHAT_INPUT ? w->balloon().shown_text().toStdString() : "";
    }
    std::string refusal(const char* would_have) const
    {
        return std::string("Nothing was pasted: a chat message holds at most 1,000,000 bytes, and with this text "
                           "the message would have ") +
               would_have + ". Paste a shorter part, or send what is there first.";
    }
};

struct paste_way {
    const char* name;
    std::function<void(CDialogChat&, const QString&)> paste;
};

void by_clipboard(const QString& text) { QApplication::clipboard()->setText(text); }

// A drag of `text` from another program into the input, dropped at `at`
// (in the input's viewport) with `action`, as the drag's events come; the
// drop, to read how it was taken.
void drag_in(CDialogChat& w, const QString& text, QPointF at, Qt::DropAction action,
             const std::function<void(QDropEvent&)>& dropped = {})
{
    QMimeData data;
    data.setText(text);
    QWidget* viewport = w.input()->viewport();
    QDragEnterEvent enter(at.toPoint(), action, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at.toPoint(), action, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(at, action, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    if (dropped)
        dropped(drop);
}

const paste_way paste_ways[] = {
    {"Ctrl+V",
     [](CDialogChat& w, const QString& t) {
         by_clipboard(t);
         QTest::keyClick(w.input(), Qt::Key_V, Qt::ControlModifier);
     }},
    {"Shift+Insert",
     [](CDialogChat& w, const QString& t) {
         by_clipboard(t);
         QTest::keyClick(w.input(), Qt::Key_Insert, Qt::ShiftModifier);
     }},
    {"the menu's Paste",
     [](CDialogChat& w, const QString& t) {
         by_clipboard(t);
         w.OnInputMenuCommand(ID_CHAT_PASTE);
     }},
    {"an input method's commit",
     [](CDialogChat& w, const QString& t) {
         QInputMethodEvent e;
         e.setCommitString(t);
         QApplication::sendEvent(w.input(), &e);
     }},
    {"a drop",
     [](CDialogChat& w, const QString& t) {
         // At the end of the typed text, as a drop beside it lands.
         drag_in(w, t, w.input()->cursorRect(w.input()->textCursor()).center() + QPointF(2, 0), Qt::CopyAction);
     }},
};

} // namespace

// Every way in, at the bound and one byte past it: the text goes in whole,
// or not at all with the bound and the would-be size said at the input.
TEST_F(chat_paste, every_way_in_keeps_within_the_bound)
{
    const QString typed = QStringLiteral("typed ");
    const QString fills = paste_lines(chat_text_max - 6);
    const QString over = paste_lines(chat_text_max - 5);
    for (const paste_way& way : paste_ways) {
        SCOPED_TRACE(way.name);
        type_in(typed);
        way.paste(*w, over);
        EXPECT_EQ(said(), refusal("1,000,001"));
        EXPECT_EQ(w->input()->toPlainText(), typed);

        type_in(typed);
        way.paste(*w, fills);
        EXPECT_EQ(said(), "");
        EXPECT_EQ(w->input()->toPlainText(), typed + fills);
        EXPECT_EQ(size_t(w->input()->toPlainText().toUtf8().size()), chat_text_max);
    }
}

// The bound counts the bytes the text will have once sent: letters of two
// bytes count twice, a "\r\n" line end once (it becomes one line break), a
// selection the paste replaces not at all. The paste of 20 MiB that held
// the window for good is refused at once: the test waits for the words.
TEST_F(chat_paste, the_bound_counts_the_bytes_the_text_would_send)
{
    const QString two_byte = QString(qsizetype(chat_text_max / 2), QChar(0xE9)) + u'x';
    // 15,625 lines: 1,015,625 bytes as pasted, 1,000,000 once in.
    const QString crlf = paste_lines(chat_text_max, QStringLiteral("\r\n"));
    const QString twenty_mib = paste_lines(20u << 20);
    const struct {
        const char* name;
        QString typed;
        bool select_typed;
        const QString& paste;
        const char* would_have; // null: goes in
    } rows[] = {
        {"letters of two bytes", "", false, two_byte, "1,000,001"},
        {"line ends of \\r\\n", "", false, crlf, nullptr},
        {"in place of a selection", "0123456789", true, paste_lines(chat_text_max), nullptr},
        {"a paste of 20 MiB", "typed", false, twenty_mib, "20,971,525"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        type_in(r.typed);
        if (r.select_typed)
            QTest::keyClick(w->input(), Qt::Key_A, Qt::ControlModifier);
        by_clipboard(r.paste);
        QTest::keyClick(w->input(), Qt::Key_V, Qt::ControlModifier);
        if (r.would_have) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return said() != ""; }, 10000));
            EXPECT_EQ(said(), refusal(r.would_have));
            EXPECT_EQ(w->input()->toPlainText(), r.typed);
            // What was typed is still there to go on with.
            QTest::keyClicks(w->input(), "!");
            EXPECT_EQ(w->input()->toPlainText(), r.typed + "!");
        } else {
            EXPECT_EQ(said(), "");
            EXPECT_EQ(size_t(w->input()->toPlainText().toUtf8().size()), chat_text_max);
        }
    }
}

// The text sent is the window's own line: one with a run of letters
// longer than any line (a key pasted whole) makes the history wrap
// anywhere until it is cleared. Word wrapping looks for the run's end
// again on every line: a line of a million letters held the window for
// ten minutes once sent.
TEST_F(chat_paste, a_sent_run_longer_than_any_line_wraps_the_history_anywhere_until_cleared)
{
    w->AddMessage("ordinary words", CHAT_received, 0, false);
    EXPECT_EQ(w->history()->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    w->AddMessage(std::string(3000, 'x'), CHAT_own, 0, false);
    EXPECT_EQ(w->history()->wordWrapMode(), QTextOption::WrapAnywhere);
    w->OnHistoryMenuCommand(ID_CHAT_CLEAR);
    w->AddMessage("ordinary words", CHAT_received, 0, false);
    EXPECT_EQ(w->history()->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

// A refused drop is not taken, so that the program the text was dragged
// from keeps it; Paste and Send of a refused paste sends nothing.
TEST_F(chat_paste, a_refused_paste_takes_nothing_and_sends_nothing)
{
    const QString over = paste_lines(chat_text_max + 1);
    bool taken = true;
    drag_in(*w, over, QPointF(5, 5), Qt::MoveAction,
            [&](QDropEvent& drop) { taken = drop.isAccepted() || drop.dropAction() != Qt::IgnoreAction; });
    EXPECT_EQ(said(), refusal("1,000,001"));
    EXPECT_FALSE(taken);
    EXPECT_EQ(w->input()->toPlainText(), "");

    type_in("typed");
    by_clipboard(over);
    w->OnInputMenuCommand(ID_CHAT_PASTE_AND_SEND);
    EXPECT_EQ(said(), refusal("1,000,006"));
    // A send would have been posted behind the menu's events.
    QCoreApplication::processEvents();
    EXPECT_EQ(sent(IPC_im_message), 0u);
    EXPECT_EQ(w->input()->toPlainText(), "typed");
}
