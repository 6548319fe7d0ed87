// A peer's paste through two engine programs (engine_pair: the test server
// and engines A and B in namespaces of their own, B in A's network, both
// online in it) to a user interface of the test's on A's control socket
// that reads nothing while the paste comes: two texts of 1,000,000 bytes,
// which A's engine hands over as 1,954 lines of 1 KiB, twice what a
// client's pipe may hold at the default Ipc.IoBuff. Read afterwards, every
// line is there, once and in order, and the link still answers. Before,
// A's engine dropped the interface when its pipe passed 1 MiB, and the
// lines in the pipe were lost.
//
// The interface then receipts half of them and ends its link: A's engine
// logs why the link ended, keeps every line without a receipt, and hands
// them to the next interface first, in order. Before, a line counted as
// delivered once in the socket, and a link that ended on an I/O error left
// no line in the engine's log.

#include "client2/shared/chat_records.h"
#include "client2/shared/ipc_types.h"
#include "platform/file.h"
#include "support/engine_pair.h"
#include "support/engine_program.h"
#include "support/raw_client.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

constexpr size_t paste_size = 1000000;
constexpr size_t paste_line = 1024;
constexpr uint32_t chat_enabled = 0x1000;

std::string paste_text(int t)
{
    std::string text;
    for (int i = 0; text.size() < paste_size; i++) {
        char head[24];
        std::snprintf(head, sizeof head, "<t%d:%04d> ", t, i);
        std::string line = head;
        line.resize(paste_line, char('a' + i % 26));
        text += line;
    }
    text.resize(paste_size);
    return text;
}

size_t count_of(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

struct ui_line {
    uint64_t run = 0;
    uint64_t seq = 0;
    std::string text;
};

// The chat lines an interface reads until it has `count`, and the system
// messages among them (none read for 10 s ends it).
std::vector<ui_line> read_lines(raw_client& ui, size_t count, std::vector<sm_record>* system = nullptr)
{
    std::vector<ui_line> out;
    bytes m;
    while (out.size() < count && ui.read(m, 10000)) {
        if (m.empty())
            continue;
        parser p(m);
        const uint8_t type = msg_get_u8(p);
        if (type != IPC_ev_im_message && type != IPC_sm_message)
            continue;
        ui_line l;
        l.run = msg_get_u64(p);
        l.seq = msg_get_u64(p);
        if (type == IPC_sm_message) {
            sm_record s;
            sm_record_read(p, s);
            if (system)
                system->push_back(s);
            continue;
        }
        msg_get_string(p);
        msg_get_u8(p);
        im_record r;
        im_record_read(p, r);
        l.text = r.text;
        out.push_back(std::move(l));
    }
    return out;
}

// Lines [from, from + count) of `lines`, each once and in order, numbered
// from `first` under one run.
::testing::AssertionResult handed_over(const std::vector<ui_line>& got, const std::vector<std::string>& lines,
                                       size_t from, size_t count, uint64_t first)
{
    if (got.size() != count)
        return ::testing::AssertionFailure() << got.size() << " lines, not " << count;
    for (size_t i = 0; i < count; i++) {
        if (got[i].text != lines[from + i])
            return ::testing::AssertionFailure() << "line " << i << " is " << got[i].text.substr(0, 10);
        if (got[i].seq != first + i || got[i].run != got[0].run)
            return ::testing::AssertionFailure() << "line " << i << " is numbered " << got[i].seq;
    }
    return ::testing::AssertionSuccess();
}

// A receipt through `through` that the engine has taken: it asks for the
// later lines again too, and the engine's answer to that comes once the
// receipt is in. A link that ends right after a receipt may lose it to a
// reset, with events still unread.
bool receipted(raw_client& ui, uint64_t run, uint64_t through)
{
    bytes m = msg_of(IPC_im_receipt);
    msg_put_u64(m, run);
    msg_put_u64(m, through);
    msg_put_u8(m, IPC_receipt_resend);
    bytes answer;
    return ui.send(m) && ui.wait_event(IPC_im_receipt, answer, 20000);
}

} // namespace

