/*
 * Runs engine_config against real files in a fresh temporary folder: a test writes some of them by
 * hand, loads, often saves, and then looks at the members, at the files or at a second object
 * loaded from the same folder. Load reads the main settings, forces some bits, applies the
 * override file and takes in the key, identity and VPN files; a client key that it had to make
 * reaches the disk only with the save. The folder is the state that the objects of one test share,
 * so the order of write, load and save matters.
 */
#include "client2/engine/store/engine_config.h"

#include "client2/engine/store/engine_keys.h"
#include "client2/shared/cfg_secret.h"
#include "crypto/digest_sha0.h"
#include "support/hex.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A settings object on a fresh folder; small keys keep generation quick.
struct fixture {
    temp_dir dir;
    engine_config cfg;
    // The key size has to be set before load, because load makes the client key when the folder
    // holds none.
    fixture(uint32_t bits = 1024)
    {
        cfg.config_dir = dir.path();
        cfg.rsa_bits = bits;
    }
    std::string file(const char* name) const { return dir.file(name); }
};

// An inode that changes across a save means that the path now names another file. A failed stat
// gives 0.
ino_t inode(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Permission bits only, without the file type. A failed stat gives 0, which cannot pass for the
// 0600 that the tests expect.
unsigned mode(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// A client key file of 512 bits made once.
const bytes& small_client_key()
{
    // The lambda runs at the first call and later calls share its record, so a test that damages
    // the key must work on a copy. The 1024-bit key is made only if the 512-bit one fails; nothing
    // may rest on the exact length.
    static const bytes rec = [] {
        rsa_pubkey pub;
        rsa_privkey priv;
        EXPECT_TRUE(rsa_generate_key(512, pub, priv) || rsa_generate_key(1024, pub, priv));
        bytes out;
        client_key_write(out, pub, priv);
        return out;
    }();
    return rec;
}

} // namespace

TEST(engine_config_files, empty_folder_gets_every_file_from_one_load_and_save)
{
    fixture f(2048);
    ASSERT_TRUE(f.cfg.load());
    ASSERT_TRUE(f.cfg.save());

    for (const char* name : {"t2-engine.cfg", "t2-engine.cfg.bak", "t2-engine.id", "t2-server.key", "t2-client.key"}) {
        EXPECT_TRUE(temp_dir::exists(f.file(name))) << name;
        EXPECT_EQ(mode(f.file(name)), 0600u) << name;
    }
    // The VPN file is kept for gateway domains, and a fresh object has none.
    EXPECT_FALSE(temp_dir::exists(f.file("t2-engine.vpn")));
    EXPECT_EQ(temp_dir::read(f.file("t2-server.key")), builtin_server_key());

    rsa_pubkey pub;
    rsa_privkey priv;
    // Comparing n and iqmp ties the file to the pair in memory, in its public half as well as in
    // the derived private numbers.
    ASSERT_TRUE(client_key_parse(temp_dir::read(f.file("t2-client.key")), pub, priv));
    EXPECT_EQ(bn_bits(pub.n), 2048);
    EXPECT_EQ(pub.n, f.cfg.client_pub.n);
    EXPECT_EQ(priv.iqmp, f.cfg.client_priv.iqmp);
    // The log file setting starts out empty, and load fills in a path inside the configuration
    // folder.
    EXPECT_EQ(f.cfg.log_file, f.file("t2-engine.log"));

    // The next start finds everything and rewrites no key file.
    ino_t server_ino = inode(f.file("t2-server.key")), client_ino = inode(f.file("t2-client.key"));
    // A newly generated key would differ, so equal n and d show that this object took its key from
    // the file.
    engine_config again;
    again.config_dir = f.dir.path();
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.client_pub.n, f.cfg.client_pub.n);
    EXPECT_EQ(again.client_priv.d, f.cfg.client_priv.d);
    ASSERT_TRUE(again.save());
    EXPECT_EQ(inode(f.file("t2-server.key")), server_ino);
    EXPECT_EQ(inode(f.file("t2-client.key")), client_ino);
}

