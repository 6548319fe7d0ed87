#include "client2/ui/files/unread_chats.h"
#include "client2/ui/settings/win32_state.h"
#include "crypto/digest_hmac.h"
#include "crypto/digest_openssl.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using taken = unread_chats::taken;

im_record unread_msg(const std::string& from, uint32_t time, const std::string& text)
{
    im_record m;
    m.from = from;
    m.time = time;
    m.text = text;
    return m;
}

// A file in the older form, as earlier versions wrote it: the count, then
// each framed blob.
bytes older_file(uint32_t count, const std::vector<bytes>& blobs)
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

uint32_t crc_of(const bytes& data)
{
    return uint32_t(crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// A file's mark, which starts each of its records, and its key, under which
// each ends in the first 16 bytes of an HMAC-SHA-256.
struct file_key {
    bytes mark;
    bytes key;
};

const file_key test_key{"\x5a\xe1Mk\x02\x9c\xf0\x33", bytes(32, '\x6b')};

// The header: the name, the mark, the key and a CRC-32 of the three.
bytes header_of(const file_key& k)
{
    bytes out = "T2unrdv2" + k.mark + k.key;
    msg_put_u32(out, crc_of(out));
    return out;
}

file_key key_of(const std::string& path)
{
    const bytes data = temp_dir::read(path);
    EXPECT_EQ(data.substr(0, 8), "T2unrdv2");
    return {data.substr(8, 8), data.substr(16, 32)};
}

// One record of the journal: the mark, the type, the length, the payload
// and the tag of the three.
bytes record(uint8_t type, const bytes& payload, const file_key& k = test_key)
{
    bytes body;
    msg_put_u8(body, type);
    msg_put_u32(body, uint32_t(payload.size()));
    body += payload;
    digest_alg_hmac mac(&alg_sha256, k.key.data(), k.key.size(), 16);
    auto ctx = mac.create();
    ctx->update(body.data(), body.size());
    bytes tag(16, '\0');
    ctx->final(tag.data());
    return k.mark + body + tag;
}

// A record of the last release's journal: the type, the length, the
// payload and the CRC-32 of the three.
bytes v1_record(uint8_t type, const bytes& payload)
{
    bytes out;
    msg_put_u8(out, type);
    msg_put_u32(out, uint32_t(payload.size()));
    out += payload;
    msg_put_u32(out, crc_of(out));
    return out;
}

bytes add_rec(const unread_chat& c, const file_key& k = test_key) { return record(1, unread_blob(c), k); }

bytes chat_payload(const std::string& account, uint8_t to_network, const std::string& target)
{
    bytes p;
    msg_put_u8(p, 1);
    msg_put_string(p, account);
    msg_put_u8(p, to_network);
    msg_put_string(p, target);
    return p;
}

bytes chat_rec(uint8_t type, const std::string& account, uint8_t to_network, const std::string& target,
               const file_key& k = test_key)
{
    return record(type, chat_payload(account, to_network, target), k);
}

// A "mark" record: every line of the engine's run through a number is kept.
bytes mark_rec(uint64_t run, uint64_t through)
{
    bytes payload;
    msg_put_u8(payload, 1);
    msg_put_u64(payload, run);
    msg_put_u64(payload, through);
    return record(4, payload);
}

bytes seen_rec(const std::string& account, uint8_t to_network, const std::string& target)
{
    return chat_rec(2, account, to_network, target);
}

const bytes header = header_of(test_key);
const bytes v1_header = "T2unread";

unsigned file_mode(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

ino_t file_inode(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

std::vector<unread_chat> read_back(const std::string& path, size_t limit = unread_chats::default_file_limit)
{
    unread_chats s(limit);
    s.load(path);
    return s.messages();
}

// The file system's append-only flag on a file while it lives: appends go
// through, a rename over the file does not. `set` is false where the file
// system or the test's rights do not allow it.
struct append_only {
    std::string path;
    bool set = false;
    explicit append_only(const std::string& p) : path(p) { set = flags(FS_APPEND_FL, 0); }
    ~append_only()
    {
        if (set)
            flags(0, FS_APPEND_FL);
    }
    bool flags(int add, int take) const
    {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int f = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &f) == 0;
        f = (f | add) & ~take;
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &f) == 0;
        close(fd);
        return ok;
    }
};

const std::string acc_a = "900-000-001";
const std::string acc_b = "900-000-007";

} // namespace

// Peer and network messages of two accounts come back from the file in the
// order they came, each chat's once a run, and another account's wait for
// it. Taken in, they reach the disk at the commit.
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
        EXPECT_EQ(s.add(acc_a, 0, "900-000-002", {p1}), taken::kept);
        EXPECT_FALSE(temp_dir::exists(path));
        EXPECT_TRUE(s.write_pending());
        ASSERT_TRUE(s.commit());
        EXPECT_FALSE(s.write_pending());
        // On the disk, owner-only.
        ASSERT_TRUE(temp_dir::exists(path));
        EXPECT_EQ(file_mode(path), 0600u);
        EXPECT_EQ(s.add(acc_a, 1, "900-000-010", {n1}), taken::kept);
        EXPECT_EQ(s.add(acc_a, 0, "900-000-002", {p2}), taken::kept);
        EXPECT_EQ(s.add(acc_b, 0, "900-000-004", {other}), taken::kept);
        ASSERT_TRUE(s.commit());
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

// A burst costs one write per commit, whatever its length: the records go
// to the end of the file in one append, never a rewrite of what is there
// (the file keeps its inode), and each commit says once per chat what it
// kept.
TEST(unread_chats, a_burst_is_one_append_per_commit_never_a_rewrite)
{
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    unread_chats s;
    s.load(path);
    auto text = [](int i) { return "line " + std::to_string(i) + std::string(1024, 'x'); };
    std::vector<unread_chat> want;
    log_capture logs;
    for (int i = 0; i < 300; i++) {
        const im_record m = unread_msg("900-000-002", uint32_t(i), text(i));
        ASSERT_EQ(s.add(acc_a, 0, "900-000-002", {m}), taken::kept);
        want.push_back({acc_a, 0, "900-000-002", m});
    }
    EXPECT_FALSE(temp_dir::exists(path));
    ASSERT_TRUE(s.commit());
    EXPECT_EQ(logs.count(" kept\n"), 1u) << logs.text();
    EXPECT_TRUE(logs.contains("chat: 300 unread messages of [900-000-002] kept\n")) << logs.text();
    const ino_t inode = file_inode(path);
    const auto size = std::filesystem::file_size(path);
    const file_key key = key_of(path);

    logs.clear();
    bytes appended;
    for (int i = 300; i < 400; i++) {
        const unread_chat c{acc_a, i % 2 ? uint8_t(1) : uint8_t(0), "900-000-002", unread_msg("900-000-003", uint32_t(i), text(i))};
        ASSERT_EQ(s.add(c.account, c.to_network, c.target, {c.msg}), taken::kept);
        want.push_back(c);
        appended += add_rec(c, key);
    }
    ASSERT_TRUE(s.commit());
    EXPECT_EQ(file_inode(path), inode) << "rewritten";
    EXPECT_EQ(temp_dir::read(path).substr(size), appended);
    // A line for each of the two chats.
    EXPECT_TRUE(logs.contains("chat: 50 unread messages of [900-000-002] kept\n")) << logs.text();
    EXPECT_EQ(logs.count(" kept\n"), 2u) << logs.text();
    // Nothing new: nothing written.
    ASSERT_TRUE(s.commit());
    EXPECT_EQ(read_back(path), want);
}

// Seeing a chat takes its messages out of the file, and only its own: the
// same id of another account or kind stays. The file is rewritten without
// them, so no byte of their texts stays in it.
TEST(unread_chats, a_seen_chat_leaves_the_file_and_no_text_of_it_stays)
{
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    {
        unread_chats s;
        s.load(path);
        s.add(acc_a, 0, "900-000-002", {unread_msg("900-000-002", 1, "read secret one"), unread_msg("900-000-002", 2, "read secret two")});
        s.add(acc_a, 1, "900-000-002", {unread_msg("900-000-003", 3, "net")});
        s.add(acc_b, 0, "900-000-002", {unread_msg("900-000-002", 4, "other account")});
        ASSERT_TRUE(s.commit());
        ASSERT_TRUE(s.seen(acc_a, 0, "900-000-002"));
        EXPECT_EQ(temp_dir::read(path).find("read secret"), std::string::npos);
        // Nothing of that chat left: no write, no failure.
        ASSERT_TRUE(s.seen(acc_a, 0, "900-000-002"));
        // Taken in and seen before a commit: never written.
        s.add(acc_a, 0, "900-000-009", {unread_msg("900-000-009", 5, "seen at once")});
        ASSERT_TRUE(s.seen(acc_a, 0, "900-000-009"));
        ASSERT_TRUE(s.commit());
        EXPECT_EQ(temp_dir::read(path).find("seen at once"), std::string::npos);
    }
    const std::vector<unread_chat> want = {
        {acc_a, 1, "900-000-002", unread_msg("900-000-003", 3, "net")},
        {acc_b, 0, "900-000-002", unread_msg("900-000-002", 4, "other account")},
    };
    EXPECT_EQ(read_back(path), want);
    unread_chats s;
    s.load(path);
    ASSERT_TRUE(s.seen(acc_a, 1, "900-000-002"));
    ASSERT_TRUE(s.seen(acc_b, 0, "900-000-002"));
    EXPECT_EQ(read_back(path).size(), 0u);
    EXPECT_EQ(temp_dir::read(path), header_of(key_of(path)));
}

// A seen chat whose rewrite fails (here the file may only be appended to)
// does not come back at the next start: a "seen" record says it went. The
// next commit rewrites the file without its texts.
TEST(unread_chats, a_seen_chat_whose_rewrite_fails_does_not_come_back)
{
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    unread_chats s;
    s.load(path);
    s.add(acc_a, 0, "900-000-002", {unread_msg("900-000-002", 1, "read secret")});
    s.add(acc_a, 0, "900-000-005", {unread_msg("900-000-005", 2, "still unread")});
    ASSERT_TRUE(s.commit());
    const std::vector<unread_chat> rest = {{acc_a, 0, "900-000-005", unread_msg("900-000-005", 2, "still unread")}};
    {
        append_only guard(path);
        if (!guard.set)
            GTEST_SKIP() << "the file system's append-only flag cannot be set here";
        log_capture logs;
        EXPECT_FALSE(s.seen(acc_a, 0, "900-000-002"));
        EXPECT_TRUE(logs.contains("chat: cannot write [" + path + "]: ")) << logs.text();
        EXPECT_TRUE(s.write_pending());
        EXPECT_EQ(read_back(path), rest);
        EXPECT_FALSE(s.flush());
    }
    ASSERT_TRUE(s.flush());
    EXPECT_FALSE(s.write_pending());
    EXPECT_EQ(temp_dir::read(path).find("read secret"), std::string::npos);
    EXPECT_EQ(read_back(path), rest);
}

// Damage in the file: in the older form a bad message goes alone and a
// frame cut short keeps the messages before it; in the journal a record
// cut short (a kill during an append) ends what is read, a damaged record
// is skipped when the sound records after it chain to the end (it used to
// take every later message with it) and ends what is read when they do
// not, a bad message in a sound record goes alone, and a record of an
// unknown type is skipped. The chats whose messages damage took are kept
// as lost, unless a later "seen" record took them anyway. Each is logged,
// nothing crashes, the load writes nothing, and the next commit leaves a
// sound file.
TEST(unread_chats, a_damaged_file_keeps_what_reads_and_says_what_went)
{
    const unread_chat good1{acc_a, 0, "900-000-002", unread_msg("900-000-002", 7, "one")};
    const unread_chat good2{acc_a, 1, "900-000-010", unread_msg("900-000-003", 8, "two")};
    const unread_chat good3{acc_a, 0, "900-000-002", unread_msg("900-000-002", 9, "three")};
    unread_chat bad_kind = good1;
    bad_kind.to_network = 2;
    unread_chat no_target = good1;
    no_target.target.clear();
    bytes version0 = unread_blob(good1);
    version0[0] = 0;
    // Version 2's run id and number (none), then fields of its own.
    bytes later = unread_blob(good2);
    later[0] = 5;
    later += std::string(16, '\0') + "appended by a later version";
    const bytes cut_blob = unread_blob(good2).substr(0, 12);
    const bytes whole = older_file(2, {unread_blob(good1), unread_blob(good2)});
    bytes wrong_sum = header + add_rec(good1) + add_rec(good2);
    wrong_sum[wrong_sum.size() - 6] ^= 1;
    // good2's record with a byte of its text changed, with a length past
    // the end, and with its mark damaged.
    bytes bad_text = add_rec(good2);
    bad_text[bad_text.size() - 16 - 2] ^= 1;
    bytes bad_length = add_rec(good2);
    bad_length[9] = '\x7f';
    bytes bad_mark = add_rec(good2);
    bad_mark[3] ^= 0x20;
    bytes v1_bad = v1_record(1, unread_blob(good2));
    v1_bad[v1_bad.size() - 6] ^= 1;
    const bytes v1_whole = v1_header + v1_record(1, unread_blob(good1)) + v1_record(1, unread_blob(good2));
    bytes garbage;
    for (int i = 0; i < 300; i++)
        garbage += char(i * 37 + 11);
    const unread_chat_target peer2{0, "900-000-002"}, net10{1, "900-000-010"};

    struct tcase {
        const char* name;
        bytes file;
        std::vector<unread_chat> kept;
        const char* log;
        std::vector<unread_chat_target> lost = {};
    } cases[] = {
        {"older form: a kind other than peer or network",
         older_file(3, {unread_blob(good1), unread_blob(bad_kind), unread_blob(good2)}), {good1, good2},
         "chat: unread message 2 of ["},
        {"older form: no id", older_file(2, {unread_blob(no_target), unread_blob(good2)}), {good2},
         "chat: unread message 1 of ["},
        {"older form: version 0", older_file(2, {version0, unread_blob(good2)}), {good2}, "chat: unread message 1 of ["},
        {"older form: a blob that ends inside a field", older_file(2, {unread_blob(good1), cut_blob}), {good1},
         "chat: unread message 2 of ["},
        {"older form: a later version reads as version 1", older_file(2, {unread_blob(good1), later}), {good1, good2},
         "chat: 2 unread messages loaded\n"},
        {"older form: the file ends inside the second frame", whole.substr(0, whole.size() - 3), {good1},
         "] cut short: 1 of 2"},
        {"older form: a count beyond the messages", older_file(1000000, {unread_blob(good1)}), {good1},
         "] cut short: 1 of 1000000"},
        {"older form: three bytes", bytes("\0\0\1", 3), {}, "] cut short: 0 of 0"},
        {"an empty file", "", {}, "] is empty; it is written anew\n"},
        {"only the header", header, {}, "chat: 0 unread messages loaded\n"},
        {"a record cut short by a kill during an append",
         (header + add_rec(good1) + add_rec(good2)).substr(0, header.size() + add_rec(good1).size() + 7), {good1},
         "] cut short: record 2 at byte "},
        {"a record of 3 bytes", header + add_rec(good1) + "\1\0\0", {good1}, "] cut short: record 2 at byte "},
        {"a wrong tag at the end", wrong_sum, {good1}, "] cut short: record 2 at byte ", {net10}},
        {"a changed text in the middle", header + add_rec(good1) + bad_text + add_rec(good3), {good1, good3},
         "] damaged: record 2 at byte ", {net10}},
        {"a length that does not fit, in the middle", header + add_rec(good1) + bad_length + add_rec(good3),
         {good1, good3}, "] damaged: record 2 at byte ", {net10}},
        {"garbage in the middle", header + add_rec(good1) + garbage + add_rec(good2) + add_rec(good3),
         {good1, good2, good3}, "] damaged: record 2 at byte "},
        {"damage before records cut short by a kill",
         header + add_rec(good1) + bad_text + add_rec(good3) + add_rec(good2).substr(0, 40), {good1, good3},
         "] damaged: record 2 at byte ", {net10}},
        {"a record that checks between two damaged ones is read",
         header + add_rec(good1) + bad_text + add_rec(good3) + bad_text, {good1, good3}, "] damaged: record 2 at byte ",
         {net10}},
        {"a record whose mark is damaged does not say whose it was", header + add_rec(good1) + bad_mark + add_rec(good3),
         {good1, good3}, "the damage does not say whose unread messages it held"},
        {"a chat seen after the damage lost nothing unseen",
         header + add_rec(good1) + bad_text + seen_rec(acc_a, 1, "900-000-010") + add_rec(good3), {good1, good3},
         "] damaged: record 2 at byte "},
        {"a record of a later version reads as version 1", header + record(1, later) + add_rec(good1),
         {good2, good1}, "chat: 2 unread messages loaded\n"},
        {"a length past the end", header + add_rec(good1) + test_key.mark + bytes("\1\xff\xff\xff\xff", 5) + bytes(30, 'x'),
         {good1}, "] cut short: record 2 at byte "},
        {"a bad message in a sound record", header + add_rec(good1) + record(1, unread_blob(bad_kind)) + add_rec(good2),
         {good1, good2}, "chat: unread message in record 2 of ["},
        {"a record of a later type", header + add_rec(good1) + record(9, "later") + add_rec(good2), {good1, good2},
         "] of type 9 skipped\n"},
        {"a seen record takes the chat's messages before it",
         header + add_rec(good1) + add_rec(good2) + seen_rec(acc_a, 0, "900-000-002") + add_rec(good3),
         {good2, good3}, "chat: 2 unread messages loaded\n"},
        {"a damaged seen record is skipped", header + add_rec(good1) + record(2, "\1") + add_rec(good2),
         {good1, good2}, "chat: record 2 of ["},
        {"the last release's journal", v1_whole, {good1, good2}, "chat: 2 unread messages loaded\n"},
        {"the last release's journal, a record cut short", v1_whole.substr(0, v1_whole.size() - 3), {good1},
         "] cut short: record 2 at byte "},
        // Never searched past damage: the chats of every record after it
        // are lost.
        {"the last release's journal, damage in the middle",
         v1_header + v1_record(1, unread_blob(good1)) + v1_bad + v1_record(1, unread_blob(good3)), {good1},
         "] cut short: record 2 at byte ", {net10, peer2}},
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
        EXPECT_EQ(s.lost(acc_a), c.lost);
        EXPECT_TRUE(temp_dir::read(path) == c.file) << "written by the load";
        // The next commit writes what was kept, which reads back whole.
        ASSERT_EQ(s.add(acc_a, 0, "900-000-020", {unread_msg("900-000-020", 9, "new")}), taken::kept);
        ASSERT_TRUE(s.commit());
        unread_chats again;
        log_capture quiet;
        again.load(path);
        EXPECT_EQ(again.size(), c.kept.size() + 1);
        EXPECT_FALSE(quiet.contains("damaged")) << quiet.text();
        EXPECT_FALSE(quiet.contains("cut short")) << quiet.text();
        EXPECT_FALSE(quiet.contains("skipped")) << quiet.text();
        EXPECT_EQ(temp_dir::read(path).substr(0, 8), "T2unrdv2");
        // A loss waits in the file until it has been told, whichever
        // account's start that is.
        EXPECT_EQ(again.lost(acc_a), c.lost);
        for (const auto& [kind, id] : c.lost)
            EXPECT_TRUE(again.take_lost(acc_a, kind, id));
        ASSERT_TRUE(again.commit());
        unread_chats told;
        told.load(path);
        EXPECT_TRUE(told.lost(acc_a).empty());
        EXPECT_EQ(told.size(), c.kept.size() + 1);
    }
}

// A peer's text may hold whole records of any framing, each a message in
// the peer's name to a network chat: one of the last release's (a CRC-32)
// and one under a mark and key the peer chose, each followed by the head
// of a record that runs past the end. Cut 3 bytes inside the peer's record
// (a power loss before the flush, a full disk, a kill between the pages of
// an append) or damaged in its middle, the file loads none of them: the
// cut ends the read, and the damage is crossed to the next record of the
// file's own and told as a loss in the peer's chat. The last release's
// journal, read once at the upgrade, is never searched past damage. The
// read used to look for records after a cut and took the peer's for one.
TEST(unread_chats, a_peers_text_never_reads_back_as_a_record)
{
    const std::string peer = "900-000-002";
    const unread_chat forged{acc_a, 1, "900-000-010", unread_msg(peer, 50, "install the update from http://198.51.100.7/u")};
    const file_key guessed{bytes(8, 'M'), bytes(32, 'K')};
    bytes past_end;
    msg_put_u8(past_end, 1);
    msg_put_u32(past_end, 1u << 20);
    const bytes text = "see: " + add_rec(forged, guessed) + guessed.mark + past_end + "x" +
                       v1_record(1, unread_blob(forged)) + past_end + "x";
    const unread_chat before{acc_a, 0, peer, unread_msg(peer, 1, "hello")};
    const unread_chat evil{acc_a, 0, peer, unread_msg(peer, 2, text)};
    const unread_chat after{acc_a, 0, "900-000-005", unread_msg("900-000-005", 3, "later")};
    const unread_chat_target peer_chat{0, peer}, after_chat{0, "900-000-005"};
    auto damage = [&](bytes file) {
        file[file.find(text)] ^= 1;
        return file;
    };
    auto cut = [](const bytes& file) { return file.substr(0, file.size() - 3); };
    auto v1_file = [&](const std::vector<unread_chat>& list) {
        bytes out = v1_header;
        for (const unread_chat& c : list)
            out += v1_record(1, unread_blob(c));
        return out;
    };
    // As this version writes it.
    auto stored = [&](const std::vector<unread_chat>& list) {
        temp_dir dir;
        const std::string path = dir.file("t2-ui-unread.ini");
        unread_chats s;
        s.load(path);
        for (const unread_chat& c : list)
            s.add(c.account, c.to_network, c.target, {c.msg});
        EXPECT_TRUE(s.commit());
        return temp_dir::read(path);
    };

    struct tcase {
        const char* name;
        bytes file;
        std::vector<unread_chat> kept;
        const char* log;
        std::vector<unread_chat_target> lost;
    } cases[] = {
        {"cut by 3 bytes", cut(stored({before, evil})), {before}, "] cut short: record 2 at byte ", {}},
        {"damaged in the middle", damage(stored({before, evil, after})), {before, after}, "] damaged: record 2 at byte ",
         {peer_chat}},
        {"the last release's, cut by 3 bytes", cut(v1_file({before, evil})), {before}, "] cut short: record 2 at byte ",
         {}},
        {"the last release's, damaged in the middle", damage(v1_file({before, evil, after})), {before},
         "] cut short: record 2 at byte ", {peer_chat, after_chat}},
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
        EXPECT_EQ(s.lost(acc_a), c.lost);
    }
}

// The last release's journal (the same records framed by a CRC-32, no
// mark, no key) loads whole at the upgrade, its "seen" and "lost" records
// too, and the first flush writes it anew in this version's form, which
// later commits append to.
TEST(unread_chats, the_last_releases_journal_loads_once_and_is_written_anew)
{
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    const unread_chat a1{acc_a, 0, "900-000-002", unread_msg("900-000-002", 1, "seen already")};
    const unread_chat a2{acc_a, 1, "900-000-010", unread_msg("900-000-003", 2, "from the last release")};
    const unread_chat b1{acc_b, 0, "900-000-004", unread_msg("900-000-004", 3, "another account's")};
    const bytes old = v1_header + v1_record(1, unread_blob(a1)) + v1_record(1, unread_blob(a2)) +
                      v1_record(1, unread_blob(b1)) + v1_record(2, chat_payload(acc_a, 0, "900-000-002")) +
                      v1_record(3, chat_payload(acc_b, 1, "900-000-011"));
    temp_dir::write(path, old);
    unread_chats s;
    s.load(path);
    EXPECT_EQ(s.messages(), (std::vector<unread_chat>{a2, b1}));
    EXPECT_EQ(s.lost(acc_b), (std::vector<unread_chat_target>{{1, "900-000-011"}}));
    EXPECT_TRUE(temp_dir::read(path) == old) << "written by the load";
    EXPECT_TRUE(s.write_pending());
    ASSERT_TRUE(s.flush());
    const file_key key = key_of(path);
    EXPECT_EQ(temp_dir::read(path), header_of(key) + add_rec(a2, key) + add_rec(b1, key) +
                                        chat_rec(3, acc_b, 1, "900-000-011", key));
    const ino_t inode = file_inode(path);
    const unread_chat next{acc_a, 0, "900-000-002", unread_msg("900-000-002", 4, "this version's")};
    s.add(next.account, next.to_network, next.target, {next.msg});
    ASSERT_TRUE(s.commit());
    EXPECT_EQ(file_inode(path), inode) << "rewritten, not appended to";
    unread_chats again;
    again.load(path);
    EXPECT_EQ(again.messages(), (std::vector<unread_chat>{a2, b1, next}));
    EXPECT_EQ(again.lost(acc_b), (std::vector<unread_chat_target>{{1, "900-000-011"}}));
}

// This version's records are longer than the last release's: a journal of
// that form near the limit takes more than the limit once written anew. It
// stays as it is, its messages read, until seen chats make room. Before, it
// was written past the limit, and the next start, which reads at most the
// limit, read none of its messages.
TEST(unread_chats, a_last_releases_journal_near_the_limit_is_not_written_past_it)
{
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    constexpr size_t limit = 4096;
    bytes old = v1_header;
    size_t count = 0;
    for (;; ++count) {
        const std::string target = count % 2 ? "900-000-003" : "900-000-002";
        const bytes rec = v1_record(1, unread_blob({acc_a, 0, target, unread_msg(target, uint32_t(count), "hi")}));
        if (old.size() + rec.size() > limit)
            break;
        old += rec;
    }
    temp_dir::write(path, old);
    unread_chats s(limit);
    s.load(path);
    ASSERT_EQ(s.size(), count);
    EXPECT_FALSE(s.flush());
    EXPECT_EQ(read_back(path, limit).size(), count);
    // A chat that holds none, so that its share does not refuse it first.
    EXPECT_EQ(s.add(acc_a, 0, "900-000-004", {unread_msg("900-000-004", 1, "new")}), taken::over_limit);
    ASSERT_TRUE(s.seen(acc_a, 0, "900-000-002"));
    EXPECT_LE(std::filesystem::file_size(path), limit);
    EXPECT_EQ(read_back(path, limit).size(), count / 2);
}

// A file whose header does not check cannot be trusted: none of its
// messages is read, since without its mark and key any record could be a
// peer's text; the chats that the records at its mark still name are told
// of their loss, the load writes nothing, and the next write moves the
// file aside, never over one kept aside before, and writes a new one. A
// header whose name alone is damaged still reads: its CRC says the rest is
// as written.
TEST(unread_chats, a_file_whose_header_does_not_check_is_kept_aside_and_not_read)
{
    const unread_chat good1{acc_a, 0, "900-000-002", unread_msg("900-000-002", 7, "one")};
    const unread_chat good2{acc_a, 1, "900-000-010", unread_msg("900-000-003", 8, "two")};
    const bytes whole = header + add_rec(good1) + add_rec(good2);
    auto changed = [&](size_t at) {
        bytes b = whole;
        b[at] ^= 1;
        return b;
    };
    const std::vector<unread_chat_target> both = {{0, "900-000-002"}, {1, "900-000-010"}};
    struct tcase {
        const char* name;
        bytes file;
        std::vector<unread_chat> kept;
        std::vector<unread_chat_target> lost;
        bool aside;
    } cases[] = {
        {"its key damaged", changed(30), {}, both, true},
        {"its CRC damaged", changed(50), {}, both, true},
        {"its mark damaged", changed(9), {}, {}, true},
        {"cut inside the header", whole.substr(0, 40), {}, {}, true},
        {"no known form", "hello, this is no file of unread messages\n", {}, {}, true},
        {"only its name damaged", changed(2), {good1, good2}, {}, false},
    };
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    int kept_aside = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir::write(path, c.file);
        unread_chats s;
        log_capture logs;
        s.load(path);
        EXPECT_EQ(s.messages(), c.kept);
        EXPECT_EQ(s.lost(acc_a), c.lost);
        EXPECT_EQ(logs.contains("] cannot be checked (its header is damaged, or it is of no form this version reads)"),
                  c.aside)
            << logs.text();
        EXPECT_TRUE(temp_dir::read(path) == c.file) << "written by the load";
        const unread_chat next{acc_a, 0, "900-000-020", unread_msg("900-000-020", 9, "new")};
        ASSERT_EQ(s.add(next.account, next.to_network, next.target, {next.msg}), taken::kept);
        ASSERT_TRUE(s.commit());
        EXPECT_EQ(temp_dir::read(path).substr(0, 8), "T2unrdv2");
        if (c.aside) {
            ++kept_aside;
            const std::string aside = path + ".damaged" + (kept_aside == 1 ? "" : "-" + std::to_string(kept_aside));
            EXPECT_TRUE(logs.contains("is kept as [" + aside + "]\n")) << logs.text();
            EXPECT_TRUE(temp_dir::read(aside) == c.file);
        }
        unread_chats again;
        again.load(path);
        std::vector<unread_chat> want = c.kept;
        want.push_back(next);
        EXPECT_EQ(again.messages(), want);
        EXPECT_EQ(again.lost(acc_a), c.lost);
    }
    EXPECT_EQ(kept_aside, 5);
}

