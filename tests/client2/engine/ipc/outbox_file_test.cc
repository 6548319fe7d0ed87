// The file of the chat lines and system messages that the engine holds for
// its user interfaces (outbox_file.h): what one run wrote, the next reads
// back, in order, under the same run and numbers, without the lines let
// go; a write that a crash cut short at the end costs nothing, while
// damage costs the damaged lines only, is told with the chats it hit as
// far as their records still say it surely, and keeps the file aside; a peer's bytes never read back as a record.

#include "client2/engine/ipc/chat_outbox.h"
#include "client2/engine/ipc/outbox_file.h"
#include "client2/shared/chat_records.h"
#include "client2/shared/ipc_types.h"
#include "platform/file.h"
#include "support/file_size_limit.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "../engine_fixture.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <set>

#include <string>
#include <vector>

namespace {

constexpr size_t no_max = size_t(1) << 30;

// The store's lines as the file should give them back.
std::vector<std::pair<uint64_t, bytes>> held(const chat_outbox& box)
{
    std::vector<std::pair<uint64_t, bytes>> out;
    box.each([&](uint64_t seq, const bytes& event) { out.emplace_back(seq, event); });
    return out;
}

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

class outbox_file_test : public ::testing::Test {
protected:
    // Lines 1..6 from two chats and a system message, written as a run
    // does: the file written at its start, lines appended, 1 and 2 let go
    // before the last.
    void write_run()
    {
        file = std::make_unique<outbox_file>(path);
        ASSERT_TRUE(file->rewrite(box));
        for (int i = 0; i < 6; ++i) {
            uint64_t seq;
            if (i == 3) {
                sm_record sm;
                sm.text2 = "a system message";
                seq = box.add_system(sm, no_max);
            } else {
                const std::string from = i % 2 ? "900-000-002" : "900-000-003";
                seq = box.add_chat(false, from, im_record{from, uint32_t(i), text_of(i)}, no_max);
            }
            file->add_line(seq, *box.find(seq));
            if (i == 4) {
                ASSERT_TRUE(file->write_pending(true));
                chat_outbox::gone g;
                box.receipt(2, {}, &g);
                file->add_let_go(2, {}, g.lines, g.event_bytes);
            }
        }
        ASSERT_TRUE(file->write_pending(true));
    }

    // A text of 2 KiB that looks like what the file holds.
    static std::string text_of(int i) { return std::string(2048, char('a' + i)) + "T2keptv1"; }

    outbox_restored read_back() { return outbox_file(path).load(no_max); }

    temp_dir dir;
    std::string path = dir.file(outbox_file_name);
    chat_outbox box;
    std::unique_ptr<outbox_file> file;
};

} // namespace

TEST_F(outbox_file_test, what_one_run_kept_the_next_reads_back_under_its_run_and_numbers)
{
    write_run();
    outbox_restored r = read_back();
    EXPECT_FALSE(r.damaged) << r.why;
    EXPECT_EQ(r.run_id, box.run_id());
    EXPECT_EQ(r.next, 7u);
    EXPECT_EQ(r.lines, held(box));

    // Restored, the store goes on with that run and its next number, and
    // the rewrite at the start reads back the same.
    chat_outbox again;
    again.restore(r.run_id, r.next, r.lines);
    EXPECT_EQ(again.first(), 3u);
    EXPECT_EQ(again.next(), 7u);
    EXPECT_EQ(again.kept_bytes(), box.kept_bytes());
    outbox_file second(path);
    ASSERT_TRUE(second.rewrite(again));
    EXPECT_EQ(read_back().lines, held(box));
    // Everything let go: the next start holds nothing and numbers on.
    again.receipt(6);
    ASSERT_TRUE(second.rewrite(again));
    r = read_back();
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(r.next, 7u);
    EXPECT_EQ(r.run_id, box.run_id());
}

// A file whose records check but whose numbers run to the top of their
// range is not one a run wrote: it reads as damaged and is kept aside, so
// that the store never numbers on past the top, where its next number
// would wrap to those an interface holds. Before, it read as whole and the
// store's next number wrapped to 0 after one line.
TEST_F(outbox_file_test, numbers_at_the_top_of_their_range_read_as_damage)
{
    const uint64_t top = ~uint64_t(0);
    const struct {
        const char* name;
        uint64_t next;
        uint64_t let_go_through;
    } cases[] = {
        {"a run's next number", top, 0},
        {"a let-go through", 1, top},
    };
    for (const auto& t : cases) {
        chat_outbox hostile(box.run_id());
        std::vector<std::pair<uint64_t, bytes>> none;
        hostile.restore(box.run_id(), t.next, none);
        outbox_file f(path);
        ASSERT_TRUE(f.rewrite(hostile)) << t.name;
        if (t.let_go_through != 0) {
            f.add_let_go(t.let_go_through, {{5, top}}, 0, 0);
            ASSERT_TRUE(f.write_pending(true)) << t.name;
        }
        outbox_file reader(path);
        const outbox_restored r = reader.load(no_max);
        EXPECT_TRUE(r.damaged) << t.name;
        EXPECT_FALSE(r.aside.empty()) << t.name;
        EXPECT_LE(r.next, uint64_t(1) << 62) << t.name;
    }
}