// The host loads, then the engine start loads again before the first save:
// the second load must not forget that the keys are not on disk yet, or a
// new client key would be made at every start.
TEST(engine_config_files, second_load_before_the_first_save_keeps_keys_to_write)
{
    fixture f;
    ASSERT_TRUE(f.cfg.load());
    // A copy of its own, since the second load works on the same object and could overwrite
    // client_pub.
    bignum made = f.cfg.client_pub.n;
    ASSERT_TRUE(f.cfg.load());
    EXPECT_EQ(f.cfg.client_pub.n, made);
    ASSERT_TRUE(f.cfg.save());
    EXPECT_TRUE(temp_dir::exists(f.file("t2-server.key")));
    // The file must hold the key of the first load, not just some valid key.
    rsa_pubkey pub;
    rsa_privkey priv;
    ASSERT_TRUE(client_key_parse(temp_dir::read(f.file("t2-client.key")), pub, priv));
    EXPECT_EQ(pub.n, made);
}

// The order in load is main file, forced bits, override file. A 0 in the main file therefore comes
// out as the forced bits alone, while a 0 in the override stays 0.
TEST(engine_config_files, capability_bits_are_forced_before_the_override)
{
    fixture a;
    temp_dir::write(a.file("t2-engine.cfg"), "Core.Bits 0\n");
    ASSERT_TRUE(a.cfg.load());
    EXPECT_EQ(a.cfg.core_bits, 0x20120054u);

    fixture b;
    temp_dir::write(b.file("t2-engine-override.cfg"), "Core.Bits 0\n");
    ASSERT_TRUE(b.cfg.load());
    EXPECT_EQ(b.cfg.core_bits, 0u);

    fixture c;
    ASSERT_TRUE(c.cfg.load());
    // The default value with some bits cleared and others set. None of the cleared bits is set in
    // the default 0x20021004, so the result is 0x20121054.
    EXPECT_EQ(c.cfg.core_bits, (0x20021004u & ~0x10282008u) | 0x20120054u);
}

// A hexadecimal setting given twice, first as a decimal number too long for
// hexadecimal, then as "10", was read as 10, saved as "10" and read back as
// 16 at the next start. Each line reads as it would alone, and what a save
// writes reads back the same.
TEST(engine_config_files, numbers_read_as_alone_and_read_back_after_a_save)
{
    using get_fn = uint64_t (*)(const engine_config&);
    // Lambdas without a capture convert to plain function pointers, so the table can hold one
    // reader per setting, each widened to 64 bits.
    const get_fn bits = [](const engine_config& c) -> uint64_t { return c.core_bits; };
    const get_fn mask = [](const engine_config& c) -> uint64_t { return c.peer_defaults.block_mask; };
    const get_fn upd = [](const engine_config& c) -> uint64_t { return c.last_upd_time; };
    const get_fn bind = [](const engine_config& c) -> uint64_t { return c.bind_addr; };
    struct row {
        const char* key;
        get_fn get;
        const char* earlier;
        const char* later;
    } rows[] = {
        {"Core.Bits", bits, "4294967295", "10"},
        {"Core.Bits", bits, "10", "4294967295"},
        {"Peer.BlockMask", mask, "4294967295", "10"},
        {"Peer.BlockMask", mask, "4294967295", "00000003"},
        {"Update.LastUpdTime", upd, "18446744073709551615", "10"},
        {"Update.LastUpdTime", upd, "10", "18446744073709551615"},
        {"Conn.BindAddr", bind, "167838211", "10.1.2.4"},
    };
    // The folder's key files are made once, by the first load.
    fixture f;
    ASSERT_TRUE(f.cfg.load());
    // The save puts the key files on disk. Without it each object below would find none and have
    // to generate a client key at its own default size.
    ASSERT_TRUE(f.cfg.save());
    for (const auto& r : rows) {
        const std::string key = r.key;
        SCOPED_TRACE(key + " " + r.earlier + " then " + r.later);
        // First the later line by itself: what this object reads is the yardstick for the other
        // two.
        temp_dir::write(f.file("t2-engine.cfg"), key + " " + r.later + "\n");
        engine_config alone;
        alone.config_dir = f.dir.path();
        ASSERT_TRUE(alone.load());

        // The same folder now holds both lines. The object is new, so nothing read for the
        // yardstick can carry over.
        temp_dir::write(f.file("t2-engine.cfg"), key + " " + r.earlier + "\n" + key + " " + r.later + "\n");
        engine_config twice;
        twice.config_dir = f.dir.path();
        ASSERT_TRUE(twice.load());
        EXPECT_EQ(r.get(twice), r.get(alone));
        ASSERT_TRUE(twice.save());

        // The file is now the one that the save wrote, so this load shows whether the written form
        // keeps its meaning. A value of 16 saved as "10" must come back as 16.
        engine_config back;
        back.config_dir = f.dir.path();
        ASSERT_TRUE(back.load());
        EXPECT_EQ(r.get(back), r.get(alone)) << temp_dir::read(f.file("t2-engine.cfg"));
    }
}