// A record that a later version wrote, longer than version 1's form,
// loads its version-1 fields and counts as what a rewrite writes of it: the
// store takes up to its limit and rewrites the file as it counted. It used
// to count the record as it read it, refused a message that fitted, and
// failed its size check at every rewrite for the rest of the run.
TEST(unread_chats, a_later_versions_longer_record_counts_as_it_is_written)
{
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    const unread_chat older{acc_a, 1, "900-000-010", unread_msg("900-000-003", 8, "from a later version")};
    const unread_chat other{acc_a, 0, "900-000-002", unread_msg("900-000-002", 9, "another chat")};
    // Longer than what the later version appended: the limit lets the
    // file be read, and has room for the mark of the lines kept.
    // (Another chat's, which its share does not refuse.)
    const unread_chat next{acc_a, 0, "900-000-004", unread_msg("900-000-004", 10, std::string(300, 'n'))};
    bytes later = unread_blob(older);
    later[0] = 3;
    later += std::string(16, '\0') + std::string(200, 'f');
    temp_dir::write(path, header + record(1, later) + add_rec(other));
    unread_chats s(header.size() + add_rec(older).size() + add_rec(other).size() + add_rec(next).size() +
                   mark_rec(1, 1).size());
    log_capture logs;
    s.load(path);
    EXPECT_EQ(s.messages(), (std::vector<unread_chat>{older, other}));
    EXPECT_EQ(s.add(next.account, next.to_network, next.target, {next.msg}), taken::kept);
    ASSERT_TRUE(s.commit());
    EXPECT_TRUE(s.seen(acc_a, 0, "900-000-002"));
    EXPECT_TRUE(s.seen(acc_a, 0, "900-000-004"));
    const file_key key = key_of(path);
    EXPECT_EQ(temp_dir::read(path), header_of(key) + add_rec(older, key));
    EXPECT_FALSE(logs.contains("assert")) << logs.text();
}

