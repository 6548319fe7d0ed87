// A paste into a peer's chat input on Qt's offscreen platform, as the user
// makes it (Ctrl+V), of a text of the chat's bound (1,000,000 bytes): in
// lines of 64 bytes, in one line of words and in one word, until the input
// has laid it out and painted; goal: within half a second. And the text
// sent: the window's own line of it in the history.

#include "client2/ui/win32/chat/dialog_chat_peer.h"

#include "bench_app.h"
#include "null_link.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTextBrowser>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "client2/shared/ipc_limits.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"

namespace {

struct paste_setup {
    win32_config cfg;
    win32_state sta;
    null_link link;
    ui u{cfg, sta, link};
    std::unique_ptr<CDialogChatPeer> w;

    paste_setup()
    {
        ensure_app();
        w = std::make_unique<CDialogChatPeer>(u, cfg, "111-222-333", nullptr);
        w->OnInitDialog();
        w->show();
        QApplication::processEvents();
    }
};

// `bytes` of text in lines of `line` bytes, each ending in a line break
// (the last one cut short where the bytes end); `line` 0: one line of
// words, as a long paragraph; `line` 1: one line without a space, as a key
// or an encoded file.
QString text_of(size_t bytes, size_t line)
{
    if (line == 1)
        return QString(qsizetype(bytes), u'x');
    if (line == 0)
        return QStringLiteral("word ").repeated(qsizetype(bytes / 5)) + QString(qsizetype(bytes % 5), u'y');
    QString one = QString(qsizetype(line - 1), u'x') + u'\n';
    QString all = one.repeated(qsizetype(bytes / line));
    return all + QString(qsizetype(bytes % line), u'y');
}

void paste(benchmark::State& state, size_t line)
{
    paste_setup s;
    const QString text = text_of(size_t(state.range(0)), line);
    QApplication::clipboard()->setText(text);
    for (auto _ : state) {
        state.PauseTiming();
        s.w->input()->clear();
        QApplication::processEvents();
        state.ResumeTiming();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
        QApplication::sendEvent(s.w->input(), &press);
        s.w->input()->repaint();
        QApplication::processEvents();
    }
    if (s.w->input()->toPlainText().size() != text.size())
        state.SkipWithError("the paste did not go in whole");
}

void BM_paste_lines_of_64(benchmark::State& state) { paste(state, 64); }
void BM_paste_one_line_of_words(benchmark::State& state) { paste(state, 0); }
void BM_paste_one_word(benchmark::State& state) { paste(state, 1); }
BENCHMARK(BM_paste_lines_of_64)->Arg(chat_text_max)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_paste_one_line_of_words)->Arg(chat_text_max)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_paste_one_word)->Arg(chat_text_max)->Unit(benchmark::kMillisecond)->Iterations(5);

// The paste sent: the window's own line of the text, appended to the
// history, laid out and painted.
void own_line(benchmark::State& state, size_t line)
{
    paste_setup s;
    const std::string text = text_of(size_t(state.range(0)), line).toStdString();
    for (auto _ : state) {
        state.PauseTiming();
        s.w->history()->clear();
        QApplication::processEvents();
        state.ResumeTiming();
        s.w->AddMessage(text, CHAT_own, 1700000000, false);
        s.w->history()->repaint();
        QApplication::processEvents();
    }
}

void BM_own_line_lines_of_64(benchmark::State& state) { own_line(state, 64); }
void BM_own_line_of_one_word(benchmark::State& state) { own_line(state, 1); }
BENCHMARK(BM_own_line_lines_of_64)->Arg(chat_text_max)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_own_line_of_one_word)->Arg(chat_text_max)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
