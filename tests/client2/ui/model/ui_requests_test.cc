// The requests of the peer options, keys, settings and the rest that no
// dialog owns: the bytes each sender writes, and what each answer or event
// changes and whom it tells.

#include "client2/ui/model/ui_requests.h"

#include "support/hex.h"
#include "support/log_capture.h"
#include "support/ui_fixture.h"

#include <gtest/gtest.h>

namespace {

struct listener : ui_cb {
    std::vector<std::string> got;
    void on_peer_cfg_changed(const std::string& id) override { got.push_back("cfg " + id); }
    void on_get_peer_key(uint8_t rc, const std::string& id, const peer_key& k) override
    {
        got.push_back("key " + std::to_string(rc) + " " + id + " " + std::to_string(k.key.n.bytes()) + " " +
                      std::to_string(k.stamp));
    }
    void on_peer_key_changed(uint8_t rc, const std::string& id) override
    {
        got.push_back("changed " + std::to_string(rc) + " " + id);
    }
    void on_enum_peer_keys(uint8_t rc, uint32_t first, const std::set<std::string>& ids) override
    {
        got.push_back("enum " + std::to_string(rc) + " " + std::to_string(first) + " " + std::to_string(ids.size()));
    }
    void on_ev_set_peer_key(const std::string& id, const peer_key&) override { got.push_back("ev key " + id); }
    void on_ev_del_peer_key(const std::string& id) override { got.push_back("ev del " + id); }
    void on_load_ipv6(uint8_t rc) override { got.push_back("ipv6 " + std::to_string(rc)); }
};

struct requests : ::testing::Test {
    ui_fixture f;
    listener l;
    requests() { ui_add_cb(f.u, &l); }
    ~requests() override { ui_del_cb(f.u, &l); }

    // Runs the handler over the message; true when it was malformed.
    bool handle(void (*h)(ui&, parser&), const bytes& msg)
    {
        parser p(msg);
        try {
            h(f.u, p);
        } catch (const parser::err&) {
            return true;
        }
        return false;
    }
};

bytes pc_record(const shared_peer_cfg& pc)
{
    bytes b;
    shared_peer_cfg_write(b, pc);
    return b;
}

bytes key_record(uint32_t stamp)
{
    peer_key k;
    bn_from_bytes(k.key.n, "\xC3\x01", 2);
    bn_from_bytes(k.key.e, "\x01\x00\x01", 3);
    k.stamp = stamp;
    bytes b;
    peer_key_write(b, k);
    return b;
}

} // namespace

TEST_F(requests, sender_bytes)
{
    struct tcase {
        std::function<void()> send;
        const char* hex;
    } cases[] = {
        {[&] { ui_ipc_send_get_peer_cfg(f.u, "ab"); }, "0D 02 61 62"},
        {[&] { ui_ipc_send_get_peer_key(f.u, "ab"); }, "0F 02 61 62"},
        {[&] { ui_ipc_send_enum_peer_keys(f.u, 64, 32); }, "12 00 00 00 40 00 00 00 20"},
        {[&] { ui_ipc_send_update_get_version(f.u); }, "1C"},
        {[&] { ui_ipc_send_get_t2_info(f.u); }, "21 93"},
        {[&] { ui_ipc_send_cli_attach(f.u, "acc", 1); }, "20 03 61 63 63 01"},
        {[&] { ui_ipc_send_set_pass(f.u, "a", "bc"); }, "23 01 61 02 62 63"},
        {[&] { ui_ipc_send_req_stats(f.u, 0, ""); }, "24 00 00"},
        {[&] { ui_ipc_send_load_ipv6(f.u); }, "2B"},
    };
    for (const auto& c : cases) {
        f.link.sent.clear();
        c.send();
        ASSERT_EQ(f.link.sent.size(), 1u) << c.hex;
        EXPECT_EQ(to_hex(f.link.sent[0]), c.hex);
    }

    f.link.sent.clear();
    ui_ipc_send_set_peer_key(f.u, "ab", peer_key());
    bytes want = hex_bytes("10 02 61 62");
    peer_key_write(want, peer_key());
    EXPECT_EQ(f.link.sent.at(0), want);

    f.link.sent.clear();
    f.cfg.login_pass = "pw";
    ui_ipc_send_set_config(f.u);
    want = hex_bytes("19");
    shared_config_write(want, f.cfg);
    EXPECT_EQ(f.link.sent.at(0), want);
}

