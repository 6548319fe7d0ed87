#include "client2/engine/win32/config_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/registry.h"
#include "support/log_capture.h"
#include "support/temp_root.h"

namespace {

const char* const key = "Software\\Brantor Tarnell";

std::string record()
{
    uint32_t type = 0;
    std::string data;
    if (!reg_get_value(reg_root::local_machine, key, "EngineConfigDir", type, data, false))
        return "(none)";
    return data;
}

void make_files(const std::string& folder, std::initializer_list<const char*> names)
{
    mkdir(folder.c_str(), 0700);
    for (auto* n : names)
        temp_dir::write(folder + "/" + n, std::string("contents of ") + n);
}

} // namespace

TEST(config_dir, clean_install_creates_and_records_the_service_folder)
{
    log_capture cap;
    temp_root root;
    std::string folder;
    ASSERT_TRUE(config_dir_resolve(folder));
    EXPECT_EQ(folder, root.at("/var/lib/tarnell-2/engine"));
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(record(), folder);

    cap.clear();
    config_path_check();
    EXPECT_TRUE(cap.contains("cfg: config is already in the folder of LocalService\n")) << cap.text();

    // The next start takes the record.
    cap.clear();
    ASSERT_TRUE(config_dir_resolve(folder));
    EXPECT_TRUE(cap.contains("cfg: found EngineConfigDir in HKLM, [" + folder + "]\n")) << cap.text();
}

TEST(config_dir, resolution_drops_the_per_user_record_and_ignores_bad_types)
{
    log_capture cap;
    temp_root root;
    std::string other = root.at("/srv/tarnell");
    ASSERT_TRUE(reg_set_value(reg_root::current_user, key, "EngineConfigDir", REG_sz, "/home/someone/old"));
    ASSERT_TRUE(reg_set_string(key, "EngineConfigDir", other));
    std::string folder;
    ASSERT_TRUE(config_dir_resolve(folder));
    EXPECT_EQ(folder, other);
    uint32_t type;
    std::string data;
    EXPECT_FALSE(reg_get_value(reg_root::current_user, key, "EngineConfigDir", type, data, false));

    // A record that is not a text is no folder: the service's is computed.
    ASSERT_TRUE(reg_set_value(reg_root::local_machine, key, "EngineConfigDir", REG_dword, std::string(4, '\1')));
    ASSERT_TRUE(config_dir_resolve(folder));
    EXPECT_EQ(folder, root.at("/var/lib/tarnell-2/engine"));
    EXPECT_EQ(record(), folder);

    // A folder that cannot be made is no configuration directory.
    temp_dir::write(root.at("/blocked"), "a file, not a folder");
    ASSERT_TRUE(reg_set_string(key, "EngineConfigDir", root.at("/blocked/engine")));
    EXPECT_FALSE(config_dir_resolve(folder));
    EXPECT_TRUE(cap.contains("cfg: cannot get Local AppData."));
}

TEST(config_dir, check_moves_an_old_configuration_whole)
{
    log_capture cap;
    temp_root root;
    std::string old = root.at("/old/Brantor Tarnell");
    std::string service = config_service_folder();
    mkdir(root.at("/old").c_str(), 0755);
    make_files(old, {"t2-engine.cfg", "t2-engine.id", "t2-key-abc-def-ghi", "t2-key-abcd-ef-ghi", "notes.txt"});
    mkdir((old + "/Chat Logs").c_str(), 0700);
    ASSERT_TRUE(reg_set_string(key, "EngineConfigDir", old));

    config_path_check();
    for (auto* n : {"t2-engine.cfg", "t2-engine.id", "t2-key-abc-def-ghi"}) {
        EXPECT_EQ(temp_dir::read(service + "/" + n), std::string("contents of ") + n) << n;
        EXPECT_FALSE(temp_dir::exists(old + "/" + n)) << n;
    }
    // Names outside the list, and folders, stay.
    EXPECT_TRUE(temp_dir::exists(old + "/t2-key-abcd-ef-ghi"));
    EXPECT_TRUE(temp_dir::exists(old + "/notes.txt"));
    EXPECT_TRUE(temp_dir::exists(old + "/Chat Logs"));
    EXPECT_EQ(temp_dir::read(old + "/MOVEDCFG.TXT"), "Config moved to folder:\n" + service + "\n");
    EXPECT_EQ(record(), service);
    EXPECT_TRUE(cap.contains("cfg: old config has copied to the folder of LocalService\n"));
}

