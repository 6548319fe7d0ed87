// A long chat history and a full input on Qt's offscreen platform.
//
// The backlog: a stand-in engine writes N MiB of lines of 1 KiB (as the
// engine hands over what waited for an interface, a long text split) for a
// peer whose chat window is shown; the program's own link and worker take
// them as the program does. Timed: from the first line's write until the
// history holds the last; counters: the longest time the GUI thread was
// held in one go (the longest pass of the event loop; goal: under half a
// second, so that a typed letter or a SIGTERM is taken meanwhile) and the
// lines per second.
//
// A line appended: one more received line in a peer's history that holds
// N MiB of such lines, laid out and painted; goal: the same time whatever
// the history holds, 64 MiB (32 million pixels high) included.
//
// A letter typed into an input that holds 1,000,000 bytes (the chat's
// bound), as one word and in lines of 64 bytes, until laid out and
// painted; ten letters typed at once into the one word (queued before the
// box takes the first, as a fast typist's are while it lays out), until
// all are in, laid out and painted; and a caret blink there (the caret's
// place found and its rectangle painted again, as the blink does).

#include "client2/ui/win32/chat/dialog_chat_peer.h"
#include "client2/ui/win32/main_window/chat_router.h"
#include "support/ui_messages.h"

#include "bench_app.h"
#include "null_link.h"
#include "socket_main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "client2/shared/ipc_limits.h"
#include "client2/ui/chat/ui_chat.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "client2/ui/win32/chat/history_layout.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"

namespace {

constexpr uint32_t history_chat_enabled = 0x1000;
constexpr size_t history_line_size = 1024;
const char history_peer[] = "111-222-333";

std::string history_text(int i)
{
    std::string text = "line " + std::to_string(i) + " of the backlog, ";
    while (text.size() < history_line_size)
        text += "words of an ordinary sentence ";
    text.resize(history_line_size);
    return text;
}

int lines_of_mib(int64_t mib) { return int(mib * 1024 * 1024 / int64_t(history_line_size)); }

// Counts the chat lines the window has taken.
class history_counter final : public ui_cb {
public:
    int taken = 0;
    void on_im_message(uint8_t, const std::string&, const im_record&) override { ++taken; }
};

bytes history_message(int i)
{
    bytes m(1, char(IPC_ev_im_message));
    // The engine's run and the line's number, by which the interface
    // receipts it.
    msg_put_u64(m, 7);
    msg_put_u64(m, uint64_t(i) + 1);
    msg_put_string(m, history_peer);
    msg_put_u8(m, 0);
    im_record_write(m, im_record{history_peer, 1700000000 + uint32_t(i), history_text(i)});
    return m;
}

struct backlog_setup : socket_main_window {
    history_counter counter;
    CDialogChatPeer* chat = nullptr;