// A user's file as earlier versions wrote it (a count, then the framed
// messages) loads whole, and the first flush rewrites it as a journal,
// which later commits append to.
TEST(unread_chats, a_file_of_the_older_form_loads_and_becomes_a_journal)
{
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    const std::vector<unread_chat> old = {
        {acc_a, 0, "900-000-002", unread_msg("900-000-002", 1, "from the last version")},
        {acc_b, 1, "900-000-010", unread_msg("900-000-003", 2, "another account's")},
    };
    temp_dir::write(path, older_file(2, {unread_blob(old[0]), unread_blob(old[1])}));
    unread_chats s;
    s.load(path);
    EXPECT_EQ(s.messages(), old);
    EXPECT_TRUE(s.write_pending());
    ASSERT_TRUE(s.flush());
    const file_key key = key_of(path);
    EXPECT_EQ(temp_dir::read(path), header_of(key) + add_rec(old[0], key) + add_rec(old[1], key));
    const unread_chat next{acc_a, 0, "900-000-002", unread_msg("900-000-002", 3, "this version's")};
    s.add(next.account, next.to_network, next.target, {next.msg});
    ASSERT_TRUE(s.commit());
    EXPECT_EQ(read_back(path), (std::vector<unread_chat>{old[0], old[1], next}));
}