TEST(chat_program, a_paste_of_2_mb_reaches_an_interface_that_stopped_reading_whole_and_in_order)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    engine_pair_options o;
    o.tag = "chp";
    o.subnet = "10.234.0";
    o.account_bits = chat_enabled;
    o.settings = [](const std::string&) { return std::string("Conn.DisableUpnp 1\n"); };
    engine_pair pair(test_paths::tarnell_2, test_paths::testserver, o);
    std::string error;
    ASSERT_TRUE(pair.start(error)) << error;

    std::vector<std::string> lines;
    std::vector<std::string> paste;
    for (int t = 0; t < 2; t++) {
        paste.push_back(paste_text(t));
        for (size_t at = 0; at < paste.back().size(); at += paste_line)
            lines.push_back(paste.back().substr(at, paste_line));
    }
    ASSERT_EQ(pair.b->chat_results(pair.id_a, paste), (std::vector<uint8_t>{IPCR_ok, IPCR_ok}))
        << pair.b->program->output();
    ASSERT_EQ(lines.size(), 1954u);

    // A's engine takes every line from B while A's interface reads nothing.
    auto taken = [&] {
        pair.a->program->drain();
        return count_of(pair.a->program->output(), "ses: (rddp, chat_message, ");
    };
    // Each text ends in a line of 576 bytes.
    const std::string last = "ses: (rddp, chat_message, 576 bytes)";
    size_t from = 0;
    for (int t = 0; t < 2; t++) {
        ASSERT_TRUE(pair.a->program->wait_for(last, 60000, from)) << pair.a->program->output();
        from = pair.a->program->output().find(last, from) + 1;
    }
    ASSERT_EQ(taken(), lines.size()) << pair.a->program->output();

    std::vector<std::string> got;
    uint64_t run = 0, last_seq = 0;
    bytes m;
    while (got.size() < lines.size() && pair.a->ui.wait_event(IPC_ev_im_message, m, 10000)) {
        parser p(m);
        p.take(1);
        run = msg_get_u64(p);
        const uint64_t seq = msg_get_u64(p);
        EXPECT_GT(seq, last_seq);
        last_seq = seq;
        EXPECT_EQ(msg_get_string(p), pair.id_b);
        EXPECT_EQ(msg_get_u8(p), 0);
        im_record r;
        im_record_read(p, r);
        got.push_back(r.text);
    }
    ASSERT_EQ(got.size(), lines.size()) << pair.a->program->output();
    size_t wrong = 0;
    for (size_t i = 0; i < lines.size(); i++)
        if (got[i] != lines[i] && wrong++ == 0)
            ADD_FAILURE() << "line " << i << " is " << got[i].substr(0, 10);
    EXPECT_EQ(wrong, 0u);
    // The link was never ended: it still answers, and the engine said
    // nothing of a client it let go.
    EXPECT_TRUE(pair.a->chat(pair.id_b, "all there"));
    EXPECT_EQ(pair.a->program->output().find("chat and system messages waiting"), std::string::npos);

    // Half receipted; the link ends.
    ASSERT_TRUE(receipted(pair.a->ui, run, last_seq - 977));
    const size_t before = pair.a->program->output().size();
    ::close(pair.a->ui.fd);
    pair.a->ui.fd = -1;
    ASSERT_TRUE(pair.a->program->wait_for("lines without one stay for the next user interface", 20000, before))
        << pair.a->program->output();
    const std::string ended = pair.a->program->output().substr(before);
    EXPECT_TRUE(ended.find(" closed its link\n") != std::string::npos ||
                ended.find(": its link ended on an error, ") != std::string::npos)
        << ended;
    EXPECT_NE(ended.find("the 977 lines without one stay"), std::string::npos) << ended;

    // The next interface gets the 977, in order, before anything newer.
    raw_client next;
    ASSERT_TRUE(next.connect(pair.a->root.path() + "/run/tarnell-2/Tarnell2.Rpc"));
    ASSERT_TRUE(next.handshake(false));
    std::vector<std::string> again;
    while (again.size() < 977 && next.wait_event(IPC_ev_im_message, m, 10000)) {
        parser p(m);
        p.take(1 + 16);
        msg_get_string(p);
        msg_get_u8(p);
        im_record r;
        im_record_read(p, r);
        again.push_back(r.text);
    }
    ASSERT_EQ(again.size(), 977u);
    for (size_t i = 0; i < again.size(); i++)
        ASSERT_EQ(again[i], lines[977 + i]) << i;
    EXPECT_TRUE(pair.stop(error)) << error;
}


