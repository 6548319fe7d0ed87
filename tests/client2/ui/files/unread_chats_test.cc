#include "client2/ui/files/unread_chats.h"
#include "client2/ui/settings/win32_state.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

im_record unread_msg(const std::string& from, uint32_t time, const std::string& text)
{
    im_record m;
    m.from = from;
    m.time = time;
    m.text = text;
    return m;
}

// A file as the store writes it: the count, then each framed blob.
bytes unread_file(uint32_t count, const std::vector<bytes>& blobs)
{
    bytes out;
    msg_put_u32(out, count);
    for (const bytes& b : blobs)
        msg_put_string(out, b);
    return out;
}

bytes unread_blob(const unread_chat& c)
{
    bytes b;
    unread_chat_write(c, b);
    return b;
}

unsigned file_mode(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

const std::string acc_a = "900-000-001";
const std::string acc_b = "900-000-007";

} // namespace

// Peer and network messages of two accounts come back from the file in the
// order they came, each chat's once a run, and another account's wait for
// it.
TEST(unread_chats, kept_messages_come_back_in_order_once_and_by_account)
{
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    const im_record p1 = unread_msg("900-000-002", 100, "first \xE2\x82\xAC");
    const im_record n1 = unread_msg("900-000-003", 101, "in the network");
    const im_record p2 = unread_msg("900-000-002", 102, std::string("second\0with a zero", 18));
    const im_record other = unread_msg("900-000-004", 103, "for account B");
    {
        unread_chats s;
        s.load(path);
        EXPECT_EQ(s.size(), 0u);
        ASSERT_TRUE(s.add(acc_a, 0, "900-000-002", {p1}));
        // On the disk at once, owner-only.
        ASSERT_TRUE(temp_dir::exists(path));
        EXPECT_EQ(file_mode(path), 0600u);
        ASSERT_TRUE(s.add(acc_a, 1, "900-000-010", {n1}));
        ASSERT_TRUE(s.add(acc_a, 0, "900-000-002", {p2}));
        ASSERT_TRUE(s.add(acc_b, 0, "900-000-004", {other}));
        // What this run added is in its windows already.
        EXPECT_TRUE(s.waiting(acc_a).empty());
    }

    unread_chats s;
    log_capture logs;
    s.load(path);
    EXPECT_TRUE(logs.contains("chat: 4 unread messages loaded\n")) << logs.text();
    const std::vector<unread_chat> want = {
        {acc_a, 0, "900-000-002", p1},
        {acc_a, 1, "900-000-010", n1},
        {acc_a, 0, "900-000-002", p2},
        {acc_b, 0, "900-000-004", other},
    };
    EXPECT_EQ(s.messages(), want);
    const std::vector<unread_chat_target> chats_a = {{0, "900-000-002"}, {1, "900-000-010"}};
    EXPECT_EQ(s.waiting(acc_a), chats_a);
    EXPECT_EQ(s.take_back(acc_a, 0, "900-000-002"), (std::vector<im_record>{p1, p2}));
    EXPECT_TRUE(s.take_back(acc_a, 0, "900-000-002").empty()) << "handed back twice";
    // The same id under another kind or account is another chat.
    EXPECT_TRUE(s.take_back(acc_a, 1, "900-000-002").empty());
    EXPECT_TRUE(s.take_back(acc_b, 1, "900-000-010").empty());
    EXPECT_EQ(s.waiting(acc_a), (std::vector<unread_chat_target>{{1, "900-000-010"}}));
    EXPECT_EQ(s.waiting(acc_b), (std::vector<unread_chat_target>{{0, "900-000-004"}}));
    // Handed back, they stay kept until seen.
    EXPECT_EQ(s.size(), 4u);
    EXPECT_TRUE(logs.contains("chat: 2 unread messages of [900-000-002] brought back\n")) << logs.text();
    EXPECT_EQ(logs.text().find("first"), std::string::npos) << "a message's text in the log";
}