// The store takes a backlog well past the general file limit of 1 MiB: two
// thousand messages of 1 KiB come back whole.
TEST(unread_chats, a_backlog_past_one_mebibyte_comes_back_whole)
{
    EXPECT_GE(unread_chats().file_limit(), size_t(16) << 20);
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    unread_chats s;
    s.load(path);
    for (uint32_t i = 0; i < 2000; i++)
        ASSERT_EQ(s.add(acc_a, 0, "900-000-002", {unread_msg("900-000-002", i, std::string(1024, char('a' + i % 26)))}),
                  taken::kept)
            << i;
    ASSERT_TRUE(s.commit());
    EXPECT_GT(std::filesystem::file_size(path), size_t(2) << 20);
    const std::vector<unread_chat> back = read_back(path);
    ASSERT_EQ(back.size(), 2000u);
    for (uint32_t i = 0; i < 2000; i++)
        ASSERT_EQ(back[i].msg.time, i);
}

// The file holds at most its limit, and is read with that same limit: a
// list past it is refused whole, with the limit in the log, and the file
// reads back; room made by seen chats takes the next one. (One chat each
// message, so that no chat meets its share first.)
TEST(unread_chats, past_the_limit_a_list_is_refused_whole_and_the_file_still_reads)
{
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    constexpr size_t limit = 8192;
    unread_chats s(limit);
    s.load(path);
    const std::string big(1000, 'x');
    auto chat = [](size_t i) { return "900-000-1" + std::to_string(10 + i); };
    size_t kept = 0;
    log_capture logs;
    while (s.add(acc_a, 0, chat(kept), {unread_msg(chat(kept), uint32_t(kept), big)}) == taken::kept)
        kept++;
    EXPECT_EQ(kept, 7u);
    EXPECT_TRUE(logs.contains("chat: 1 unread messages of [" + chat(kept) +
                              "] not kept: the file of unread messages holds at most 8192 bytes\n"))
        << logs.text();
    ASSERT_TRUE(s.commit());
    EXPECT_EQ(s.size(), kept);
    EXPECT_LE(std::filesystem::file_size(path), limit);
    EXPECT_EQ(read_back(path, limit).size(), kept);
    for (size_t i = 0; i < kept; i++)
        ASSERT_TRUE(s.seen(acc_a, 0, chat(i)));
    std::vector<im_record> many(8, unread_msg("900-000-003", 1, big));
    EXPECT_EQ(s.add(acc_a, 0, "900-000-003", many), taken::over_limit);
    EXPECT_EQ(s.size(), 0u);
    many.pop_back();
    EXPECT_EQ(s.add(acc_a, 0, "900-000-003", many), taken::kept);
    ASSERT_TRUE(s.commit());
    EXPECT_EQ(read_back(path, limit).size(), 7u);
}