// Engine A holds at most Chat.KeptMiB 4 of chat for its user interfaces,
// and its interface is closed: B's texts of 1,000,000 bytes are kept while
// they fit, the rest are refused back to B, whose requests are answered
// refused (10), never sent; A's engine stays within its bound and, once an
// interface comes, its system message counts the refused texts. Before, A
// kept everything and B's every text was answered sent.
TEST(chat_program, texts_past_the_receivers_bound_are_refused_back_to_the_sender)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    engine_pair_options o;
    o.tag = "chb";
    o.subnet = "10.235.0";
    o.account_bits = chat_enabled;
    o.settings = [](const std::string&) { return std::string("Conn.DisableUpnp 1\nChat.KeptMiB 4\n"); };
    engine_pair pair(test_paths::tarnell_2, test_paths::testserver, o);
    std::string error;
    ASSERT_TRUE(pair.start(error)) << error;
    // Over the direct tunnel, which the test server pairs when told.
    EXPECT_EQ(pair.control.command("link path direct"), "ok\n");
    ASSERT_TRUE(pair.b->wait_active(pair.id_a, 1, false)) << pair.b->program->output();
    pair.a->ui.close();

    // Three texts fit 4 MiB as the engine's store counts them (each of its
    // 977 lines with its event's fields and a record's overhead, about
    // 1,109,000 bytes a text); the fourth would not.
    std::vector<uint8_t> results;
    for (int t = 0; t < 8; t++)
        results.push_back(pair.b->chat_result(pair.id_a, paste_text(t)));
    EXPECT_EQ(results, (std::vector<uint8_t>{IPCR_ok, IPCR_ok, IPCR_ok, IPCR_refused, IPCR_refused, IPCR_refused,
                                             IPCR_refused, IPCR_refused}))
        << pair.a->program->output();
    // A's engine tells of the burst once it has ended, with what it holds.
    const std::string told = "chat texts from [" + pair.id_b + "] refused, ";
    ASSERT_TRUE(pair.a->program->wait_for(told, 20000)) << pair.a->program->output();
    const std::string out = pair.a->program->output();
    const size_t at = out.find(told);
    EXPECT_EQ(out.substr(out.rfind("ses: ", at), at - out.rfind("ses: ", at)), "ses: 5 ");
    const long held = number_after(out.substr(at), told);
    EXPECT_GT(held, 3300000);
    EXPECT_LE(held, 4L << 20);
    EXPECT_EQ(count_of(out, told), 1u) << "one line for the burst";

    // An interface that comes is written the store's lines: a system
    // message among them counts the refused texts.
    ASSERT_TRUE(pair.a->connect_ui());
    bytes m;
    size_t refusals = 0;
    while (refusals == 0 && pair.a->ui.wait_event(IPC_sm_message, m, 10000)) {
        parser p(m);
        p.take(1 + 16);
        sm_record s;
        sm_record_read(p, s);
        if (s.text2.find("messages from") != std::string::npos) {
            ++refusals;
            EXPECT_EQ(s.text2.rfind("5 messages from ", 0), 0u) << s.text2;
            EXPECT_NE(s.text2.find("holds 4 MiB of unread chat"), std::string::npos) << s.text2;
        }
    }
    EXPECT_EQ(refusals, 1u);

    // The bound holds across a stop: the engine that starts again holds
    // the same three texts, refuses the next, and takes one once its
    // interface receipted them.
    ASSERT_EQ(child_process::exit_code(pair.a->program->terminate(20000)), 0) << pair.a->program->output();
    ASSERT_TRUE(pair.a->start()) << pair.a->program->output();
    ASSERT_TRUE(pair.b->wait_active(pair.id_a, 1, false)) << pair.a->program->output();
    EXPECT_EQ(pair.b->chat_result(pair.id_a, paste_text(9)), IPCR_refused) << pair.a->program->output();
    const std::vector<ui_line> kept = read_lines(pair.a->ui, 3 * 977);
    ASSERT_EQ(kept.size(), 3u * 977) << pair.a->program->output();
    ASSERT_TRUE(receipted(pair.a->ui, kept.back().run, kept.back().seq + 1));
    EXPECT_EQ(pair.b->chat_result(pair.id_a, paste_text(10)), IPCR_ok) << pair.a->program->output();
    EXPECT_TRUE(pair.stop(error)) << error;
}

