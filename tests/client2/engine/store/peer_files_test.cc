#include "client2/engine/store/peer_files.h"

#include "client2/shared/cfg_secret.h"
#include "platform/file.h"

#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

struct peer_folder {
    temp_dir dir;
    engine_config cfg;
    peer_folder() { cfg.config_dir = dir.path(); }
    std::string file(const std::string& name) const { return dir.file(name); }
};

bytes record(const shared_peer_cfg& r)
{
    bytes out;
    shared_peer_cfg_write(out, r);
    return out;
}

// A peer's record with a password of its own and one more setting (a TCP
// keep-alive).
shared_peer_cfg own_password_record(const std::string& pass)
{
    shared_peer_cfg r;
    r.mask = PCM_auth | PCM_ka_tcp;
    r.auth_type = 2;
    r.auth_pass = pass;
    r.ka_tcp_link = 5000;
    return r;
}

// The record's file in version 3 of the form, whose password is encrypted
// as the settings files keep their values.
bytes version_3_file(const shared_peer_cfg& r, const engine_config& cfg)
{
    shared_peer_cfg encrypted = r;
    std::string value;
    EXPECT_TRUE(cfg_value_encrypt(r.auth_pass, value, cfg.value_key));
    encrypted.auth_pass = value;
    bytes out;
    shared_peer_cfg_write(out, encrypted, nullptr, 3);
    return out;
}

peer_key some_key()
{
    peer_key k;
    bn_from_bytes(k.key.n, "\xc1\x02\x03", 3);
    bn_from_bytes(k.key.e, "\x01\x00\x01", 3);
    k.stamp = 1700000000;
    k.trust = 4;
    k.trust_time = 1700000100;
    return k;
}

} // namespace

TEST(peer_files, ids_that_name_other_files_are_refused)
{
    peer_folder f;
    std::string path;
    ASSERT_TRUE(peer_file_path(f.cfg, "t2-cfg-", "123-456-789", path));
    EXPECT_EQ(path, f.file("t2-cfg-123-456-789"));
    EXPECT_TRUE(peer_file_path(f.cfg, "t2-cfg-", std::string(64, 'a'), path));
    EXPECT_TRUE(peer_file_path(f.cfg, "t2-cfg-", "...", path));

    log_capture cap;
    const std::string bad[] = {"", std::string(65, 'a'), ".", "..", "../x", "a/b", "a\\b", std::string("a\0b", 3),
                               "a\nb", "a\x7f"};
    for (const auto& id : bad) {
        path = "kept";
        EXPECT_FALSE(peer_file_path(f.cfg, "t2-key-", id, path)) << id;
        EXPECT_EQ(path, "kept");
    }
    EXPECT_TRUE(cap.contains("cfg: id refused for a t2-key- file\n"));

    // Nothing is written or deleted through a refused id.
    temp_dir::write(f.file("t2-key-x"), "keep");
    engine_delete_peer_key(f.cfg, "../" + f.dir.path().substr(f.dir.path().rfind('/') + 1) + "/t2-key-x");
    EXPECT_TRUE(temp_dir::exists(f.file("t2-key-x")));
}