// Seeing a chat takes its messages out of the file, and only its own: the
// same id of another account or kind stays.
TEST(unread_chats, a_seen_chat_leaves_the_file_and_the_rest_stays)
{
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    {
        unread_chats s;
        s.load(path);
        ASSERT_TRUE(s.add(acc_a, 0, "900-000-002", {unread_msg("900-000-002", 1, "a"), unread_msg("900-000-002", 2, "b")}));
        ASSERT_TRUE(s.add(acc_a, 1, "900-000-002", {unread_msg("900-000-003", 3, "net")}));
        ASSERT_TRUE(s.add(acc_b, 0, "900-000-002", {unread_msg("900-000-002", 4, "other account")}));
        ASSERT_TRUE(s.seen(acc_a, 0, "900-000-002"));
        // Nothing of that chat left: no write, no failure.
        ASSERT_TRUE(s.seen(acc_a, 0, "900-000-002"));
    }
    unread_chats s;
    s.load(path);
    const std::vector<unread_chat> want = {
        {acc_a, 1, "900-000-002", unread_msg("900-000-003", 3, "net")},
        {acc_b, 0, "900-000-002", unread_msg("900-000-002", 4, "other account")},
    };
    EXPECT_EQ(s.messages(), want);
    ASSERT_TRUE(s.seen(acc_a, 1, "900-000-002"));
    ASSERT_TRUE(s.seen(acc_b, 0, "900-000-002"));
    unread_chats empty;
    empty.load(path);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(temp_dir::read(path), std::string(4, '\0'));
}