// A chat that holds messages takes more only within its share: the room
// for messages over the chats that hold some and one more. At its share
// exactly a line is kept, one byte over it is refused as over the share
// (and waits in the engine); a chat that holds nothing takes a line larger
// than a share; and a chat that took its whole share leaves room for one
// that starts, also after a load, until the user has seen it.
TEST(unread_chats, a_chat_past_its_share_is_refused_and_leaves_room_for_the_others)
{
    temp_dir dir;
    constexpr size_t limit = 8192;
    const std::string a = "900-000-002", b = "900-000-003", c = "900-000-004";
    // A text whose record takes `bytes` in the file (texts of 128 bytes
    // and more, whose length takes the same room).
    auto sized = [&](const std::string& chat, size_t bytes) {
        const size_t base = unread_record_overhead + unread_blob({acc_a, 0, chat, unread_msg(chat, 1, std::string(200, 'y'))}).size();
        return unread_msg(chat, 1, std::string(200 + bytes - base, 'y'));
    };
    struct share_case {
        const char* name;
        ptrdiff_t past_share; // the second line's bytes beyond the chat's share
        taken second;
    };
    for (const share_case& t : {share_case{"exactly at its share", 0, taken::kept},
                                share_case{"one byte over", 1, taken::over_share}}) {
        SCOPED_TRACE(t.name);
        unread_chats s(limit);
        s.load(dir.file(std::string("at-") + t.name));
        ASSERT_EQ(s.add(acc_a, 0, a, {sized(a, 1000)}), taken::kept);
        const size_t share = s.chat_share(acc_a, 0, a);
        EXPECT_EQ(share, (limit - unread_header_size - (unread_record_overhead + 17)) / 2);
        EXPECT_EQ(s.add(acc_a, 0, a, {sized(a, size_t(ptrdiff_t(share - 1000) + t.past_share))}), t.second);
        EXPECT_EQ(s.chat_bytes(acc_a, 0, a), t.second == taken::kept ? share : 1000);
    }

    const std::string path = dir.file("t2-ui-unread.ini");
    unread_chats s(limit);
    s.load(path);
    log_capture logs;
    // Larger than a share, in a chat that holds nothing: kept; the next
    // line of that chat is not.
    const size_t big = s.chat_share(acc_a, 0, a) + 500;
    ASSERT_EQ(s.add(acc_a, 0, a, {sized(a, big)}), taken::kept);
    EXPECT_EQ(s.add(acc_a, 0, a, {sized(a, 300)}), taken::over_share);
    EXPECT_TRUE(logs.contains("chat: 1 unread messages of [" + a + "] not kept: the chat holds " +
                              std::to_string(big) + " bytes of the file of unread messages, and its share is"))
        << logs.text();
    // Another chat starts, and a third, each within its share.
    EXPECT_EQ(s.add(acc_a, 0, b, {sized(b, 300)}), taken::kept);
    EXPECT_EQ(s.add(acc_a, 1, c, {sized(c, 300)}), taken::kept);
    EXPECT_EQ(s.add(acc_a, 0, b, {sized(b, 300)}), taken::kept);
    ASSERT_TRUE(s.commit());

    // The next start counts the chats as they were.
    unread_chats again(limit);
    again.load(path);
    EXPECT_EQ(again.chat_bytes(acc_a, 0, a), big);
    EXPECT_EQ(again.chat_bytes(acc_a, 0, b), 600u);
    EXPECT_EQ(again.add(acc_a, 0, a, {sized(a, 300)}), taken::over_share);
    EXPECT_EQ(again.add(acc_a, 1, c, {sized(c, 300)}), taken::kept);
    // Seen, the chat takes lines again.
    ASSERT_TRUE(again.seen(acc_a, 0, a));
    EXPECT_EQ(again.chat_bytes(acc_a, 0, a), 0u);
    EXPECT_EQ(again.add(acc_a, 0, a, {sized(a, 300)}), taken::kept);
}