// What a crash may leave and what damage does, each on the file of one run.
TEST_F(outbox_file_test, a_cut_end_costs_nothing_and_damage_only_its_lines_told_by_chat)
{
    write_run();
    std::string whole;
    ASSERT_TRUE(os_read_file(path, whole, no_max));
    const std::vector<std::pair<uint64_t, bytes>> all = held(box);
    // Where line 5's record (from 900-000-003) and text lie, and line 6's
    // (a record starts with the mark, the header's second 8 bytes).
    const size_t in5 = whole.find(std::string(2048, char('a' + 4)));
    const size_t in6 = whole.find(std::string(2048, char('a' + 5)));
    ASSERT_NE(in5, std::string::npos);
    ASSERT_NE(in6, std::string::npos);
    const size_t rec5 = whole.rfind(whole.substr(8, 8), in5);
    const size_t rec6 = whole.rfind(whole.substr(8, 8), in6);
    ASSERT_GT(rec6, in5);

    const struct {
        const char* name;
        std::string bytes;
        bool damaged;
        std::vector<uint64_t> lines;
        size_t lost;
        std::vector<std::string> chats;
    } cases[] = {
        // A write of the last lines cut short: never synced, never answered.
        {"cut in the last record", whole.substr(0, in6 + 100), false, {3, 4, 5}, 0, {}},
        {"cut after a record's mark", whole.substr(0, rec6 + 8), false, {3, 4, 5}, 0, {}},
        {"zeros for the end", whole.substr(0, rec6) + std::string(3000, '\0'), false, {3, 4, 5}, 0, {}},
        // A byte of a text changed: that line is lost, its chat named.
        {"a text's byte", std::string(whole).replace(in5 + 7, 1, "#"), true, {3, 4, 6}, 1, {"900-000-003"}},
        // A byte of its chat's id: no name is sure, none is given.
        {"a chat's id", std::string(whole).replace(whole.find("900-000-003", rec5), 1, "8"), true, {3, 4, 6}, 1, {}},
        {"the header", std::string(whole).replace(20, 1, "#"), true, {}, 0, {}},
        {"another form", "T2unrdv2 another program's file", true, {}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& n : names_in(dir.path()))
            ASSERT_TRUE(os_unlink(dir.file(n)));
        ASSERT_TRUE(os_write_file(path, c.bytes.data(), c.bytes.size()));
        outbox_restored r = read_back();
        EXPECT_EQ(r.damaged, c.damaged) << r.why;
        std::vector<uint64_t> got;
        for (const auto& [seq, event] : r.lines) {
            got.push_back(seq);
            EXPECT_EQ(event, all[seq - 3].second);
        }
        EXPECT_EQ(got, c.lines);
        EXPECT_EQ(r.lost, c.lost);
        EXPECT_EQ(std::vector<std::string>(r.lost_chats.begin(), r.lost_chats.end()), c.chats);
        if (!c.damaged) {
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{outbox_file_name});
            continue;
        }
        // Kept aside whole under a second name, never removed; the
        // first goes to the file written anew.
        std::vector<std::string> names = names_in(dir.path());
        std::sort(names.begin(), names.end());
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], outbox_file_name);
        EXPECT_EQ(dir.file(names[1]), r.aside);
        EXPECT_EQ(names[1].rfind(std::string(outbox_file_name) + ".damaged-", 0), 0u) << names[1];
        EXPECT_EQ(temp_dir::read(r.aside), c.bytes);
        outbox_file written(path);
        ASSERT_TRUE(written.rewrite(box));
        EXPECT_EQ(temp_dir::read(r.aside), c.bytes);
        EXPECT_FALSE(read_back().damaged);
    }
}