// Only the exact retired names are replaced, each in its own setting. lb moves to ctl but lb2
// stays, and the literal text ssl%02d moves but ssl01, a name such a pattern would give, stays.
TEST(engine_config_files, old_server_names_move_to_the_defaults)
{
    struct row {
        const char* line;
        const char* srv;
        const char* ssl;
    } rows[] = {
        {"Conn.SrvAddr lb.tarnell.example\n", "ctl.tarnell.example", "tls.tarnell.example"},
        {"Conn.SrvAddr lb2.tarnell.example\n", "lb2.tarnell.example", "tls.tarnell.example"},
        {"Conn.SslAddr ssl%02d.tarnell.example\n", "ctl.tarnell.example", "tls.tarnell.example"},
        {"Conn.SslAddr ssl.tarnell.example\n", "ctl.tarnell.example", "tls.tarnell.example"},
        {"Conn.SslAddr ssl01.tarnell.example\n", "ctl.tarnell.example", "ssl01.tarnell.example"},
    };
    for (const auto& r : rows) {
        fixture f;
        temp_dir::write(f.file("t2-engine.cfg"), r.line);
        ASSERT_TRUE(f.cfg.load());
        EXPECT_EQ(f.cfg.srv_addr, r.srv) << r.line;
        EXPECT_EQ(f.cfg.ssl_addr, r.ssl) << r.line;
    }
}

// A GUID is stored as 16 bytes with its first three groups byte-reversed: 00112233 becomes 33 22
// 11 00, 4455 becomes 55 44 and 6677 becomes 77 66, while the last eight bytes keep their order.
// Forty letters and digits are stored as they stand. Thirty-nine, a hyphen among the forty, or
// hyphens in the wrong places fail.
TEST(engine_config_files, deploy_id_is_a_guid_or_forty_letters_and_digits)
{
    const std::string forty = "abcdefghij0123456789ABCDEFGHIJ0123456789";
    struct row {
        std::string text;
        std::string id; // empty: the parse fails
    } rows[] = {
        {"00112233-4455-6677-8899-AABBCCDDEEFF", hex_bytes("33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF")},
        {forty, forty},
        {forty.substr(1), ""},
        {forty.substr(1) + "-", ""},
        {"0011223344556677-8899-AABB-CCDDEEFF", ""},
        {"", ""},
    };
    for (const auto& r : rows) {
        fixture f;
        // A value set beforehand shows that a failed parse leaves the member alone instead of
        // clearing it.
        f.cfg.deploy_id = "old";
        temp_dir::write(f.file("t2-engine.cfg"), "Setup.DeployID " + r.text + "\n");
        log_capture cap;
        // A bad id does not fail the load; it only leaves deploy_pending unset and logs the
        // failure.
        ASSERT_TRUE(f.cfg.load());
        bool ok = !r.id.empty();
        EXPECT_EQ(f.cfg.deploy_id, ok ? r.id : "old") << r.text;
        EXPECT_EQ(f.cfg.deploy_pending, ok) << r.text;
        EXPECT_TRUE(cap.contains("dbg: deploy_id '" + r.text + "' parse " + (ok ? "ok" : "failed") + "\n")) << r.text;
    }
}

