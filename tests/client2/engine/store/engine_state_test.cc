/*
 * Checks the state kept in t2-engine.ini, from a single NetState value up to a whole save and
 * load. Loading is tried with one key, with no file and with a file that save() wrote. States are
 * compared through their shared_state base in one step, and fields checked outside that comparison
 * are named one by one.
 */
#include "client2/engine/store/engine_state.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

TEST(engine_state, net_state_lines)
{
    // With no third field, wanted takes the value of online: "net, 1" gives true for both, "net,
    // 1, 0" splits them. Any value other than 0 or 1 refuses the line.
    struct row {
        const char* value;
        bool ok;
        bool online;
        bool wanted;
    } rows[] = {
        {"net, 1", true, true, true},
        {"net, 0", true, false, false},
        {"net, 1, 0", true, true, false},
        {"net,0,1", true, false, true},
        {"net, 2", false, false, false},
        {"net, 1, 2", false, false, false},
        {"net, x", false, false, false},
        {"net", false, false, false},
    };
    for (const auto& r : rows) {
        net_state_map m;
        // The 7 is a marker: an accepted line resets work to 0, a refused one must leave the
        // existing entry untouched.
        m["net"].work = 7;
        EXPECT_EQ(net_state_line_parse(r.value, m), r.ok) << r.value;
        if (r.ok) {
            EXPECT_EQ(m.at("net").online, r.online) << r.value;
            EXPECT_EQ(m.at("net").wanted, r.wanted) << r.value;
            EXPECT_EQ(m.at("net").work, 0) << r.value;
        } else {
            EXPECT_EQ(m.at("net").work, 7) << r.value;
        }
    }
}

TEST(engine_state, a_file_with_one_key_leaves_the_rest_at_defaults)
{
    temp_dir dir;
    shared_config cfg;
    cfg.config_dir = dir.path();
    temp_dir::write(dir.file("t2-engine.ini"), "Reconnect 1\n");
    engine_state s(cfg);
    EXPECT_TRUE(s.load());
    EXPECT_TRUE(s.reconnect);

    // This state is never loaded, so it holds the defaults plus the one key the file sets.
    engine_state fresh(cfg);
    fresh.reconnect = true;
    EXPECT_TRUE(static_cast<const shared_state&>(s) == static_cast<const shared_state&>(fresh));
    EXPECT_TRUE(s.create_acc);
    EXPECT_EQ(s.host_sent, "");

    // A missing file loads too and changes nothing.
    temp_dir empty;
    cfg.config_dir = empty.path();
    engine_state none(cfg);
    EXPECT_TRUE(none.load());
    EXPECT_TRUE(none.create_acc);
}

TEST(engine_state, save_and_load_keep_every_value)
{
    temp_dir dir;
    shared_config cfg;
    cfg.config_dir = dir.path();
    engine_state s(cfg);
    s.reconnect = true;
    s.conn.last = 2;
    s.create_acc = false;
    s.nickname = "nick, [name]";
    s.vip4_addr = 0x05010203;
    s.vip4_mask = 0xff000000;
    s.net_states["b"] = {true, false, 3};
    // The comma in the id would read as a field separator, so the file has it as "a\,1"; this
    // entry is also expected ahead of "b", though it was added later.
    s.net_states["a,1"] = {false, true, 0};
    s.bits = 0x80000001;
    s.bits2 = 0x10080;
    s.email = "a@b.example";
    s.host_sent = "HOST";
    s.ipv6_cfg = 2;
    s.retry_disc = 4;
    s.vbyte = 0x1122334455667788ull;
    s.cu_date = 20240101;
    s.cu_used = true;
    ASSERT_TRUE(s.save());
    std::string text = temp_dir::read(dir.file("t2-engine.ini"));
    EXPECT_NE(text.find("NetState             a\\,1, 0, 1\nNetState             b, 1, 0\n"), std::string::npos);

    engine_state back(cfg);
    ASSERT_TRUE(back.load());
    // The NetState line carries only online and wanted, so the 3 set above comes back as 0.
    s.net_states["b"].work = 0;
    EXPECT_TRUE(static_cast<const shared_state&>(back) == static_cast<const shared_state&>(s));
    EXPECT_EQ(back.host_sent, s.host_sent);
    EXPECT_EQ(back.retry_disc, s.retry_disc);
    EXPECT_EQ(back.vbyte, s.vbyte);
    EXPECT_EQ(back.cu_date, s.cu_date);
    EXPECT_EQ(back.cu_used, s.cu_used);
}