// A peer's text that holds another file's whole records (its own mark and
// key, which a peer could know only of a file it made) never reads back
// as records of this one, whatever damage is before it.
TEST_F(outbox_file_test, a_texts_bytes_never_read_back_as_records)
{
    // The records of another store's file, as bytes.
    temp_dir other_dir;
    chat_outbox other;
    other.add_chat(false, "900-000-009", im_record{"900-000-009", 1, "forged"}, no_max);
    outbox_file forged_file(other_dir.file("x"));
    ASSERT_TRUE(forged_file.rewrite(other));
    std::string forged;
    ASSERT_TRUE(os_read_file(other_dir.file("x"), forged, no_max));

    outbox_file f(path);
    ASSERT_TRUE(f.rewrite(box));
    const uint64_t seq = box.add_chat(false, "900-000-002", im_record{"900-000-002", 1, forged + forged}, no_max);
    f.add_line(seq, *box.find(seq));
    ASSERT_TRUE(f.write_pending(true));
    std::string whole;
    ASSERT_TRUE(os_read_file(path, whole, no_max));
    // Damage the line's own record ahead of the text.
    const size_t text = whole.find(forged);
    ASSERT_NE(text, std::string::npos);
    whole[text - 30] ^= 0x55;
    ASSERT_TRUE(os_write_file(path, whole.data(), whole.size()));
    outbox_restored r = read_back();
    EXPECT_TRUE(r.damaged);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(r.lost, 1u);
    EXPECT_TRUE(r.lost_chats.empty()) << "its head was damaged: no name is sure";
    EXPECT_EQ(r.run_id, box.run_id());
}

// Lines let go are written out of the file once they weigh 1 MiB and as
// much as what it holds, or take it past the bound: it stays within the
// bound and 1 MiB, whatever the receipts.
TEST_F(outbox_file_test, what_was_let_go_leaves_the_file_within_its_bound)
{
    const size_t bound = size_t(4) << 20;
    outbox_file f(path);
    ASSERT_TRUE(f.rewrite(box));
    const std::string text(1000, 'x');
    uint64_t most = 0;
    int rewrites = 0;
    for (int i = 0; i < 8000; ++i) {
        const uint64_t seq = box.add_chat(false, "900-000-002", im_record{"900-000-002", 1, text}, no_max);
        f.add_line(seq, *box.find(seq));
        // Held lines stay under the bound: the oldest are receipted.
        while (box.kept_bytes() > bound - 100000) {
            chat_outbox::gone g;
            box.receipt(box.first() + 50, {}, &g);
            f.add_let_go(box.first() - 1, {}, g.lines, g.event_bytes);
        }
        if (i % 100 == 0) {
            ASSERT_TRUE(f.write_pending(true));
        }
        most = std::max(most, f.file_bytes());
        if (f.wants_compaction(bound)) {
            ASSERT_TRUE(f.rewrite(box));
            ++rewrites;
        }
    }
    ASSERT_TRUE(f.write_pending(true));
    EXPECT_LE(most, bound + (uint64_t(1) << 20));
    EXPECT_GT(rewrites, 0);
    uint64_t size = 0;
    ASSERT_EQ(os_path_kind(path, &size), path_kind::file);
    EXPECT_EQ(size, f.file_bytes());
    EXPECT_EQ(read_back().lines, held(box));
}

namespace {

class outbox_hub : public engine_fixture {
protected:
    outbox_hub() { stepped_ms = 1000; }

    // The numbers of the lines the file holds, as a next start reads them.
    std::vector<uint64_t> in_file()
    {
        std::vector<uint64_t> out;
        for (const auto& [seq, event] : outbox_file(file(outbox_file_name)).load(no_max).lines)
            out.push_back(seq);
        return out;
    }

    void line(int i) { eng.ipc().ipc_im_message(nullptr, im_record{"900-000-002", uint32_t(i), "line"}); }
};

} // namespace

