/*
 * Checks how a system version becomes a short name, and how the platform's configuration and state
 * behave when parsed, copied, loaded and saved. Text reaches a configuration through main_table,
 * whose entries are bound to the object's own members, so the tests parse into the table and then
 * read the members. Loading and saving work in the folder named by config_dir, which has to be set
 * first.
 */
#include "client2/engine/win32/win32_config.h"

#include "client2/engine/win32/os_short_name.h"
#include "client2/engine/win32/win32_state.h"
#include "client2/shared/cfg_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

TEST(os_short_name, windows_releases)
{
    // Product 1 gets the workstation names, 2 and 3 the server names. A version without a name of
    // its own becomes W, major, minor and service pack, not build: 4.0 with pack 6 gives "W4.0.6",
    // then "-SP6". For 10.0 workstations W10A begins at build 14393; 14392 is still W10N. The last
    // row would end in 65535, but the cut at 25 characters leaves 65.
    struct row {
        uint32_t major, minor, build;
        uint8_t product;
        uint16_t sp;
        const char* name;
    } rows[] = {
        {10, 0, 19045, 1, 0, "W10A"},
        {10, 0, 14393, 1, 0, "W10A"},
        {10, 0, 14392, 1, 0, "W10N"},
        {10, 0, 10586, 1, 0, "W10N"},
        {10, 0, 10240, 1, 0, "W100"},
        {6, 0, 6002, 1, 2, "WV-SP2"},
        {6, 1, 7601, 1, 1, "W7-SP1"},
        {6, 2, 9200, 1, 0, "W8"},
        {6, 3, 9600, 1, 0, "W81"},
        {5, 0, 2195, 1, 4, "W2000-SP4"},
        {5, 1, 2600, 1, 3, "WXP-SP3"},
        {5, 2, 3790, 1, 2, "WXP64-SP2"},
        {10, 0, 17763, 3, 0, "WS100"},
        {6, 0, 6001, 2, 0, "W2008"},
        {6, 1, 7601, 3, 1, "W2008R2-SP1"},
        {6, 2, 9200, 3, 0, "W2012"},
        {6, 3, 9600, 3, 0, "W2012R2"},
        {5, 0, 2195, 2, 0, "W2000S"},
        {5, 2, 3790, 3, 2, "W2003-SP2"},
        {5, 1, 2600, 3, 0, "W5.1.0"},            // no server release 5.1
        {11, 2, 1, 1, 0, "W11.2.0"},
        {4, 0, 1381, 1, 6, "W4.0.6-SP6"},        // 6 characters: the suffix fits
        {123456, 7890, 1, 1, 5, "W123456.7890.5"}, // 14 characters: no suffix
        {4000000000u, 4000000000u, 1, 1, 65535, "W4000000000.4000000000.65"}, // cut to 25
    };
    for (const auto& r : rows) {
        os_version_info v;
        v.major = r.major;
        v.minor = r.minor;
        v.build = r.build;
        v.product_type = r.product;
        v.sp_major = r.sp;
        EXPECT_EQ(os_short_name(v), r.name) << r.major << "." << r.minor << " " << r.build;
    }
}

TEST(win32_config, version_tag_and_os_texts)
{
    win32_config c;
    c.os_short = "W10A";
    c.version = {2, 3, 1, 0};
    EXPECT_EQ(engine_version_tag(c), "W10A-2.3.1.0");

    // The running kernel names itself.
    win32_config fresh;
    EXPECT_EQ(fresh.platform, sizeof(void*) == 8 ? "linux64" : "linux32");
    // rfind with position 0 tests for a prefix: it gives 0 only if the text begins with "Linux".
    EXPECT_EQ(fresh.os_short.rfind("Linux", 0), 0u);
    EXPECT_EQ(fresh.os_major, std::to_string(os_kernel_get().major));
    EXPECT_NE(fresh.os_desc.find("os_str: [" + fresh.os_short + "]"), std::string::npos);
    EXPECT_FALSE(fresh.llmnr_auto);
}