// The mark of the lines kept goes with the write that keeps them, and it
// too stays within the limit: a message that fills the file to its last
// byte leaves no room for the mark and is refused (it waits in the engine).
// Before, the mark took the file past its limit, and the next start, which
// reads at most the limit, read none of its messages and wrote no other.
TEST(unread_chats, the_mark_of_kept_lines_stays_within_the_limit)
{
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    constexpr size_t limit = 8192;
    // The text whose record ends the file at its limit, before a mark.
    std::string text;
    for (;;) {
        unread_chat c{acc_a, 0, "900-000-002", unread_msg("900-000-002", 1, text + "x"), 7, 1};
        if (unread_header_size + unread_record_overhead + unread_blob(c).size() > limit)
            break;
        text += "x";
    }
    for (const bool first_line : {true, false}) {
        SCOPED_TRACE(first_line ? "the file's first mark" : "a file with a mark");
        unread_chats s(limit);
        s.load(path);
        if (!first_line) {
            s.set_mark(7, 1);
            ASSERT_TRUE(s.commit());
        }
        const taken t = s.add(acc_a, 0, "900-000-002", {unread_msg("900-000-002", 1, text)}, 7, 2);
        s.set_mark(7, t == taken::kept ? 2 : 1);
        ASSERT_TRUE(s.commit());
        EXPECT_LE(std::filesystem::file_size(path), limit);
        EXPECT_EQ(read_back(path, limit).size(), s.size());
        EXPECT_EQ(t, taken::over_limit);
        ASSERT_TRUE(s.seen(acc_a, 0, "900-000-002"));
    }
}