    bool start(int lines)
    {
        engine.on_request = [lines](const bytes& m, fake_engine::link& l) {
            if (!m.empty() && uint8_t(m[0]) == IPC_im_typing)
                for (int i = 0; i < lines; ++i)
                    l.send(history_message(i));
        };
        cfg.label_defaults.compile_labels();
        cfg.chat_sound = false;
        sta.unread.load(dir.path() + "/t2-ui-unread.ini");
        engine.state.bits = history_chat_enabled;
        engine.config.username = "900-000-001";
        if (!socket_main_window::start([](fake_engine::link& l) { l.send(peer_msg(history_peer, {1})); }, &counter,
                                       [&] { return u.find_peer(history_peer) != nullptr; }))
            return false;
        main->show();
        chat = main->chats().open_peer(u.find_peer(history_peer), true);
        QApplication::processEvents();
        return chat != nullptr;
    }
    ~backlog_setup()
    {
        if (main)
            main->chats().close_peer_chats();
        ui_del_cb(u, &counter);
    }
};

void BM_backlog_into_shown_chat(benchmark::State& state)
{
    const int lines = lines_of_mib(state.range(0));
    double longest_ms = 0;
    for (auto _ : state) {
        auto s = std::make_unique<backlog_setup>();
        if (!s->start(lines)) {
            state.SkipWithError("the engine link did not become ready");
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        // The stand-in engine writes them on its own thread, beside the
        // GUI thread, as the engine does; a typing notice sets it off.
        ui_ipc_send_im_typing(s->u, history_peer);
        double longest = 0;
        const bool all = s->wait([&] { return s->counter.taken == lines; }, 3600000, &longest);
        if (!all) {
            const std::string log = temp_dir::read(s->dir.path() + "/t2-ui.log");
            std::fprintf(stderr, "%d of %d lines arrived; the log ends:\n%s\n", s->counter.taken, lines,
                         log.substr(log.size() > 2000 ? log.size() - 2000 : 0).c_str());
            state.SkipWithError("the lines did not arrive");
            return;
        }
        const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(total);
        longest_ms = std::max(longest_ms, longest);
        state.counters["lines_per_s"] = lines / total;
    }
    state.counters["longest_hold_ms"] = longest_ms;
}
BENCHMARK(BM_backlog_into_shown_chat)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// A shown peer window on a null link.
struct window_setup {
    win32_config cfg;
    win32_state sta;
    null_link link;
    ui u{cfg, sta, link};
    std::unique_ptr<CDialogChatPeer> w;

    window_setup()
    {
        ensure_app();
        w = std::make_unique<CDialogChatPeer>(u, cfg, history_peer, nullptr);
        w->OnInitDialog();
        w->show();
        QApplication::processEvents();
    }
};

void BM_line_appended_to_history(benchmark::State& state)
{
    window_setup s;
    const int lines = lines_of_mib(state.range(0));
    for (int i = 0; i < lines; ++i) {
        s.w->AddMessage(history_text(i), CHAT_received, 1700000000 + uint32_t(i), false);
        if (i % 256 == 0)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    int i = lines;
    for (auto _ : state) {
        s.w->AddMessage(history_text(i), CHAT_received, 1700000000 + uint32_t(i), false);
        ++i;
        s.w->history()->viewport()->repaint();
        QApplication::processEvents();
    }
    state.counters["history_chars"] = double(s.w->history()->document()->characterCount());
    state.counters["history_px"] = s.w->history()->document()->size().height();
}
BENCHMARK(BM_line_appended_to_history)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(50);

// A history of N paragraphs of a million letters each (keys or files sent
// whole) read from the top to the bottom, a view at a time. Counters: what
// the heap holds after the reading beyond what it held before (goal: what
// the layouts kept, some 2 million letters' worth, whatever N), and the
// letters whose layouts are kept.
void BM_history_of_long_paragraphs_read_through(benchmark::State& state)
{
    ensure_app();
    QTextBrowser box;
    auto* doc = new QTextDocument(&box);
    auto* layout = new chat_history_layout(doc);
    doc->setDocumentLayout(layout);
    box.setDocument(doc);
    box.setWordWrapMode(QTextOption::WrapAnywhere);
    box.resize(400, 600);
    box.show();
    QTextCursor c(doc);
    const QString paragraph(1000000, u'x');
    for (int64_t i = 0; i < state.range(0); ++i)
        c.insertText(paragraph + u'\n');
    QApplication::processEvents();
    QScrollBar* bar = box.verticalScrollBar();
    const auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return double(m.uordblks + m.hblkhd);
    };
    double grown = 0;
    for (auto _ : state) {
        const double before = heap();
        // Each paragraph is reached: a view at its top.
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            bar->setValue(int(layout->blockBoundingRect(b).top()));
            box.viewport()->repaint();
            QApplication::processEvents();
        }
        grown = heap() - before;
    }
    state.counters["heap_grown_mb"] = grown / (1024 * 1024);
    state.counters["laid_out_chars"] = double(layout->laid_out_chars());
}
BENCHMARK(BM_history_of_long_paragraphs_read_through)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1);

// The pointer over a link at the bottom of a history of N hundred thousand
// short lines: the text document's answer to which link is there asks for
// the place of every paragraph above it. Goal: well under a frame (16 ms)
// for a million lines.
void BM_link_hovered_under_long_history(benchmark::State& state)
{
    ensure_app();
    QTextBrowser box;
    auto* doc = new QTextDocument(&box);
    doc->setDocumentLayout(new chat_history_layout(doc));
    box.setDocument(doc);
    box.resize(400, 600);
    box.show();
    QTextCursor c(doc);
    QString lines;
    for (int64_t i = 0; i < state.range(0) * 100000; ++i)
        lines += QStringLiteral("line %1 of a long history\n").arg(i);
    c.insertText(lines);
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(QStringLiteral("#1"));
    c.insertText(QStringLiteral("linklink"), link);
    QScrollBar* bar = box.verticalScrollBar();
    bar->setValue(bar->maximum());
    box.viewport()->repaint();
    QApplication::processEvents();
    QTextCursor at(doc);
    at.setPosition(doc->characterCount() - 4);
    const QRect r = box.cursorRect(at);
    for (auto _ : state) {
        if (box.anchorAt(QPoint(r.left() + 1, r.center().y())) != QStringLiteral("#1"))
            state.SkipWithError("no link under the pointer");
    }
}
BENCHMARK(BM_link_hovered_under_long_history)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(10);