// A client key that does not parse is never replaced by a new one: load returns false and the file
// keeps its bytes, so the identity it may still hold is not lost.
TEST(engine_config_files, damaged_client_key_fails_the_load_and_stays)
{
    const bytes& good = small_client_key();
    bytes marker2 = good;
    // The byte after the public key record (0, n, e) is the private marker.
    parser p(good);
    rsa_pubkey pub;
    rsa_pubkey_read(p, pub);
    // The parser has just read past e, so its position is the index of the marker byte.
    marker2[p.pos()] = 2;

    struct row {
        const char* what;
        bytes data;
        bool loads;
    } rows[] = {
        {"whole", good, true},
        {"without the optional numbers", [&] {
             // Reads past the public record, the marker, n and d, and cuts the file right there.
             // The private numbers after d may be absent, and the shorter record still loads.
             parser q(good);
             rsa_pubkey k;
             rsa_pubkey_read(q, k);
             msg_get_u8(q);
             bignum n, d;
             bn_read(q, n);
             bn_read(q, d);
             return good.substr(0, q.pos());
         }(), true},
        {"second marker 2", marker2, false},
        {"one byte more", good + "x", false},
        {"cut short", good.substr(0, good.size() - 3), false},
        {"first byte 1", "\x01" + good.substr(1), false},
    };
    for (const auto& r : rows) {
        fixture f;
        temp_dir::write(f.file("t2-client.key"), r.data);
        EXPECT_EQ(f.cfg.load(), r.loads) << r.what;
        // Compared after failed loads as well as good ones: load itself must not touch the file in
        // either case.
        EXPECT_EQ(temp_dir::read(f.file("t2-client.key")), r.data) << r.what;
        if (r.loads) {
            // A key taken from disk must not be marked for writing, or the next save would rewrite
            // the file.
            EXPECT_FALSE(f.cfg.client_key_to_write) << r.what;
        }
    }

    // An empty file holds no key: a new one is made and written.
    fixture e;
    temp_dir::write(e.file("t2-client.key"), "");
    ASSERT_TRUE(e.cfg.load());
    ASSERT_TRUE(e.cfg.save());
    rsa_privkey priv;
    EXPECT_TRUE(client_key_parse(temp_dir::read(e.file("t2-client.key")), pub, priv));

    // A key file that cannot be read whole is not replaced either.
    fixture big;
    // 1048577 bytes, one more than 1 MiB. Only the sizes are compared below, which keeps a failure
    // message short.
    bytes huge((1 << 20) + 1, 'k');
    temp_dir::write(big.file("t2-client.key"), huge);
    EXPECT_FALSE(big.cfg.load());
    EXPECT_EQ(temp_dir::read(big.file("t2-client.key")).size(), huge.size());
}

TEST(engine_config_files, damaged_server_key_serves_the_built_in_key_and_stays)
{
    bytes builtin = builtin_server_key();
    rsa_pubkey want;
    ASSERT_TRUE(server_key_parse(builtin, want));

    fixture f;
    bytes extra = builtin + "\x00";
    temp_dir::write(f.file("t2-server.key"), extra);
    ASSERT_TRUE(f.cfg.load());
    EXPECT_EQ(f.cfg.server_pub.n, want.n);
    ASSERT_TRUE(f.cfg.save());
    EXPECT_EQ(temp_dir::read(f.file("t2-server.key")), extra);

    // A valid file of another key is taken.
    rsa_pubkey other;
    rsa_privkey priv;
    ASSERT_TRUE(rsa_generate_key(1024, other, priv));
    bytes rec;
    rsa_pubkey_write(rec, other);
    fixture g;
    temp_dir::write(g.file("t2-server.key"), rec);
    ASSERT_TRUE(g.cfg.load());
    EXPECT_EQ(g.cfg.server_pub.n, other.n);
    EXPECT_FALSE(g.cfg.server_key_to_write);
}

// The servers hash the key record with 16-bit lengths, not varints.
TEST(engine_config_files, fingerprint_is_sha0_of_the_sixteen_bit_length_form)
{
    fixture f;
    ASSERT_TRUE(f.cfg.load());
    // A zero byte, length 01 00 (256) and the modulus, then length 00 03 and the exponent 01 00 01
    // (65537), 264 bytes in all. The modulus starts at offset 3 of the built-in record, after its
    // zero byte and its two-byte varint length.
    bytes rec = hex_bytes("00 01 00") + builtin_server_key().substr(3, 256) + hex_bytes("00 03 01 00 01");
    auto ctx = alg_sha0.create();
    ctx->update(rec.data(), rec.size());
    std::string want;
    digest_final_string(*ctx, want);
    EXPECT_EQ(to_hex(f.cfg.server_key_hash), to_hex(want));
    // The varint form is back afterwards.
    bytes after;
    // As a varint, 256 is 80 02: the low seven bits are zero with the continuation bit set, then 2
    // times 128. The 16-bit form would give 01 00, and code that writes lengths after the load
    // would go wrong with it.
    put_len(after, 256);
    EXPECT_EQ(after, hex_bytes("80 02"));
}