TEST(win32_config, platform_keys_read_but_never_written)
{
    win32_config c;
    // The count changes when a key is added to the table or lost from it.
    EXPECT_EQ(c.main_table.size(), 125u);
    EXPECT_EQ(c.pipe_name, u"\\\\.\\pipe\\Tarnell2.Rpc");
    // The backslash before the comma is the file's escape, so the path is read as /run/x,y.
    cfg_parse_text("Win32.IpcPipe /run/x\\,y\nPriv.NoLaunchUi 1\nPriv.DisableDriver2 1\n"
                   "Priv.DisableBridge2 1\nVpn.ResetVDHCP 1\n",
                   c.main_table);
    EXPECT_EQ(c.pipe_name, u"/run/x,y");
    EXPECT_TRUE(c.no_launch_ui);
    EXPECT_TRUE(c.disable_driver2);
    EXPECT_TRUE(c.disable_bridge2);
    EXPECT_TRUE(c.reset_vdhcp);
    // The five settings now differ from their defaults, so their absence from the text shows that
    // the keys are skipped and not merely unchanged.
    std::string text;
    cfg_format_text(text, c.main_table);
    for (const char* key : {"Win32.", "NoLaunchUi", "DisableDriver2", "DisableBridge2", "ResetVDHCP"})
        EXPECT_EQ(text.find(key), std::string::npos) << key;
}

TEST(win32_config, assignment_leaves_the_platform_members)
{
    win32_config live;
    // Copying and assigning differ: the copy gets a table of its own, and assigning it back
    // carries over the shared settings but neither the pipe name nor the launch flag.
    win32_config edit(live);
    edit.core_status = "new";
    edit.pipe_name = u"other";
    edit.no_launch_ui = true;
    live = edit;
    EXPECT_EQ(live.core_status, "new");
    EXPECT_EQ(live.pipe_name, u"\\\\.\\pipe\\Tarnell2.Rpc");
    EXPECT_FALSE(live.no_launch_ui);
    // The copy's platform keys are its own.
    cfg_parse_text("Priv.NoLaunchUi 1\n", edit.main_table);
    // If the assignment had bound live's table to the copy's members, this 0 would clear the
    // copy's flag.
    cfg_parse_text("Priv.NoLaunchUi 0\n", live.main_table);
    EXPECT_TRUE(edit.no_launch_ui);
}

TEST(win32_config, load_reads_the_version_and_save_polls_the_logon_first)
{
    temp_dir dir;
    win32_config c;
    c.config_dir = dir.path();
    c.rsa_bits = 1024;
    ASSERT_TRUE(c.load());
    EXPECT_EQ(c.version, (std::array<uint32_t, 4>{2, 3, 1, 0}));

    // Starts as true, so the check at the end fails if the poll never ran.
    bool cfg_existed_at_poll = true;
    int polls = 0;
    c.logon_poll = [&] {
        polls++;
        cfg_existed_at_poll = temp_dir::exists(dir.file("t2-engine.cfg"));
    };
    // The poll must come once and before the settings file is written. The file not being there
    // yet also shows that load neither needed nor created it.
    ASSERT_TRUE(c.save());
    EXPECT_EQ(polls, 1);
    EXPECT_FALSE(cfg_existed_at_poll);
}

TEST(win32_state, keeps_the_second_upgrade_value)
{
    temp_dir dir;
    shared_config cfg;
    cfg.config_dir = dir.path();
    win32_state s(cfg);
    // Uses the upper half of the 64 bits too, so a value cut to 32 bits on its way through the
    // file would not compare equal.
    s.vbyte2 = 0xfedcba9876543210ull;
    ASSERT_TRUE(s.save());
    win32_state back(cfg);
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.vbyte2, s.vbyte2);
}