// Short lines (40 letters) appended one by one to a history's document
// that holds N hundred thousand of them, each laid out as it comes (the
// layouts kept then are those of some 50,000 lines). Timed: 10,000 lines.
// Goal: the same time whatever the history holds.
void BM_short_lines_appended_to_history(benchmark::State& state)
{
    ensure_app();
    QObject owner;
    auto* doc = new QTextDocument(&owner);
    doc->setDocumentLayout(new chat_history_layout(doc));
    doc->setPageSize(QSizeF(400, -1));
    QTextCursor c(doc);
    const QString line = QString(40, u'a').replace(7, 1, u' ') + u'\n';
    const auto append = [&](int64_t lines) {
        for (int64_t i = 0; i < lines; ++i) {
            c.beginEditBlock();
            c.insertText(line);
            c.endEditBlock();
        }
    };
    append(state.range(0) * 100000);
    for (auto _ : state)
        append(10000);
}
BENCHMARK(BM_short_lines_appended_to_history)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

// An input that holds the bound: one word, or lines of 64 bytes.
QString full_input(bool one_word)
{
    if (one_word)
        return QString(qsizetype(chat_text_max), u'x');
    return (QString(63, u'x') + u'\n').repeated(qsizetype(chat_text_max / 64));
}

void type_letter(benchmark::State& state, bool one_word)
{
    window_setup s;
    s.w->input()->PasteText(full_input(one_word));
    s.w->input()->repaint();
    QApplication::processEvents();
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(s.w->input(), &press);
        s.w->input()->viewport()->repaint();
        QApplication::processEvents();
    }
}

void BM_letter_typed_into_full_input_one_word(benchmark::State& state) { type_letter(state, true); }
void BM_letter_typed_into_full_input_lines(benchmark::State& state) { type_letter(state, false); }
BENCHMARK(BM_letter_typed_into_full_input_one_word)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_letter_typed_into_full_input_lines)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ten_letters_queued_into_full_input_one_word(benchmark::State& state)
{
    window_setup s;
    CxRichEditCtrl* input = s.w->input();
    input->PasteText(full_input(true));
    input->repaint();
    QApplication::processEvents();
    int changes = 0;
    QObject::connect(input->document(), &QTextDocument::contentsChange, [&changes] { ++changes; });
    const QString letters = QStringLiteral("abcdefghij");
    for (auto _ : state) {
        const int before = input->document()->characterCount();
        for (QChar c : letters) {
            const int key = Qt::Key_A + (c.unicode() - u'a');
            QCoreApplication::postEvent(input, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(c)));
            QCoreApplication::postEvent(input, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(c)));
        }
        while (input->document()->characterCount() < before + int(letters.size()))
            QApplication::processEvents();
        input->viewport()->repaint();
        QApplication::processEvents();
    }
    state.counters["changes_per_10_letters"] = double(changes) / double(state.iterations());
}
BENCHMARK(BM_ten_letters_queued_into_full_input_one_word)->Unit(benchmark::kMillisecond)->Iterations(10);

void caret_blink(benchmark::State& state, bool one_word)
{
    window_setup s;
    s.w->input()->PasteText(full_input(one_word));
    s.w->input()->repaint();
    QApplication::processEvents();
    for (auto _ : state) {
        const QRect caret = s.w->input()->cursorRect().adjusted(-2, -2, 2, 2);
        s.w->input()->viewport()->repaint(caret);
    }
}

void BM_caret_blink_in_full_input_one_word(benchmark::State& state) { caret_blink(state, true); }
void BM_caret_blink_in_full_input_lines(benchmark::State& state) { caret_blink(state, false); }
BENCHMARK(BM_caret_blink_in_full_input_one_word)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_caret_blink_in_full_input_lines)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