// Damage in the file: a bad message goes alone, a frame cut short keeps
// the messages before it; each is logged, nothing crashes, and the next
// write leaves a sound file.
TEST(unread_chats, a_damaged_file_keeps_what_reads_and_says_what_went)
{
    const unread_chat good1{acc_a, 0, "900-000-002", unread_msg("900-000-002", 7, "one")};
    const unread_chat good2{acc_a, 1, "900-000-010", unread_msg("900-000-003", 8, "two")};
    unread_chat bad_kind = good1;
    bad_kind.to_network = 2;
    unread_chat no_target = good1;
    no_target.target.clear();
    bytes version0 = unread_blob(good1);
    version0[0] = 0;
    bytes later = unread_blob(good2);
    later[0] = 5;
    later += "appended by a later version";
    const bytes cut_blob = unread_blob(good2).substr(0, 12);
    const bytes whole = unread_file(2, {unread_blob(good1), unread_blob(good2)});

    struct tcase {
        const char* name;
        bytes file;
        std::vector<unread_chat> kept;
        const char* log;
    } cases[] = {
        {"a kind other than peer or network", unread_file(3, {unread_blob(good1), unread_blob(bad_kind), unread_blob(good2)}),
         {good1, good2}, "chat: unread message 2 of ["},
        {"no id", unread_file(2, {unread_blob(no_target), unread_blob(good2)}), {good2}, "chat: unread message 1 of ["},
        {"version 0", unread_file(2, {version0, unread_blob(good2)}), {good2}, "chat: unread message 1 of ["},
        {"a blob that ends inside a field", unread_file(2, {unread_blob(good1), cut_blob}), {good1},
         "chat: unread message 2 of ["},
        {"a later version reads as version 1", unread_file(2, {unread_blob(good1), later}), {good1, good2},
         "chat: 2 unread messages loaded\n"},
        {"the file ends inside the second frame", whole.substr(0, whole.size() - 3), {good1}, "] cut short: 1 of 2"},
        {"a count beyond the messages", unread_file(1000000, {unread_blob(good1)}), {good1}, "] cut short: 1 of 1000000"},
        {"three bytes", bytes("\0\0\1", 3), {}, "] cut short: 0 of 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const std::string path = dir.file("t2-ui-unread.ini");
        temp_dir::write(path, c.file);
        unread_chats s;
        log_capture logs;
        s.load(path);
        EXPECT_EQ(s.messages(), c.kept);
        EXPECT_TRUE(logs.contains(c.log)) << logs.text();
        // The next change writes what was kept, which reads back whole.
        ASSERT_TRUE(s.add(acc_a, 0, "900-000-020", {unread_msg("900-000-020", 9, "new")}));
        unread_chats again;
        log_capture quiet;
        again.load(path);
        EXPECT_EQ(again.size(), c.kept.size() + 1);
        EXPECT_FALSE(quiet.contains("damaged")) << quiet.text();
        EXPECT_FALSE(quiet.contains("cut short")) << quiet.text();
    }
}

// The file holds at most what the reader takes: a message past the limit
// is refused whole, with the limit in the log, and the file still reads
// back; room made by a seen chat takes the next one.
TEST(unread_chats, past_the_limit_a_message_is_refused_and_the_file_still_reads)
{
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    unread_chats s;
    s.load(path);
    const std::string big(100 * 1024, 'x');
    size_t kept = 0;
    log_capture logs;
    while (s.add(acc_a, 0, "900-000-002", {unread_msg("900-000-002", uint32_t(kept), big)}))
        kept++;
    EXPECT_EQ(kept, 10u);
    EXPECT_TRUE(logs.contains("chat: 1 unread messages of [900-000-002] not kept: the file of unread messages holds "
                              "at most 1048576 bytes\n"))
        << logs.text();
    EXPECT_EQ(s.size(), kept);
    EXPECT_LE(std::filesystem::file_size(path), unread_chats::file_limit);
    {
        unread_chats back;
        back.load(path);
        EXPECT_EQ(back.size(), kept);
    }
    // A list that does not fit is refused whole.
    ASSERT_TRUE(s.seen(acc_a, 0, "900-000-002"));
    std::vector<im_record> many(11, unread_msg("900-000-003", 1, big));
    EXPECT_FALSE(s.add(acc_a, 0, "900-000-003", many));
    EXPECT_EQ(s.size(), 0u);
    many.pop_back();
    EXPECT_TRUE(s.add(acc_a, 0, "900-000-003", many));
}

// A write that fails is said and not taken as done: the message stays and
// the next change, or the state's timed save, writes it.
TEST(unread_chats, a_failed_write_is_logged_and_tried_again)
{
    temp_dir dir;
    win32_state sta;
    sta.folder = dir.path();
    ASSERT_TRUE(sta.load());
    const std::string path = dir.file("t2-ui-unread.ini");
    // A folder in the file's place once it was loaded: the rename over it
    // fails.
    ASSERT_TRUE(std::filesystem::create_directory(path));
    log_capture logs;
    EXPECT_FALSE(sta.unread.add(acc_a, 0, "900-000-002", {unread_msg("900-000-002", 1, "kept in memory")}));
    EXPECT_TRUE(logs.contains("chat: cannot write [" + path + "]: ")) << logs.text();
    EXPECT_TRUE(sta.unread.write_pending());
    EXPECT_FALSE(sta.save(false));
    std::filesystem::remove(path);
    EXPECT_TRUE(sta.save(false));
    EXPECT_FALSE(sta.unread.write_pending());
    unread_chats back;
    back.load(path);
    EXPECT_EQ(back.messages(),
              (std::vector<unread_chat>{{acc_a, 0, "900-000-002", unread_msg("900-000-002", 1, "kept in memory")}}));
}

// A file there that does not read (past the reader's limit) is never
// replaced: what it holds is not this run's to throw away.
TEST(unread_chats, a_file_that_does_not_read_stays_as_it_is)
{
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    const std::string too_big(unread_chats::file_limit + 1, 'z');
    temp_dir::write(path, too_big);
    unread_chats s;
    log_capture logs;
    s.load(path);
    EXPECT_TRUE(logs.contains("chat: cannot read [" + path + "]; it stays as it is")) << logs.text();
    EXPECT_FALSE(s.add(acc_a, 0, "900-000-002", {unread_msg("900-000-002", 1, "x")}));
    EXPECT_TRUE(logs.contains("not kept: the file of unread messages is not readable\n")) << logs.text();
    EXPECT_TRUE(temp_dir::read(path) == too_big);
}

// Once the engine's picture is complete, the account's messages of a peer
// or network it no longer has go (they could never be shown); another
// account's stay.
TEST(unread_chats, messages_of_chats_the_account_no_longer_has_go)
{
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    unread_chats s;
    s.load(path);
    ASSERT_TRUE(s.add(acc_a, 0, "900-000-002", {unread_msg("900-000-002", 1, "known peer")}));
    ASSERT_TRUE(s.add(acc_a, 0, "900-000-005", {unread_msg("900-000-005", 2, "gone peer")}));
    ASSERT_TRUE(s.add(acc_a, 1, "900-000-002", {unread_msg("900-000-003", 3, "a network of that id, gone")}));
    ASSERT_TRUE(s.add(acc_b, 0, "900-000-005", {unread_msg("900-000-005", 4, "another account's")}));
    log_capture logs;
    s.drop_unknown(acc_a, [](uint8_t to_network, const std::string& id) { return !to_network && id == "900-000-002"; });
    EXPECT_EQ(logs.count("which the account no longer has, dropped\n"), 2u) << logs.text();
    unread_chats back;
    back.load(path);
    const std::vector<unread_chat> want = {
        {acc_a, 0, "900-000-002", unread_msg("900-000-002", 1, "known peer")},
        {acc_b, 0, "900-000-005", unread_msg("900-000-005", 4, "another account's")},
    };
    EXPECT_EQ(back.messages(), want);
}
