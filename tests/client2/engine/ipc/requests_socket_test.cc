// Peer, domain and settings requests over the real control socket: the
// engine program runs in the foreground in a temporary root, and raw clients
// speak the wire format, three of them where the events' routing matters.

#include "client2/engine/win32/win32_config.h"
#include "client2/shared/cfg_file.h"
#include "client2/shared/peer_key.h"
#include "client2/shared/shared_config.h"
#include "client2/shared/shared_peer_cfg.h"
#include "client2/shared/shared_state.h"
#include "client2/shared/vpn_domain_cfg.h"
#include "support/raw_client.h"
#include "support/engine_program.h"
#include "support/temp_dir.h"
#include "support/tmpfs_disk.h"
#include "support/test_paths.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace {

class requests_socket : public ::testing::Test {
protected:
    requests_socket()
    {
        std::filesystem::create_directories(cfg_dir());
        EXPECT_TRUE(ns.ok());
        eng = engine_program_start(test_paths::tarnell_2, ns, root.path(), cfg_dir());
        EXPECT_TRUE(eng->wait_for(engine_running_line)) << eng->output();
    }

    std::string cfg_dir() const { return root.path() + "/cfg"; }

    // A user interface that passed hello and sync.
    std::unique_ptr<raw_client> ready_client()
    {
        auto c = std::make_unique<raw_client>();
        EXPECT_TRUE(c->connect(root.path() + "/run/tarnell-2/Tarnell2.Rpc"));
        EXPECT_TRUE(c->handshake(false)) << eng->output();
        return c;
    }

    // The next message but the batch brackets, which every ready client
    // gets while a later one receives its initial records.
    bytes next(raw_client& c)
    {
        bytes m;
        do {
            if (!c.read(m)) {
                ADD_FAILURE() << "nothing to read\n" << eng->output();
                return {};
            }
        } while (!m.empty() && uint8_t(m[0]) == 130);
        return m;
    }

    temp_dir root;
    netns ns{"req"};
    std::unique_ptr<child_process> eng;
};

bytes request_with_id(uint8_t type, const std::string& id)
{
    bytes m = msg_of(type);
    msg_put_string(m, id);
    return m;
}

bytes answer_with_id(uint8_t type, uint8_t result, const std::string& id)
{
    bytes m = msg_of(type);
    msg_put_u8(m, result);
    msg_put_string(m, id);
    return m;
}

TEST_F(requests_socket, a_peer_settings_change_reaches_the_other_clients_only)
{
    auto a = ready_client();
    auto b = ready_client();
    auto c = ready_client();
    shared_peer_cfg rec;
    rec.mask = 0x8;
    rec.ka_tcp_link = 5000;
    bytes rec_bytes;
    shared_peer_cfg_write(rec_bytes, rec);

    ASSERT_TRUE(a->send(request_with_id(14, "123456789") + rec_bytes));
    EXPECT_EQ(next(*a), answer_with_id(14, 1, "123456789"));
    EXPECT_EQ(next(*b), request_with_id(141, "123456789") + rec_bytes);
    EXPECT_EQ(next(*c), request_with_id(141, "123456789") + rec_bytes);
    EXPECT_TRUE(eng->wait_for("assert known_peer")) << "the engine knows no peers here";

    // A key is only replaced, never stored first: 3 and no event. Each
    // client's next message is the answer to its own next request, so
    // nothing came in between.
    peer_key key;
    bn_from_bytes(key.key.n, "\xc1\x02", 2);
    bn_from_bytes(key.key.e, "\x03", 1);
    bytes key_bytes;
    peer_key_write(key_bytes, key);
    ASSERT_TRUE(a->send(request_with_id(16, "123456789") + key_bytes));
    EXPECT_EQ(next(*a), answer_with_id(16, 3, "123456789"));
    ASSERT_TRUE(a->send(request_with_id(13, "123456789")));
    bytes got = next(*a);
    EXPECT_EQ(got.substr(0, 2), bytes("\x0d\x01", 2));
    for (raw_client* other : {b.get(), c.get()}) {
        ASSERT_TRUE(other->send(request_with_id(15, "123456789")));
        EXPECT_EQ(next(*other), answer_with_id(15, 3, "123456789"));
    }
    EXPECT_FALSE(temp_dir::exists(cfg_dir() + "/t2-key-123456789"));
}