// A file that already exists in the service's folder is never replaced; the
// files moved before it go back, so keys and identity stay together, and
// the record keeps the old folder.
TEST(config_dir, check_puts_back_what_it_moved_when_a_move_fails)
{
    log_capture cap;
    temp_root root;
    std::string old = root.at("/old");
    std::string service = config_service_folder();
    make_files(old, {"t2-engine-notice", "t2-key-abc-def-ghi", "t2-engine.cfg", "t2-engine.id"});
    make_files(root.at("/var"), {});
    make_files(root.at("/var/lib"), {});
    make_files(root.at("/var/lib/tarnell-2"), {});
    make_files(service, {});
    temp_dir::write(service + "/t2-engine.cfg", "newer");
    ASSERT_TRUE(reg_set_string(key, "EngineConfigDir", old));

    config_path_check();
    for (auto* n : {"t2-engine-notice", "t2-key-abc-def-ghi", "t2-engine.cfg", "t2-engine.id"}) {
        EXPECT_EQ(temp_dir::read(old + "/" + n), std::string("contents of ") + n) << n;
    }
    EXPECT_EQ(temp_dir::read(service + "/t2-engine.cfg"), "newer");
    EXPECT_FALSE(temp_dir::exists(service + "/t2-engine-notice"));
    EXPECT_FALSE(temp_dir::exists(service + "/t2-key-abc-def-ghi"));
    EXPECT_FALSE(temp_dir::exists(old + "/MOVEDCFG.TXT"));
    EXPECT_EQ(record(), old);
    EXPECT_TRUE(cap.contains("dir: copydir(), res: [nok]\n"));
}

TEST(config_dir, check_cases_that_move_nothing)
{
    log_capture cap;
    temp_root root;
    std::string service = config_service_folder();
    const struct {
        const char* stored; // nullptr: no record
        const char* log;
        const char* record_after;
    } cases[] = {
        {nullptr, "cfg: no config folder found (clean install)\n", nullptr},
        {"", "cfg: EngineConfigDir is empty!\n", ""},
        {"/SERVICE/", "cfg: config is already in the folder of LocalService\n", "/SERVICE/"},
        {"/elsewhere", "cfg: no config found in current folder. changing location only\n", "/SERVICE"},
    };
    for (auto& c : cases) {
        cap.clear();
        reg_delete_value(reg_root::local_machine, key, "EngineConfigDir");
        auto expand = [&](const char* s) {
            std::string r = s;
            if (r.rfind("/SERVICE", 0) == 0)
                r = service + r.substr(8);
            else if (!r.empty())
                r = root.at(r);
            return r;
        };
        if (c.stored) {
            ASSERT_TRUE(reg_set_string(key, "EngineConfigDir", expand(c.stored)));
        }
        config_path_check();
        EXPECT_TRUE(cap.contains(c.log)) << (c.stored ? c.stored : "(none)") << ": " << cap.text();
        EXPECT_EQ(record(), c.record_after ? expand(c.record_after) : "(none)") << c.log;
    }

    // Letter case makes another folder: the move is attempted.
    cap.clear();
    std::string upper = root.at("/VAR/lib/tarnell-2/engine");
    ASSERT_TRUE(reg_set_string(key, "EngineConfigDir", upper));
    config_path_check();
    EXPECT_TRUE(cap.contains("cfg: stored config path is old\n"));
}