// set_peer_cfg stores the options, sends them and tells the listeners
// before any answer; without received options it sends nothing.
TEST_F(requests, set_peer_cfg)
{
    shared_peer_cfg pc;
    pc.auth_pass = "x";
    log_capture logs;
    ui_ipc_send_set_peer_cfg(f.u, "p", pc);
    EXPECT_TRUE(f.link.sent.empty());
    EXPECT_TRUE(l.got.empty());
    EXPECT_TRUE(logs.contains("assert "));

    ui_peer_pc_get(f.u, "p", true);
    pc.sa_options = 99;
    ui_ipc_send_set_peer_cfg(f.u, "p", pc);
    ASSERT_EQ(f.link.sent.size(), 1u);
    EXPECT_EQ(f.link.sent[0], hex_bytes("0E 01 70") + pc_record(pc));
    EXPECT_EQ(*ui_peer_pc_get(f.u, "p", false), pc);
    EXPECT_EQ(l.got, std::vector<std::string>{"cfg p"});
}

TEST_F(requests, get_peer_cfg_answer)
{
    win32_peer* p = f.add_peer("p");
    shared_peer_cfg pc;
    pc.mask = 0x800;
    pc.alias_addr = 0x05010203;

    // A refused id: the engine sends no record; the answer is read to its
    // end and changes nothing.
    log_capture logs;
    EXPECT_FALSE(handle(ui_ipc_on_get_peer_cfg, hex_bytes("03 01 70")));
    EXPECT_EQ(f.u.peer_pc_count(), 0u);
    EXPECT_EQ(p->pc, nullptr);
    EXPECT_TRUE(logs.contains("ipc: received fn_get_peer_cfg, 3, p\n"));
    EXPECT_TRUE(handle(ui_ipc_on_get_peer_cfg, hex_bytes("03 01 70 00")));

    EXPECT_FALSE(handle(ui_ipc_on_get_peer_cfg, hex_bytes("01 01 70") + pc_record(pc)));
    ASSERT_NE(p->pc, nullptr);
    EXPECT_EQ(p->pc, ui_peer_pc_get(f.u, "p", false));
    EXPECT_EQ(*p->pc, pc);
    EXPECT_EQ(l.got, std::vector<std::string>{"cfg p"});
    l.got.clear();
    EXPECT_TRUE(handle(ui_ipc_on_get_peer_cfg, hex_bytes("01 01 70") + pc_record(pc) + "x"));

    // For a peer the model does not hold the options are kept, asserted.
    logs.clear();
    EXPECT_FALSE(handle(ui_ipc_on_get_peer_cfg, hex_bytes("01 01 71") + pc_record(pc)));
    EXPECT_NE(ui_peer_pc_get(f.u, "q", false), nullptr);
    EXPECT_TRUE(logs.contains("assert "));
    EXPECT_EQ(l.got, std::vector<std::string>{"cfg q"});
}

// The model shows a sent record at once; a refusal asks for the engine's
// record, whose answer replaces it and tells the windows.
TEST_F(requests, a_refused_set_peer_cfg_is_followed_by_the_engines_record)
{
    win32_peer* p = f.add_peer("p");
    ui_peer_pc_get(f.u, "p", true);
    shared_peer_cfg sent;
    sent.block_mask = 0xFF;
    ui_ipc_send_set_peer_cfg(f.u, "p", sent);
    f.link.sent.clear();

    EXPECT_FALSE(handle(ui_ipc_on_set_peer_cfg, hex_bytes("01 01 70")));
    EXPECT_TRUE(f.link.sent.empty());
    log_capture logs;
    EXPECT_FALSE(handle(ui_ipc_on_set_peer_cfg, hex_bytes("02 01 70")));
    EXPECT_TRUE(logs.contains("ipc: received fn_set_peer_cfg, 2, [p]\n"));
    ASSERT_EQ(f.link.sent.size(), 1u);
    EXPECT_EQ(f.link.sent[0], hex_bytes("0D 01 70"));

    l.got.clear();
    shared_peer_cfg engine;
    EXPECT_FALSE(handle(ui_ipc_on_get_peer_cfg, hex_bytes("01 01 70") + pc_record(engine)));
    EXPECT_EQ(*p->pc, engine);
    EXPECT_EQ(l.got, std::vector<std::string>{"cfg p"});
}

TEST_F(requests, ev_set_peer_cfg_creates_the_entry)
{
    shared_peer_cfg pc;
    pc.block_mask = 3;
    EXPECT_FALSE(handle(ui_ipc_on_ev_set_peer_cfg, hex_bytes("01 71") + pc_record(pc)));
    ASSERT_NE(ui_peer_pc_get(f.u, "q", false), nullptr);
    EXPECT_EQ(ui_peer_pc_get(f.u, "q", false)->block_mask, 3u);
    EXPECT_EQ(l.got, std::vector<std::string>{"cfg q"});
}

