// A burst of chat lines for a chat out of sight, on Qt's offscreen
// platform: the program's own link and worker thread on a Unix socket
// whose other end (a stand-in engine) writes 1,000 messages of 1 KiB for a
// peer whose chat window is hidden, as the engine hands over a long text it
// split. The main window takes them as the program does: each goes into
// the hidden window and is kept in the file of unread messages (in the
// benchmark's folder, on the disk that holds the system's temporary
// folder) before the tray tells of it.
//
// Timed: from the first message's write to the end of the event loop's
// turn that took the last one. Counters: the time per message, and the
// longest time the GUI thread was held in one go (the longest pass of the
// event loop over what was waiting; goal: well under 100 ms, so the window
// never freezes), the messages that the file holds at the end and the
// writes that put them there (of the last iteration).

#include "client2/ui/files/unread_chats.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/win32/main_window/chat_router.h"
#include "support/temp_dir.h"
#include "support/ui_messages.h"

#include "socket_main_window.h"


#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

using burst_clock = std::chrono::steady_clock;

constexpr uint32_t burst_chat_enabled = 0x1000;
constexpr int burst_messages = 1000;
constexpr size_t burst_text_size = 1024;
const char burst_peer[] = "111-222-333";

// Counts the chat messages the window has taken.
class burst_counter final : public ui_cb {
public:
    int taken = 0;
    void on_im_message(uint8_t, const std::string&, const im_record&) override { ++taken; }
};

// The main window with the peer of the burst in its model.
struct burst_setup : socket_main_window {
    burst_counter counter;
    // The longest single pass of the event loop while waiting.
    double longest_ms = 0;

    // False when the link did not become ready with the peer in the model.
    bool start()
    {
        cfg.label_defaults.compile_labels();
        cfg.chat_sound = false;
        sta.unread.load(dir.path() + "/t2-ui-unread.ini");
        engine.state.bits = burst_chat_enabled;
        engine.config.username = "900-000-001";
        if (!socket_main_window::start([](fake_engine::link& l) { l.send(peer_msg(burst_peer, {1})); }, &counter,
                                       [&] { return u.find_peer(burst_peer) != nullptr; }))
            return false;
        main->show();
        QApplication::processEvents();
        return true;
    }
    ~burst_setup()
    {
        if (main)
            main->chats().close_peer_chats();
        ui_del_cb(u, &counter);
    }

    // Turns the event loop until `done`, noting its longest pass.
    template <typename F>
    bool wait_noting(F done)
    {
        return wait(done, 120000, &longest_ms);
    }
};

bytes burst_message(int i)
{
    std::string text = "line " + std::to_string(i) + " ";
    text.resize(burst_text_size, char('a' + i % 26));
    bytes m(1, char(IPC_ev_im_message));
    // The engine's run and the line's number, by which the interface
    // receipts it: a line without them is refused.
    msg_put_u64(m, 7);
    msg_put_u64(m, uint64_t(i) + 1);
    msg_put_string(m, burst_peer);
    msg_put_u8(m, 0);
    im_record_write(m, im_record{burst_peer, 1700000000 + uint32_t(i), text});
    return m;
}

void BM_hidden_chat_burst_1000_messages_of_1_KiB(benchmark::State& state)
{
    std::vector<bytes> burst;
    for (int i = 0; i < burst_messages; ++i)
        burst.push_back(burst_message(i));
    double longest_ms = 0;
    double per_message_us = 0;
    size_t kept = 0;
    size_t writes = 0;
    const std::string kept_line = std::string(" unread messages of [") + burst_peer + "] kept\n";
    for (auto _ : state) {
        auto s = std::make_unique<burst_setup>();
        if (!s->start()) {
            state.SkipWithError("the engine link did not become ready");
            return;
        }
        s->longest_ms = 0;
        const auto t0 = burst_clock::now();
        // One frame per message, as the engine writes them.
        for (const bytes& m : burst)
            s->wire.load()->send(m);
        // Taken when the pass of the event loop that took the last one
        // has ended.
        if (!s->wait_noting([&] { return s->counter.taken == burst_messages; })) {
            state.SkipWithError("the messages did not arrive");
            return;
        }
        const double total = std::chrono::duration<double>(burst_clock::now() - t0).count();
        state.SetIterationTime(total);
        per_message_us += total * 1e6 / burst_messages;
        longest_ms = std::max(longest_ms, s->longest_ms);
        unread_chats file;
        file.load(s->dir.path() + "/t2-ui-unread.ini");
        kept = file.size();
        // Each write of the file logs a line per chat.
        const std::string log = temp_dir::read(s->dir.path() + "/t2-ui.log");
        writes = 0;
        for (size_t at = log.find(kept_line); at != std::string::npos; at = log.find(kept_line, at + 1))
            ++writes;
    }
    state.counters["per_message_us"] = per_message_us / double(state.iterations());
    state.counters["longest_hold_ms"] = longest_ms;
    state.counters["kept"] = double(kept);
    state.counters["writes"] = double(writes);
}
BENCHMARK(BM_hidden_chat_burst_1000_messages_of_1_KiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