// A started hub keeps its lines in the file: a line reaches an interface
// once it is synced there (at the end of its turn, or when its text is
// answered), a receipt lets it go there too. A file that cannot be written
// makes texts go unanswered kept, the lines still reach the interface, and
// the log says both; once it can, it is written whole again.
TEST_F(outbox_hub, lines_reach_interfaces_once_in_the_file_and_a_file_that_fails_is_told)
{
    log_capture logs;
    eng.ipc().start();
    ipc_peer* ui = client();
    ui->start_lines();
    line(1);
    EXPECT_TRUE(take(ui).empty()) << "not yet on the disk";
    EXPECT_TRUE(eng.ipc().keep_lines());
    EXPECT_EQ(take(ui).size(), 1u);
    EXPECT_EQ(in_file(), std::vector<uint64_t>{1});
    line(2);
    step_ms(100);
    EXPECT_EQ(take(ui).size(), 1u) << "synced at the turn's end";
    const uint64_t run = eng.ipc().outbox().run_id();
    eng.ipc().take_receipt(ui, run, 1, false);
    step_ms(100);
    EXPECT_EQ(in_file(), std::vector<uint64_t>{2});

    {
        uint64_t size = 0;
        os_path_kind(file(outbox_file_name), &size);
        file_size_limit full(size);
        ASSERT_TRUE(full.ok());
        line(3);
        EXPECT_FALSE(eng.ipc().keep_lines());
        EXPECT_EQ(take(ui).size(), 1u) << "shown all the same";
        EXPECT_TRUE(logs.contains("cannot be kept in [")) << logs.text();
        line(4);
        EXPECT_FALSE(eng.ipc().keep_lines());
    }
    EXPECT_EQ(in_file(), std::vector<uint64_t>{2});
    // Written whole again at the next try, 10 s on.
    step_ms(10000);
    line(5);
    EXPECT_TRUE(eng.ipc().keep_lines());
    EXPECT_TRUE(logs.contains("holds the chat lines and system messages for the user interfaces again"))
        << logs.text();
    EXPECT_EQ(in_file(), (std::vector<uint64_t>{2, 3, 4, 5}));
}

// A file that failed is tried again 10 s after its last try, however many
// lines come between (each of them once put the try off by 10 s more, so
// that steady chat kept it in memory only), and on its own while no line
// comes.
TEST_F(outbox_hub, a_file_that_failed_is_tried_again_while_lines_keep_coming_and_while_none_does)
{
    eng.ipc().start();
    ipc_peer* ui = client();
    ui->start_lines();
    line(1);
    ASSERT_TRUE(eng.ipc().keep_lines());
    int next = 2;
    // The disk stays full past the first whole rewrite's try.
    auto full_for_a_while = [&] {
        uint64_t size = 0;
        os_path_kind(file(outbox_file_name), &size);
        file_size_limit full(size);
        ASSERT_TRUE(full.ok());
        line(next++);
        EXPECT_FALSE(eng.ipc().keep_lines());
        step_ms(1000);
        line(next++);
        EXPECT_FALSE(eng.ipc().keep_lines());
    };
    full_for_a_while();
    for (int i = 0; i < 4; i++) {
        step_ms(4000);
        line(next++);
        eng.ipc().keep_lines();
    }
    EXPECT_EQ(in_file(), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7})) << "a line came every 4 s";
    EXPECT_TRUE(eng.ipc().keep_lines());

    full_for_a_while();
    step_ms(10000);
    EXPECT_EQ(in_file(), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9})) << "no line came";
    EXPECT_TRUE(eng.ipc().keep_lines());
    take(ui);
}

// Two interfaces keep the lines, and one could not keep a chat's from a
// number on: that chat's lines stay in their places, while every other
// line both kept goes, from the file too, so that a next start reads back
// the waiting chat's lines alone and numbers on past every line given out;
// once that interface's link ends, the other's receipt has kept them, and
// they go.
TEST_F(outbox_hub, lines_let_go_around_a_waiting_chat_stay_gone_at_the_next_start)
{
    eng.ipc().start();
    ipc_peer* a = client();
    ipc_peer* b = client();
    a->start_lines();
    b->start_lines();
    for (int i = 1; i <= 6; ++i)
        eng.ipc().ipc_im_message(nullptr, im_record{i % 2 ? "900-000-002" : "900-000-003", uint32_t(i), "line"});
    EXPECT_TRUE(eng.ipc().keep_lines());
    EXPECT_EQ(take(a).size(), 6u);
    EXPECT_EQ(take(b).size(), 6u);
    const uint64_t run = eng.ipc().outbox().run_id();
    // b could not keep 900-000-002's lines from 3 on: 3 and 5.
    eng.ipc().take_receipt(b, run, 6, false, {{0, "900-000-002", 3}});
    EXPECT_EQ(eng.ipc().outbox().size(), 6u) << "a has kept none";
    eng.ipc().take_receipt(a, run, 6, false);
    step_ms(100);
    EXPECT_EQ(in_file(), (std::vector<uint64_t>{3, 5}));
    outbox_restored r = outbox_file(file(outbox_file_name)).load(no_max);
    EXPECT_FALSE(r.damaged) << r.why;
    chat_outbox next_start;
    next_start.restore(r.run_id, r.next, r.lines);
    EXPECT_EQ(next_start.first(), 3u);
    EXPECT_EQ(next_start.next(), 7u) << "6, let go behind the last line held, is never given again";
    EXPECT_EQ(next_start.find(4), nullptr);

    b->drop();
    step_ms(100);
    EXPECT_EQ(eng.ipc().outbox().size(), 0u);
    EXPECT_TRUE(in_file().empty());
}