// A peer password of 240 bytes, or of 80 CJK characters (240 bytes of
// UTF-8), with another field changed, is kept whole: it used to lose the
// whole save (over the 239 bytes that the settings files' form holds)
// while the answer said ok. One longer than the file keeps is refused, and
// a save that fails (a full disk) is answered as failed; neither tells the
// other clients or changes the stored record, which a restart reads.
TEST_F(requests_socket, long_peer_passwords_are_kept_whole_or_refused)
{
    // The engine keeps its files on a small disk of the test's own, filled
    // for the save that must fail: started again on it.
    if (!tmpfs_disk_namespace())
        return;
    EXPECT_EQ(child_process::exit_code(eng->terminate()), 0) << eng->output();
    tmpfs_disk disk(cfg_dir(), 256);
    ASSERT_TRUE(disk.ok()) << disk.why();
    eng = engine_program_start(test_paths::tarnell_2, ns, root.path(), cfg_dir());
    ASSERT_TRUE(eng->wait_for(engine_running_line)) << eng->output();
    std::string cjk;
    for (int i = 0; i < 80; i++)
        cjk += "\xe5\xaf\x86";
    const struct {
        std::string id;
        std::string pass;
    } rows[] = {{"900-000-001", std::string(240, 'p')}, {"900-000-002", cjk}};
    auto record_of = [](const std::string& pass) {
        shared_peer_cfg rec;
        rec.mask = 0x2 | 0x8;
        rec.auth_type = 2;
        rec.auth_pass = pass;
        rec.ka_tcp_link = 5000;
        bytes out;
        shared_peer_cfg_write(out, rec);
        return out;
    };
    // get_peer_cfg's answer: the stored record merged over the defaults.
    auto stored = [&](raw_client& c, const std::string& id) {
        EXPECT_TRUE(c.send(request_with_id(13, id)));
        bytes m = next(c);
        parser p(m);
        shared_peer_cfg rec;
        try {
            p.take(1);
            EXPECT_EQ(msg_get_u8(p), 1);
            EXPECT_EQ(msg_get_string(p), id);
            shared_peer_cfg_read(p, rec);
        } catch (const parser::err&) {
            ADD_FAILURE() << "a short answer";
        }
        return rec;
    };
    {
        auto a = ready_client();
        auto b = ready_client();
        for (const auto& r : rows) {
            ASSERT_TRUE(a->send(request_with_id(14, r.id) + record_of(r.pass)));
            EXPECT_EQ(next(*a), answer_with_id(14, 1, r.id));
            EXPECT_EQ(next(*b), request_with_id(141, r.id) + record_of(r.pass));
            shared_peer_cfg got = stored(*a, r.id);
            EXPECT_EQ(got.auth_pass, r.pass);
            EXPECT_EQ(got.ka_tcp_link, 5000u);
        }

        ASSERT_TRUE(a->send(request_with_id(14, rows[0].id) + record_of(std::string(1025, 'x'))));
        EXPECT_EQ(next(*a), answer_with_id(14, 4, rows[0].id));
        ASSERT_TRUE(disk.fill());
        ASSERT_TRUE(a->send(request_with_id(14, rows[1].id) + record_of("short")));
        EXPECT_EQ(next(*a), answer_with_id(14, 2, rows[1].id));
        disk.free();
        // b's next message answers its own request: no event came.
        for (const auto& r : rows)
            EXPECT_EQ(stored(*b, r.id).auth_pass, r.pass);
    }

    EXPECT_EQ(child_process::exit_code(eng->terminate()), 0) << eng->output();
    eng = engine_program_start(test_paths::tarnell_2, ns, root.path(), cfg_dir());
    ASSERT_TRUE(eng->wait_for(engine_running_line)) << eng->output();
    auto a = ready_client();
    for (const auto& r : rows) {
        shared_peer_cfg got = stored(*a, r.id);
        EXPECT_EQ(got.auth_pass, r.pass);
        EXPECT_EQ(got.auth_type, 2u);
        EXPECT_EQ(got.ka_tcp_link, 5000u);
    }
}

TEST_F(requests_socket, refusals_and_an_undone_ipv6_mode)
{
    auto a = ready_client();
    auto b = ready_client();
    parser p(a->sync_answer);
    p.take(1);
    shared_config settings;
    shared_config_read(p, settings);

    bytes rec;
    shared_peer_cfg_write(rec, shared_peer_cfg());
    ASSERT_TRUE(a->send(request_with_id(14, "../x") + rec));
    EXPECT_EQ(next(*a), answer_with_id(14, 3, "../x"));
    EXPECT_FALSE(temp_dir::exists(root.path() + "/x"));
    EXPECT_FALSE(temp_dir::exists(cfg_dir() + "/t2-cfg-../x"));

    vpn_domain_cfg domain;
    domain.lan_dhcp = false;
    domain.start_ip = 0x0a010064;
    domain.end_ip = 0x0a0100c8;
    domain.netmask = 0xff00ff00; // 255.0.255.0
    domain.def_gateway = 0x0a010001;
    bytes add = request_with_id(22, "Lab");
    vpn_domain_cfg_write(add, domain);
    ASSERT_TRUE(a->send(add));
    EXPECT_EQ(next(*a), answer_with_id(22, 4, "Lab"));

    // 0x80 without 0x20: answered 4, the IPv6 bits stay, the rest holds.
    const uint32_t old_bits = settings.core_bits;
    settings.core_bits = (old_bits & ~0xa0u) | 0x80 | 0x400;
    settings.core_status = "busy";
    bytes set = msg_of(25);
    shared_config_write(set, settings);
    ASSERT_TRUE(a->send(set));
    EXPECT_EQ(uint8_t(next(*a)[0]), 129);
    EXPECT_EQ(uint8_t(next(*a)[0]), 146);
    EXPECT_EQ(next(*a), bytes("\x19\x04", 2));
    EXPECT_EQ(uint8_t(next(*b)[0]), 129);
    EXPECT_EQ(uint8_t(next(*b)[0]), 146);

    EXPECT_EQ(child_process::exit_code(eng->terminate()), 0) << eng->output();
    win32_config saved;
    ASSERT_TRUE(cfg_file_load(cfg_dir() + "/t2-engine.cfg", saved.main_table));
    EXPECT_EQ(saved.core_bits, old_bits | 0x400);
    EXPECT_EQ(saved.core_status, "busy");
}

} // namespace