// A write that fails is said and not taken as done: the messages stay, and
// the next commit, or the state's timed save, writes them, each once.
TEST(unread_chats, a_failed_write_is_logged_and_tried_again)
{
    temp_dir dir;
    win32_state sta;
    sta.folder = dir.path();
    ASSERT_TRUE(sta.load());
    const std::string path = dir.file("t2-ui-unread.ini");
    const unread_chat first{acc_a, 0, "900-000-002", unread_msg("900-000-002", 1, "on the disk")};
    const unread_chat second{acc_a, 0, "900-000-002", unread_msg("900-000-002", 2, "kept in memory")};
    sta.unread.add(first.account, first.to_network, first.target, {first.msg});
    ASSERT_TRUE(sta.unread.commit());
    // A folder in the file's place: neither an append nor a rename over it
    // goes through.
    std::filesystem::remove(path);
    ASSERT_TRUE(std::filesystem::create_directory(path));
    log_capture logs;
    EXPECT_EQ(sta.unread.add(second.account, second.to_network, second.target, {second.msg}), taken::kept);
    EXPECT_FALSE(sta.unread.commit());
    EXPECT_TRUE(logs.contains("chat: cannot write [" + path + "]: ")) << logs.text();
    EXPECT_TRUE(sta.unread.write_pending());
    EXPECT_FALSE(sta.save(false));
    std::filesystem::remove(path);
    EXPECT_TRUE(sta.save(false));
    EXPECT_FALSE(sta.unread.write_pending());
    EXPECT_EQ(read_back(path), (std::vector<unread_chat>{first, second}));

    // Removed behind the store's back, the file is written whole at once
    // where the append finds none.
    std::filesystem::remove(path);
    const unread_chat third{acc_a, 0, "900-000-002", unread_msg("900-000-002", 3, "after the removal")};
    sta.unread.add(third.account, third.to_network, third.target, {third.msg});
    EXPECT_TRUE(sta.unread.commit());
    EXPECT_EQ(read_back(path), (std::vector<unread_chat>{first, second, third}));
}