TEST(engine_config_files, null_domain_line_holds_for_the_run_only)
{
    fixture f;
    temp_dir::write(f.file("t2-engine.cfg"),
                    "Vpn.Domain Null, 0 [0 0 0 0] [3 0.0.0.0 0.0.0.0] [0 0 0] [] [1]\n"
                    "Vpn.Domain lan, 0 [1 1 0 0] [1 10.0.0.0 255.0.0.0] [0 0 0] [] [1]\n");
    temp_dir::write(f.file("t2-engine.dom"), "old");
    ASSERT_TRUE(f.cfg.load());
    // The default address type of this domain is 2, so a 3 shows that its line was applied and not
    // just skipped.
    EXPECT_EQ(f.cfg.vpn.at("Null").addr_type, 3);
    ASSERT_TRUE(f.cfg.save());
    std::string text = temp_dir::read(f.file("t2-engine.cfg"));
    // The saved text names lan and the built-in Tarnell domain but not Null, so the next start has
    // the default Null again. The old .dom file is gone by then too.
    EXPECT_EQ(text.find("Null"), std::string::npos);
    EXPECT_NE(text.find("Vpn.Domain           lan, 0 [1 1 0 0] [1 10.0.0.0 255.0.0.0]"), std::string::npos);
    EXPECT_NE(text.find("Vpn.Domain           Tarnell,"), std::string::npos);
    EXPECT_FALSE(temp_dir::exists(f.file("t2-engine.dom")));
}

// A text emptied by the user stays empty across a save and a load; a file
// from before, with the key alone, still leaves the default.
TEST(engine_config_files, an_emptied_text_setting_reloads_empty)
{
    fixture f;
    ASSERT_TRUE(f.cfg.load());
    // The default must not be empty, or the reload below could not tell an emptied setting from an
    // untouched one.
    ASSERT_EQ(f.cfg.peer_defaults.domain, "Tarnell");
    f.cfg.peer_defaults.domain = "";
    ASSERT_TRUE(f.cfg.save());
    engine_config back;
    back.config_dir = f.dir.path();
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.peer_defaults.domain, "");

    temp_dir::write(f.file("t2-engine.cfg"), "Peer.Domain          \n");
    engine_config old;
    old.config_dir = f.dir.path();
    ASSERT_TRUE(old.load());
    EXPECT_EQ(old.peer_defaults.domain, "Tarnell");
}

// The two domains differ only in the fourth flag, which marks a gateway. Both get the same pool,
// but the VPN file keeps it for the gateway alone, so the pool of spoke is lost on reload.
TEST(engine_config_files, gateway_domains_keep_their_pools_in_the_vpn_file)
{
    fixture f;
    temp_dir::write(f.file("t2-engine.cfg"),
                    "Vpn.Domain gw, 0 [0 1 1 1] [1 10.0.0.0 255.0.0.0] [0 0 0] [] [0]\n"
                    "Vpn.Domain spoke, 0 [0 1 1 0] [1 10.0.0.0 255.0.0.0] [0 0 0] [] [0]\n");
    ASSERT_TRUE(f.cfg.load());
    for (const char* name : {"gw", "spoke"}) {
        // A reference, so that the assignments land in the settings themselves. Addresses are
        // numbers with the first octet highest: 0x0a000010 is 10.0.0.16.
        vpn_domain_cfg& d = f.cfg.vpn.at(name);
        d.start_ip = 0x0a000010;
        d.end_ip = 0x0a000020;
        d.netmask = 0xffffff00;
        d.def_gateway = 0x0a000001;
        d.dns_suffix = "corp";
        d.dns_servers = {0x0a000002, 0x0a000003};
        d.subnets = {{0xc0a80000, 0xffff0000}};
    }
    ASSERT_TRUE(f.cfg.save());
    ASSERT_TRUE(temp_dir::exists(f.file("t2-engine.vpn")));
    EXPECT_EQ(mode(f.file("t2-engine.vpn")), 0600u);

    engine_config back;
    back.config_dir = f.dir.path();
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.vpn.at("gw"), f.cfg.vpn.at("gw"));
    EXPECT_EQ(back.vpn.at("spoke").start_ip, 0u);

    // Without a gateway domain the file goes.
    back.vpn.at("gw").gateway = false;
    ASSERT_TRUE(back.save());
    EXPECT_FALSE(temp_dir::exists(f.file("t2-engine.vpn")));
}

TEST(engine_config_files, damaged_vpn_file_keeps_what_was_read_before_the_damage)
{
    fixture f;
    // The domain has to exist in the main file, since the VPN file only adds the pool to it.
    temp_dir::write(f.file("t2-engine.cfg"), "Vpn.Domain gw, 0 [0 1 1 1] [1 10.0.0.0 255.0.0.0] [0 0 0] [] [0]\n");
    // Entry "gw": version 1, start and end, then the netmask cut short;
    // then an entry whose data length runs past the end.
    temp_dir::write(f.file("t2-engine.vpn"), hex_bytes("02 67 77 0B 01 0A000010 0A000020 FFFF"
                                                       "02 67 77 7F 01"));
    // Damage here does not fail the load. The first entry's length 0B is 11 bytes: 1 for the
    // version, 4 for the start, 4 for the end and 2 of the netmask's 4. The start and end are kept
    // and the netmask stays 0. The second entry claims 7F, 127 bytes, with one left.
    ASSERT_TRUE(f.cfg.load());
    const vpn_domain_cfg& d = f.cfg.vpn.at("gw");
    EXPECT_EQ(d.start_ip, 0x0a000010u);
    EXPECT_EQ(d.end_ip, 0x0a000020u);
    EXPECT_EQ(d.netmask, 0u);
}