TEST_F(requests, key_answers)
{
    EXPECT_FALSE(handle(ui_ipc_on_get_peer_key, hex_bytes("03 01 70")));
    EXPECT_FALSE(handle(ui_ipc_on_get_peer_key, hex_bytes("01 01 70") + key_record(5)));
    EXPECT_TRUE(handle(ui_ipc_on_get_peer_key, hex_bytes("01 01 70 01")));   // a key record starts with 0
    log_capture logs;
    EXPECT_FALSE(handle(ui_ipc_on_set_peer_key, hex_bytes("04 01 70")));   // an answer neither request has
    EXPECT_TRUE(logs.contains("assert (rc == IPCR_ok"));
    EXPECT_FALSE(handle(ui_ipc_on_del_peer_key, hex_bytes("01 01 70")));
    EXPECT_FALSE(handle(ui_ipc_on_ev_set_peer_key, hex_bytes("01 70") + key_record(6)));
    EXPECT_FALSE(handle(ui_ipc_on_ev_del_peer_key, hex_bytes("01 70")));
    EXPECT_FALSE(handle(ui_ipc_on_enum_peer_keys, hex_bytes("01 00 00 00 05 02 01 61 01 62")));
    EXPECT_EQ(l.got, (std::vector<std::string>{"key 3 p 0 0", "key 1 p 2 5", "changed 4 p", "changed 1 p",
                                               "ev key p", "ev del p", "enum 1 5 2"}));
    // One id twice is malformed, and nobody hears of it.
    EXPECT_TRUE(handle(ui_ipc_on_enum_peer_keys, hex_bytes("01 00 00 00 05 02 01 61 01 61")));
    EXPECT_EQ(l.got.size(), 7u);
}

// The engine answers a key change 3 when the key file is gone (another
// client deleted it) and 2 when it could not write or remove the file:
// neither is an assertion, and after 2 the stored record is asked for, so
// the windows that showed the change at once show the stored key again.
// Both were logged as assertions, and the failed change was left shown.
TEST_F(requests, a_key_change_the_engine_could_not_save_asks_for_the_stored_record)
{
    const struct {
        void (*handler)(ui&, parser&);
        const char* answer;
        bool asks;
    } rows[] = {
        {ui_ipc_on_set_peer_key, "02 01 70", true},
        {ui_ipc_on_del_peer_key, "02 01 70", true},
        {ui_ipc_on_set_peer_key, "03 01 70", false},
        {ui_ipc_on_del_peer_key, "03 01 70", false},
    };
    log_capture logs;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.answer);
        f.link.sent.clear();
        l.got.clear();
        EXPECT_FALSE(handle(r.handler, hex_bytes(r.answer)));
        EXPECT_EQ(l.got, std::vector<std::string>{"changed " + std::string(1, r.answer[1]) + " p"});
        EXPECT_EQ(f.link.sent, r.asks ? std::vector<bytes>{hex_bytes("0F 01 70")} : std::vector<bytes>{});
    }
    EXPECT_FALSE(logs.contains("assert")) << logs.text();
}

TEST_F(requests, load_ipv6_answer)
{
    f.cfg.core_bits = 0x20 | 0x1;
    f.u.set_load_ipv6_bits(0x80);
    EXPECT_FALSE(handle(ui_ipc_on_load_ipv6, hex_bytes("00")));
    EXPECT_TRUE(f.link.sent.empty());
    EXPECT_EQ(f.u.load_ipv6_bits(), 0u);
    EXPECT_EQ(f.cfg.core_bits, 0x21u);

    f.u.set_load_ipv6_bits(0x80);
    EXPECT_FALSE(handle(ui_ipc_on_load_ipv6, hex_bytes("01")));
    EXPECT_EQ(f.cfg.core_bits, 0x81u);
    EXPECT_EQ(f.u.load_ipv6_bits(), 0u);
    ASSERT_EQ(f.link.sent.size(), 1u);
    EXPECT_EQ(uint8_t(f.link.sent[0][0]), IPC_set_config);
    EXPECT_EQ(l.got, (std::vector<std::string>{"ipv6 0", "ipv6 1"}));
    EXPECT_TRUE(handle(ui_ipc_on_load_ipv6, hex_bytes("01 00")));
}