TEST(peer_files, peer_settings_merge_by_their_mask)
{
    peer_folder f;
    f.cfg.peer_defaults.sa_options = 0x2c | 0x2; // bit 0x2 on, bit 0x1 off
    shared_peer_cfg file;
    file.mask = 0x8 | 0x4;
    file.ka_tcp_link = 5000;
    file.ka_udp_link = 1; // outside the mask
    file.sa_options = 0x1;
    file.sa_mask = 0x3;
    file.domain = "other";
    engine_save_peer_pc(f.cfg, "p", file);
    struct stat st;
    ASSERT_EQ(stat(f.file("t2-cfg-p").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    shared_peer_cfg merged;
    engine_load_peer_pc(f.cfg, "p", merged, true);
    shared_peer_cfg want = f.cfg.peer_defaults;
    want.mask = 0xc;
    want.ka_tcp_link = 5000;
    want.sa_options = 0x2c | 0x1;
    want.sa_mask = 0x3;
    EXPECT_EQ(merged, want);

    shared_peer_cfg whole;
    engine_load_peer_pc(f.cfg, "p", whole, false);
    EXPECT_EQ(whole, file);

    // Each group on its own, against the defaults.
    shared_peer_cfg all;
    all.auth_type = 2;
    all.auth_pass = "pw";
    all.ka_srv_link = 7;
    all.link_rtt = false;
    all.link_loss = false;
    all.block_mask = 1;
    all.log_traffic = 3;
    all.addr_type = 2;
    all.vpn_addr = 9;
    all.alias_addr = 11;
    struct row {
        uint32_t bit;
        bool (*changed)(const shared_peer_cfg&);
    } rows[] = {
        {0x2, [](const shared_peer_cfg& r) { return r.auth_type == 2 && r.auth_pass == "pw"; }},
        {0x20, [](const shared_peer_cfg& r) { return r.ka_srv_link == 7; }},
        {0x40, [](const shared_peer_cfg& r) { return !r.link_rtt && !r.link_loss; }},
        {0x80, [](const shared_peer_cfg& r) { return r.block_mask == 1; }},
        {0x100, [](const shared_peer_cfg& r) { return r.domain == "other"; }},
        {0x200, [](const shared_peer_cfg& r) { return r.log_traffic == 3; }},
        {0x400, [](const shared_peer_cfg& r) { return r.addr_type == 2 && r.vpn_addr == 9; }},
        {0x800, [](const shared_peer_cfg& r) { return r.alias_addr == 11; }},
    };
    all.domain = "other";
    for (const auto& r : rows) {
        all.mask = r.bit;
        engine_save_peer_pc(f.cfg, "q", all);
        shared_peer_cfg out;
        engine_load_peer_pc(f.cfg, "q", out, true);
        EXPECT_TRUE(r.changed(out)) << r.bit;
        // No other group moves.
        for (const auto& other : rows) {
            if (other.bit != r.bit) {
                EXPECT_FALSE(other.changed(out)) << r.bit << " touched " << other.bit;
            }
        }
    }
}

// A peer's own password is kept sealed under the value key; a file of an
// older version, with the password in the clear (versions 1 and 2) or
// encrypted as the settings files keep theirs (version 3), still loads and
// is written again sealed. A value that fails its check (another key's)
// counts as no password and is never shown.
TEST(peer_files, peer_password_is_stored_sealed_and_old_files_load)
{
    peer_folder f;
    shared_peer_cfg r = own_password_record("s\xc3\xa9same-ouvre-toi");
    auto holds_plain = [&](const std::string& name) {
        return temp_dir::read(f.file(name)).find("same-ouvre") != std::string::npos;
    };
    auto version = [&](const std::string& name) { return int(uint8_t(temp_dir::read(f.file(name))[0])); };

    ASSERT_TRUE(engine_save_peer_pc(f.cfg, "900-000-001", r));
    EXPECT_FALSE(holds_plain("t2-cfg-900-000-001"));
    EXPECT_EQ(version("t2-cfg-900-000-001"), 4);
    shared_peer_cfg back;
    engine_load_peer_pc(f.cfg, "900-000-001", back, false);
    EXPECT_EQ(back, r);

    // An empty password stays empty.
    shared_peer_cfg none = r;
    none.auth_pass = "";
    engine_save_peer_pc(f.cfg, "900-000-002", none);
    engine_load_peer_pc(f.cfg, "900-000-002", back, false);
    EXPECT_EQ(back, none);

    // Versions 1 and 2 of the form held the password in the clear, version
    // 3 its value as the settings files write it.
    bytes old_v2 = record(r);
    bytes old_v1 = old_v2.substr(0, old_v2.size() - 4);
    old_v1[0] = 1;
    const bytes old_v3 = version_3_file(r, f.cfg);
    for (const bytes& old : {old_v2, old_v1, old_v3}) {
        log_capture cap;
        temp_dir::write(f.file("t2-cfg-900-000-003"), old);
        engine_load_peer_pc(f.cfg, "900-000-003", back, false);
        EXPECT_EQ(back, r) << int(old[0]);
        EXPECT_FALSE(holds_plain("t2-cfg-900-000-003")) << int(old[0]);
        EXPECT_EQ(version("t2-cfg-900-000-003"), 4) << int(old[0]);
        engine_load_peer_pc(f.cfg, "900-000-003", back, false);
        EXPECT_EQ(back, r) << int(old[0]);
        EXPECT_FALSE(cap.contains("same-ouvre")) << cap.text();
    }

    log_capture cap;
    f.cfg.value_key = std::string(32, 'k');
    engine_load_peer_pc(f.cfg, "900-000-001", back, false);
    shared_peer_cfg unreadable = r;
    unreadable.auth_pass = "";
    EXPECT_EQ(back, unreadable);
    EXPECT_TRUE(cap.contains("cfg: the password in [" + f.file("t2-cfg-900-000-001") + "] fails its check"))
        << cap.text();
    // Kept for the value key that wrote it.
    f.cfg.value_key = cfg_default_value_key();
    engine_load_peer_pc(f.cfg, "900-000-001", back, false);
    EXPECT_EQ(back, r);
}

// A stored password that this engine's value key does not open (another
// key's) is loaded as none, and a rewrite of the file (a gateway network,
// the account's policy, a window's change that left the password alone)
// keeps it as it was stored, in its file's version, so that the key that
// wrote it still finds it: such rewrites erased it. A record with a
// password of its own replaces it.
TEST(peer_files, a_password_that_does_not_open_is_kept_by_a_rewrite)
{
    peer_folder f;
    shared_peer_cfg r = own_password_record("open sesame");
    auto stored = [&](const std::string& id) {
        const bytes data = temp_dir::read(f.file("t2-cfg-" + id));
        parser p(data);
        shared_peer_cfg s;
        shared_peer_cfg_read(p, s);
        return std::make_pair(int(uint8_t(data[0])), s);
    };
    const std::string other_key(32, 'k');
    for (uint8_t version : {uint8_t(4), uint8_t(3)}) {
        SCOPED_TRACE(int(version));
        f.cfg.value_key = cfg_default_value_key();
        const std::string id = "900-000-00" + std::to_string(version);
        ASSERT_TRUE(engine_save_peer_pc(f.cfg, id, r));
        if (version == 3)
            temp_dir::write(f.file("t2-cfg-" + id), version_3_file(r, f.cfg));
        const auto before = stored(id);

        f.cfg.value_key = other_key;
        shared_peer_cfg loaded;
        engine_load_peer_pc(f.cfg, id, loaded, false);
        ASSERT_TRUE(loaded.auth_pass.empty());
        loaded.ka_tcp_link = 7000;
        ASSERT_TRUE(engine_save_peer_pc(f.cfg, id, loaded));
        const auto after = stored(id);
        EXPECT_EQ(after.first, before.first);
        EXPECT_EQ(after.second.auth_pass, before.second.auth_pass);
        EXPECT_EQ(after.second.ka_tcp_link, 7000u);

        f.cfg.value_key = cfg_default_value_key();
        shared_peer_cfg back;
        engine_load_peer_pc(f.cfg, id, back, false);
        shared_peer_cfg want = r;
        want.ka_tcp_link = 7000;
        EXPECT_EQ(back, want);

        f.cfg.value_key = other_key;
        loaded.auth_pass = "a new one";
        ASSERT_TRUE(engine_save_peer_pc(f.cfg, id, loaded));
        engine_load_peer_pc(f.cfg, id, back, false);
        EXPECT_EQ(back, loaded);
    }
}

// The file keeps what a window or a request gives whole: 240 bytes, which
// the settings files' form cannot hold, or 80 CJK characters (240 bytes of
// UTF-8), up to the limit; a longer one is refused and the old file stands.
TEST(peer_files, long_peer_passwords_are_kept_whole_up_to_the_limit)
{
    peer_folder f;
    std::string cjk;
    for (int i = 0; i < 80; i++)
        cjk += "\xe5\xaf\x86";
    for (const std::string& pass : {std::string(240, 'p'), cjk, std::string(cfg_sealed_max, 'q')}) {
        shared_peer_cfg r;
        r.mask = PCM_auth | PCM_addr;
        r.auth_type = 2;
        r.auth_pass = pass;
        r.vpn_addr = 0x0a000002;
        ASSERT_TRUE(engine_save_peer_pc(f.cfg, "p", r)) << pass.size();
        shared_peer_cfg back;
        engine_load_peer_pc(f.cfg, "p", back, false);
        EXPECT_EQ(back, r) << pass.size();
    }
    const bytes before = temp_dir::read(f.file("t2-cfg-p"));
    shared_peer_cfg too_long;
    too_long.mask = PCM_auth;
    too_long.auth_pass = std::string(cfg_sealed_max + 1, 'r');
    log_capture cap;
    EXPECT_FALSE(engine_save_peer_pc(f.cfg, "p", too_long));
    EXPECT_EQ(temp_dir::read(f.file("t2-cfg-p")), before);
    EXPECT_TRUE(cap.contains("cfg: cannot write [" + f.file("t2-cfg-p") + "]")) << cap.text();
}

// A flipped bit in the stored password, which version 3 let through as a
// password with 17 wrong bytes, fails the check: no password, a log line,
// and the rest of the record still applies.
TEST(peer_files, a_damaged_password_is_no_password)
{
    peer_folder f;
    shared_peer_cfg r = own_password_record("a password of some forty bytes, or so!!");
    ASSERT_TRUE(engine_save_peer_pc(f.cfg, "p", r));
    const bytes good = temp_dir::read(f.file("t2-cfg-p"));
    // The password field follows the version, the mask, the method and the
    // field's length (1 + 4 + 1 + 1 bytes): a bit of the initialisation
    // vector, of the text's blocks and of the check.
    for (size_t at : {size_t(7 + 3), size_t(7 + 16 + 5), size_t(7 + 16 + 40), size_t(7 + 16 + 48 + 3)}) {
        bytes bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x04);
        temp_dir::write(f.file("t2-cfg-p"), bad);
        log_capture cap;
        shared_peer_cfg back;
        engine_load_peer_pc(f.cfg, "p", back, false);
        shared_peer_cfg want = r;
        want.auth_pass = "";
        EXPECT_EQ(back, want) << at;
        EXPECT_TRUE(cap.contains("cfg: the password in [" + f.file("t2-cfg-p") + "] fails its check")) << at;
    }
}

TEST(peer_files, damaged_peer_settings_give_the_defaults_and_stay)
{
    peer_folder f;
    shared_peer_cfg r;
    r.mask = 0x8;
    r.ka_tcp_link = 5000;
    const bytes extra = record(r) + "x";
    temp_dir::write(f.file("t2-cfg-p"), extra);
    shared_peer_cfg out;
    out.ka_tcp_link = 1;
    engine_load_peer_pc(f.cfg, "p", out, true);
    EXPECT_EQ(out, f.cfg.peer_defaults);
    EXPECT_EQ(temp_dir::read(f.file("t2-cfg-p")), extra);
}

TEST(peer_files, key_files)
{
    peer_folder f;
    peer_key k = some_key();
    ASSERT_TRUE(engine_save_peer_key(f.cfg, "p", k));
    peer_key back;
    ASSERT_TRUE(engine_load_peer_key(f.cfg, "p", back));
    EXPECT_EQ(back.key.n, k.key.n);
    EXPECT_EQ(back.stamp, k.stamp);
    EXPECT_EQ(back.trust, k.trust);
    EXPECT_EQ(back.trust_time, k.trust_time);
    EXPECT_EQ(temp_dir::read(f.file("t2-key-p"))[0], 1);

    // Empty: unreadable, kept.
    temp_dir::write(f.file("t2-key-e"), "");
    EXPECT_FALSE(engine_load_peer_key(f.cfg, "e", back));
    EXPECT_TRUE(temp_dir::exists(f.file("t2-key-e")));

    // A byte of garbage after a valid record: damaged, deleted.
    temp_dir::write(f.file("t2-key-g"), temp_dir::read(f.file("t2-key-p")) + "?");
    EXPECT_FALSE(engine_load_peer_key(f.cfg, "g", back));
    EXPECT_FALSE(temp_dir::exists(f.file("t2-key-g")));

    EXPECT_TRUE(engine_delete_peer_key(f.cfg, "p"));
    EXPECT_FALSE(temp_dir::exists(f.file("t2-key-p")));
    EXPECT_FALSE(engine_load_peer_key(f.cfg, "p", back));
    EXPECT_TRUE(engine_delete_peer_key(f.cfg, "p")) << "a key that is not there is removed";
}

// A key file that cannot be written (a full disk fails the write the same
// way as the folder in its place here) or removed is reported and logged
// with the file and why, and what stood there stays; the saves and the
// removal were taken as done.
TEST(peer_files, a_key_file_that_cannot_be_written_or_removed_is_reported)
{
    peer_folder f;
    const std::string path = f.file("t2-key-d");
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    log_capture cap;
    EXPECT_FALSE(engine_save_peer_key(f.cfg, "d", some_key()));
    EXPECT_TRUE(cap.contains("cfg: cannot write [" + path + "]: Is a directory\n")) << cap.text();
    EXPECT_FALSE(engine_delete_peer_key(f.cfg, "d"));
    EXPECT_TRUE(cap.contains("cfg: cannot remove [" + path + "]: Is a directory\n")) << cap.text();
    EXPECT_EQ(os_path_kind(path), path_kind::folder);

    EXPECT_FALSE(engine_save_peer_key(f.cfg, "../d", some_key()));
    EXPECT_FALSE(engine_delete_peer_key(f.cfg, "../d"));
    EXPECT_TRUE(engine_save_peer_key(f.cfg, "p", some_key()));
}

// Deleting a stored key removes that one name and nothing else: the other
// files of the folder (another peer's key, a file another program put
// there) stay, a link in the key file's place goes without what it leads
// to, and an id that would lead out of the folder removes nothing.
TEST(peer_files, deleting_a_key_removes_only_its_own_file)
{
    peer_folder f;
    temp_dir outside;
    ASSERT_TRUE(engine_save_peer_key(f.cfg, "p", some_key()));
    ASSERT_TRUE(engine_save_peer_key(f.cfg, "q", some_key()));
    temp_dir::write(f.file("t2-key-p.notes"), "another program's");
    temp_dir::write(outside.file("t2-key-x"), "elsewhere");
    ASSERT_EQ(symlink(outside.file("t2-key-x").c_str(), f.file("t2-key-l").c_str()), 0);

    EXPECT_TRUE(engine_delete_peer_key(f.cfg, "p"));
    EXPECT_EQ(os_path_kind(f.file("t2-key-p")), path_kind::missing);
    EXPECT_EQ(os_path_kind(f.file("t2-key-q")), path_kind::file);
    EXPECT_EQ(temp_dir::read(f.file("t2-key-p.notes")), "another program's");

    EXPECT_TRUE(engine_delete_peer_key(f.cfg, "l"));
    EXPECT_EQ(os_path_kind(f.file("t2-key-l")), path_kind::missing);
    EXPECT_EQ(temp_dir::read(outside.file("t2-key-x")), "elsewhere");

    const std::string up = "../" + std::filesystem::path(outside.path()).filename().string() + "/t2-key-x";
    EXPECT_FALSE(engine_delete_peer_key(f.cfg, up));
    EXPECT_EQ(temp_dir::read(outside.file("t2-key-x")), "elsewhere");
}

TEST(peer_files, nickname_ages_out)
{
    peer_folder f;
    const int64_t written = 1700000000;
    engine_save_peer_sta(f.cfg, "p", written, "Nick");
    struct row {
        int64_t now;
        bool fresh;
    } rows[] = {{written, true}, {written + 10799, true}, {written + 10800, false}, {written - 50, true}};
    for (const auto& r : rows) {
        std::string nick = "none";
        EXPECT_EQ(engine_load_peer_sta(f.cfg, "p", r.now, nick), r.fresh) << r.now - written;
        EXPECT_EQ(nick, r.fresh ? "Nick" : "none");
    }
    f.cfg.nick_aging = 20000;
    std::string nick;
    EXPECT_TRUE(engine_load_peer_sta(f.cfg, "p", written + 10800, nick));

    // The nickname must end the file; a damaged file stays.
    const bytes longer = temp_dir::read(f.file("t2-sta-p")) + "x";
    temp_dir::write(f.file("t2-sta-p"), longer);
    EXPECT_FALSE(engine_load_peer_sta(f.cfg, "p", written, nick));
    EXPECT_EQ(temp_dir::read(f.file("t2-sta-p")), longer);
}