// The value key is a setting; wherever its line stands, and in either
// file, every encrypted value is read with it.
TEST(engine_config_files, encrypted_values_use_the_value_key_setting)
{
    const std::string key(32, '\x42');
    std::string enc_login, enc_auth;
    ASSERT_TRUE(cfg_value_encrypt("hunter2", enc_login, key));
    ASSERT_TRUE(cfg_value_encrypt("peerpw", enc_auth, key));
    // The file gives the key in hexadecimal: 32 times "42" is 64 digits for the same 32 bytes as
    // above.
    const std::string good_key_line = "Priv.ValueKey " + [] {
        std::string h;
        for (int i = 0; i < 32; i++)
            h += "42";
        return h;
    }();
    const std::string secrets = "Login.SavePass 1\nLogin.Pass " + enc_login + "\nPeer.AuthPass " + enc_auth + "\n";

    fixture in_main;
    // The key line stands last, so reading the values in file order with the key known so far
    // would decrypt them wrongly.
    temp_dir::write(in_main.file("t2-engine.cfg"), secrets + good_key_line + "\n");
    ASSERT_TRUE(in_main.cfg.load());
    EXPECT_EQ(in_main.cfg.login_pass, "hunter2");
    EXPECT_EQ(in_main.cfg.peer_defaults.auth_pass, "peerpw");
    EXPECT_EQ(in_main.cfg.value_key, key);
    // Saved with the key line first, so the file reads back the same.
    ASSERT_TRUE(in_main.cfg.save());
    engine_config back;
    back.config_dir = in_main.dir.path();
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.peer_defaults.auth_pass, "peerpw");

    fixture in_override;
    // The values come from the main file and their key from the override, so load needs the key
    // from both files before it applies either.
    temp_dir::write(in_override.file("t2-engine.cfg"), secrets);
    temp_dir::write(in_override.file("t2-engine-override.cfg"), good_key_line + "\n");
    ASSERT_TRUE(in_override.cfg.load());
    EXPECT_EQ(in_override.cfg.peer_defaults.auth_pass, "peerpw");

    // A bad key line in one file leaves the key of the other; the key is
    // settled before any value is read, so a later line cannot move it.
    fixture bad;
    temp_dir::write(bad.file("t2-engine.cfg"), good_key_line + "\n" + secrets);
    // "4242" is only 2 bytes. The override normally wins, but a key of the wrong length is passed
    // over with a warning.
    temp_dir::write(bad.file("t2-engine-override.cfg"), "Priv.ValueKey 4242\n");
    log_capture cap;
    ASSERT_TRUE(bad.cfg.load());
    EXPECT_EQ(bad.cfg.value_key, key);
    EXPECT_EQ(bad.cfg.login_pass, "hunter2");
    EXPECT_TRUE(cap.contains("cfg: Priv.ValueKey in [" + bad.file("t2-engine-override.cfg")
                             + "] is not 32 bytes in hex, passed over\n"));
}

TEST(engine_config_files, identity_file_is_read_or_made)
{
    // A present identity file fills in the user name.
    fixture f;
    temp_dir::write(f.file("t2-engine.id"), "Core.Username 123456789\n");
    ASSERT_TRUE(f.cfg.load());
    EXPECT_EQ(f.cfg.username, "123456789");

    fixture g;
    g.cfg.username = "987";
    // Without the file, load alone writes it from the name already in memory; there is no save
    // here.
    ASSERT_TRUE(g.cfg.load());
    EXPECT_NE(temp_dir::read(g.file("t2-engine.id")).find("Core.Username        987\n"), std::string::npos);
}

TEST(engine_config_files, no_folder_no_files)
{
    // A new object has an empty config_dir, so load and save both refuse.
    engine_config c;
    log_capture cap;
    EXPECT_FALSE(c.load());
    EXPECT_FALSE(c.save());
    EXPECT_TRUE(cap.contains("cfg: no configuration folder\n"));
}