// B writes eight texts of 1,000,000 bytes to the network's chat while A's
// engine, its only other member, is stopped: the tunnel holds 4 MiB
// unacknowledged, so four go and the other four reach nobody and are
// answered busy at once (the window keeps them); the four that went are
// answered sent once A's engine, going on, has kept them. Before, all
// eight were answered sent and logged, and four reached nobody.
TEST(chat_program, a_network_text_that_reaches_no_member_is_answered_busy)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    engine_pair_options o;
    o.tag = "chn";
    o.subnet = "10.236.0";
    o.account_bits = chat_enabled;
    o.settings = [](const std::string&) { return std::string("Conn.DisableUpnp 1\n"); };
    engine_pair pair(test_paths::tarnell_2, test_paths::testserver, o);
    std::string error;
    ASSERT_TRUE(pair.start(error)) << error;
    const std::string net = "900-000-001";
    // Network chat goes only over a link: the direct tunnel, which the
    // test server pairs when told.
    EXPECT_EQ(pair.control.command("link path direct"), "ok\n");
    ASSERT_TRUE(pair.b->wait_active(pair.id_a, 1, false)) << pair.b->program->output();

    ASSERT_EQ(kill(pair.a->program->pid(), SIGSTOP), 0);
    std::vector<std::string> texts;
    for (int t = 0; t < 8; t++)
        texts.push_back(paste_text(t));
    const bool sent = pair.b->send_chats(net, texts, true);
    const std::vector<uint8_t> first = pair.b->chat_answers(4, 20);
    // Nothing more while A's engine stands still.
    const std::vector<uint8_t> more = pair.b->chat_answers(1, 1);
    ASSERT_EQ(kill(pair.a->program->pid(), SIGCONT), 0);
    ASSERT_TRUE(sent);
    EXPECT_EQ(first, std::vector<uint8_t>(4, IPCR_busy)) << pair.b->program->output();
    EXPECT_EQ(more, std::vector<uint8_t>{0});
    EXPECT_EQ(pair.b->chat_answers(4), std::vector<uint8_t>(4, IPCR_ok)) << pair.b->program->output();
    EXPECT_TRUE(pair.stop(error)) << error;
}