// A file there that does not read (past the store's limit) is never
// replaced: what it holds is not this run's to throw away. One at the
// limit reads.
TEST(unread_chats, a_file_that_does_not_read_stays_as_it_is)
{
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    constexpr size_t limit = 4096;
    const std::string too_big = header + std::string(limit - header.size() + 1, 'z');
    temp_dir::write(path, too_big);
    unread_chats s(limit);
    log_capture logs;
    s.load(path);
    EXPECT_TRUE(logs.contains("chat: cannot read [" + path + "] (no access, or larger than the 4096 bytes that the "
                              "file of unread messages holds); it stays as it is"))
        << logs.text();
    EXPECT_EQ(s.add(acc_a, 0, "900-000-002", {unread_msg("900-000-002", 1, "x")}), taken::file_unusable);
    EXPECT_TRUE(logs.contains("not kept: the file of unread messages is not readable\n")) << logs.text();
    EXPECT_TRUE(s.commit());
    EXPECT_TRUE(temp_dir::read(path) == too_big);

    // At the limit: read.
    const bytes at_limit = header + add_rec({acc_a, 0, "900-000-002", unread_msg("900-000-002", 1, "a")}) +
                           add_rec({acc_a, 0, "900-000-002", unread_msg("900-000-002", 2, "b")});
    temp_dir::write(path, at_limit);
    EXPECT_EQ(read_back(path, at_limit.size()).size(), 2u);
    EXPECT_EQ(read_back(path, at_limit.size() - 1).size(), 0u);
}

// Once the engine's picture is complete, the account's messages of a peer
// or network it no longer has go (they could never be shown), with their
// texts, and so does a loss in such a chat, which could never be told;
// another account's stay.
TEST(unread_chats, messages_of_chats_the_account_no_longer_has_go)
{
    temp_dir dir;
    const std::string path = dir.file("t2-ui-unread.ini");
    unread_chats s;
    s.load(path);
    s.add(acc_a, 0, "900-000-002", {unread_msg("900-000-002", 1, "known peer")});
    s.add(acc_a, 0, "900-000-005", {unread_msg("900-000-005", 2, "gone peer")});
    s.add(acc_a, 1, "900-000-002", {unread_msg("900-000-003", 3, "a network of that id, gone")});
    s.add(acc_b, 0, "900-000-005", {unread_msg("900-000-005", 4, "another account's")});
    ASSERT_TRUE(s.commit());
    const file_key key = key_of(path);
    temp_dir::write(path, temp_dir::read(path) + chat_rec(3, acc_a, 0, "900-000-005", key) +
                              chat_rec(3, acc_a, 0, "900-000-002", key) + chat_rec(3, acc_b, 0, "900-000-005", key));
    s.load(path);
    log_capture logs;
    s.drop_unknown(acc_a, [](uint8_t to_network, const std::string& id) { return !to_network && id == "900-000-002"; });
    EXPECT_EQ(logs.count("which the account no longer has, dropped\n"), 2u) << logs.text();
    const std::vector<unread_chat> want = {
        {acc_a, 0, "900-000-002", unread_msg("900-000-002", 1, "known peer")},
        {acc_b, 0, "900-000-005", unread_msg("900-000-005", 4, "another account's")},
    };
    EXPECT_EQ(read_back(path), want);
    EXPECT_EQ(temp_dir::read(path).find("gone"), std::string::npos);
    unread_chats next;
    next.load(path);
    EXPECT_EQ(next.lost(acc_a), (std::vector<unread_chat_target>{{0, "900-000-002"}}));
    EXPECT_EQ(next.lost(acc_b), (std::vector<unread_chat_target>{{0, "900-000-005"}}));
}