// A's interface is closed while B pastes 2 MB over the direct tunnel,
// answered sent: A's engine has the 1,954 lines on its disk by then. Killed at once, then stopped
// with half of them receipted, killed at points of its start, and last
// with a byte of its file damaged, it hands the lines it holds to the next
// interface, in order, under their run and numbers, so that an interface
// that has some drops them by number; after the damage it tells which
// chat lost a line, keeps the file aside and hands on the rest. Before,
// the lines lived in the engine's memory only and every stop lost them,
// while its log said they stayed for the next interface.
TEST(chat_program, lines_no_interface_kept_outlive_an_engine_killed_or_stopped)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    engine_pair_options o;
    o.tag = "chk";
    o.subnet = "10.237.0";
    o.account_bits = chat_enabled;
    o.settings = [](const std::string&) { return std::string("Conn.DisableUpnp 1\n"); };
    engine_pair pair(test_paths::tarnell_2, test_paths::testserver, o);
    std::string error;
    ASSERT_TRUE(pair.start(error)) << error;
    // Over the direct tunnel, whose first datagram says that A's engine
    // answers texts: B's are answered by it, once kept.
    EXPECT_EQ(pair.control.command("link path direct"), "ok\n");
    ASSERT_TRUE(pair.b->wait_active(pair.id_a, 1, false)) << pair.b->program->output();
    engine_box& a = *pair.a;
    a.ui.close();

    std::vector<std::string> lines, paste;
    for (int t = 0; t < 2; t++) {
        paste.push_back(paste_text(t));
        for (size_t at = 0; at < paste.back().size(); at += paste_line)
            lines.push_back(paste.back().substr(at, paste_line));
    }
    ASSERT_EQ(pair.b->chat_results(pair.id_a, paste), (std::vector<uint8_t>{IPCR_ok, IPCR_ok}))
        << a.program->output();

    // Killed right after the answers.
    ASSERT_EQ(kill(a.program->pid(), SIGKILL), 0);
    a.program->wait_exit(20000);
    ASSERT_TRUE(a.start()) << a.program->output();
    EXPECT_NE(a.program->output().find("ipc: 1954 chat lines and system messages that no user interface kept read "
                                       "back from ["),
              std::string::npos)
        << a.program->output();
    std::vector<ui_line> got = read_lines(a.ui, lines.size());
    ASSERT_TRUE(handed_over(got, lines, 0, lines.size(), 1)) << a.program->output();
    const uint64_t run = got[0].run;

    // Half receipted, then a stop: its log tells where the rest is.
    ASSERT_TRUE(receipted(a.ui, run, 977));
    a.ui.close();
    ASSERT_TRUE(a.program->wait_for("the 977 lines without one stay for the next user interface\n", 20000))
        << a.program->output();
    ASSERT_EQ(child_process::exit_code(a.program->terminate(20000)), 0) << a.program->output();
    EXPECT_NE(a.program->output().find("ipc: the 977 chat lines and system messages that no user interface kept are "
                                       "in ["),
              std::string::npos)
        << a.program->output();

    // Killed at points of its start (the file is written anew there) and
    // of its stop, and last started whole: the same 977, the same numbers.
    const struct {
        bool stop;
        const char* point;
    } kills[] = {{false, "starting up .."}, {false, "read back from ["}, {false, "app: running .."},
                 {true, "SIGTERM"},         {true, "ipc: shutdown"},     {true, "are in ["}};
    for (const auto& k : kills) {
        SCOPED_TRACE(k.point);
        a.program = engine_program_start(a.program_path, a.ns, a.root.path(), a.cfg_dir);
        if (k.stop) {
            ASSERT_TRUE(a.program->wait_for(engine_running_line, 30000)) << a.program->output();
            ASSERT_EQ(kill(a.program->pid(), SIGTERM), 0);
        }
        ASSERT_TRUE(a.program->wait_for(k.point, 30000)) << a.program->output();
        ASSERT_EQ(kill(a.program->pid(), SIGKILL), 0);
        a.program->wait_exit(20000);
    }
    ASSERT_TRUE(a.start()) << a.program->output();
    got = read_lines(a.ui, 977);
    ASSERT_TRUE(handed_over(got, lines, 977, 977, 978)) << a.program->output();
    EXPECT_EQ(got[0].run, run);
    ASSERT_EQ(child_process::exit_code(a.program->terminate(20000)), 0) << a.program->output();

    // A byte of one line's text damaged: that line is lost and its chat
    // named; the rest come, the file is kept aside.
    const std::string file = a.cfg_dir + "/t2-engine.unread";
    std::string bytes_of = temp_dir::read(file);
    const size_t hit = bytes_of.find(lines[1500]);
    ASSERT_NE(hit, std::string::npos);
    bytes_of[hit + 500] ^= 1;
    ASSERT_TRUE(os_write_file(file, bytes_of.data(), bytes_of.size()));
    // Killed as it tells of the damage (before or after the new file took
    // the old one's name): the next start tells it all the same, once.
    a.program = engine_program_start(a.program_path, a.ns, a.root.path(), a.cfg_dir);
    ASSERT_TRUE(a.program->wait_for("was damaged (", 30000)) << a.program->output();
    ASSERT_EQ(kill(a.program->pid(), SIGKILL), 0);
    a.program->wait_exit(20000);
    ASSERT_TRUE(a.start()) << a.program->output();
    std::vector<sm_record> told;
    got = read_lines(a.ui, 976, &told);
    ASSERT_EQ(got.size(), 976u) << a.program->output();
    size_t wrong = 0;
    for (size_t i = 0, at = 977; i < got.size(); i++, at++) {
        if (at == 1500)
            ++at;
        wrong += got[i].text != lines[at];
    }
    EXPECT_EQ(wrong, 0u);
    bytes m;
    while (told.empty() && a.ui.wait_event(IPC_sm_message, m, 10000)) {
        parser p(m);
        p.take(1 + 16);
        sm_record s;
        sm_record_read(p, s);
        told.push_back(s);
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].text2.find("were lost"), std::string::npos) << told[0].text2;
    EXPECT_NE(told[0].text2.find("in the chats of " + pair.id_b), std::string::npos) << told[0].text2;
    EXPECT_NE(told[0].text2.find("1 line is known lost"), std::string::npos) << told[0].text2;
    EXPECT_NE(told[0].text2.find(file + ".damaged-"), std::string::npos) << told[0].text2;
    // Not yet written anew at the kill, the file is told again; written,
    // it holds the notice.
    const bool again = a.program->output().find("was damaged (some of its records are damaged), kept as ") !=
                       std::string::npos;
    EXPECT_TRUE(again || a.program->output().find("ipc: 977 chat lines and system messages that no user interface "
                                                  "kept read back from [") != std::string::npos)
        << a.program->output();
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(a.cfg_dir))
        if (entry.path().filename().string().rfind("t2-engine.unread.damaged-", 0) == 0)
            aside.push_back(entry.path().string());
    EXPECT_EQ(aside.size(), again ? 2u : 1u);
    for (const std::string& f : aside)
        EXPECT_EQ(temp_dir::read(f), bytes_of) << f;
    EXPECT_TRUE(pair.stop(error)) << error;
}
