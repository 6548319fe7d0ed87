#include "client2/engine/win32/config_dir.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file.h"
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

// A folder and files made by hand or by an older version, readable by
// others, with the leftovers of a crashed save: the start makes them
// private, says so, and clears the leftovers.
TEST(config_dir, secure_makes_the_folder_and_its_secret_files_private)
{
    log_capture cap;
    temp_root root;
    std::string folder = root.at("/cfg");
    make_files(folder, {"t2-engine.cfg", "t2-client.key", "t2-sta-123-456-789", "t2-engine.log", "notes.txt",
                        ".t2-engine.cfg.t2tmp-Ab12Cd", ".t2-notes"});
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    for (const char* n : {"t2-engine.cfg", "t2-client.key", "t2-sta-123-456-789", "notes.txt"})
        ASSERT_EQ(chmod((folder + "/" + n).c_str(), 0644), 0);
    ASSERT_EQ(chmod((folder + "/t2-engine.log").c_str(), 0600), 0);
    // A link in a secret file's place is not followed to what it names.
    temp_dir::write(root.at("/elsewhere"), "x");
    ASSERT_EQ(chmod(root.at("/elsewhere").c_str(), 0644), 0);
    ASSERT_EQ(symlink(root.at("/elsewhere").c_str(), (folder + "/t2-server.key").c_str()), 0);

    config_dir_secure(folder + "/");

    auto mode = [](const std::string& p) {
        struct stat st;
        return lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    };
    EXPECT_EQ(mode(folder), 0700u);
    for (const char* n : {"t2-engine.cfg", "t2-client.key", "t2-sta-123-456-789", "t2-engine.log"})
        EXPECT_EQ(mode(folder + "/" + n), 0600u) << n;
    EXPECT_EQ(mode(folder + "/notes.txt"), 0644u) << "not a file of the configuration";
    EXPECT_EQ(mode(root.at("/elsewhere")), 0644u);
    EXPECT_FALSE(temp_dir::exists(folder + "/.t2-engine.cfg.t2tmp-Ab12Cd"));
    EXPECT_EQ(temp_dir::read(folder + "/.t2-notes"), "contents of .t2-notes") << "another program's";
    EXPECT_TRUE(cap.contains("cfg: [" + folder + "] was mode 755, now 700\n")) << cap.text();
    EXPECT_TRUE(cap.contains("cfg: [" + folder + "/t2-engine.cfg] was mode 644, now 600\n")) << cap.text();
    EXPECT_FALSE(cap.contains("t2-engine.log] was")) << cap.text();
    EXPECT_TRUE(cap.contains("cfg: removed [" + folder + "/.t2-engine.cfg.t2tmp-Ab12Cd]")) << cap.text();

    EXPECT_FALSE(cap.contains(".t2-notes")) << cap.text();

    // Private already: nothing to say the next time.
    cap.clear();
    config_dir_secure(folder);
    EXPECT_FALSE(cap.contains(" was mode ")) << cap.text();

    // A shared temporary folder given as the folder is left as it is.
    std::string shared = root.at("/shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    config_dir_secure(shared);
    struct stat st;
    ASSERT_EQ(stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
}

// A folder given with "-c" may hold other programs' and the user's files,
// hidden ones that begin as the engine's do among them: only the temporary
// that a save of one of the engine's own files writes (its name, the
// marker and six letters or digits) is a crash's leftover. An older
// version's temporary had no marker: that form is also a user's
// ".t2-engine.cfg.backup", so it stays.
TEST(config_dir, secure_removes_only_the_leftovers_of_its_own_saves)
{
    const struct {
        const char* name;
        bool leftover;
    } cases[] = {
        {".t2-engine.cfg.t2tmp-Ab12Cd", true},
        {".t2-engine.ini.bak.t2tmp-000000", true},
        {".t2-sta-123-456-789.t2tmp-x9Y8z7", true},
        {".t2-key-900-000-001.t2tmp-QQQQQQ", true},
        {".tarnell-update.pkg.t2tmp-abcdef", true},
        {".t2-engine.cfg.backup", false},
        {".t2-engine.id.backup", false},
        {".t2-engine.cfg.locked", false},
        {".t2-cfg-notes.backup", false},
        {".t2-key-export.pubkey", false},
        {".t2-engine.cfg.Ab12Cd", false},
        {".t2-cfg-notes.t2tmp-Ab12Cd", false},
        {".t2-key-900-000.t2tmp-Ab12Cd", false},
        {".t2-key-900-000-001-2.t2tmp-Ab12Cd", false},
        {".t2-key--000-001.t2tmp-Ab12Cd", false},
        {".t2-notes", false},
        {".t2-notes.t2tmp-Ab12Cd", false},
        {".t2-engine.cfg", false},
        {".t2-engine.cfg.t2tmp-Ab12C", false},
        {".t2-engine.cfg.t2tmp-Ab12Cde", false},
        {".t2-engine.cfg.t2tmp-Ab-2Cd", false},
        {".t2-engine.cfg.t2tmp-Ab12Cd.old", false},
        {"t2-engine.cfg.t2tmp-Ab12Cd", false},
        {".t2-engine.log.t2tmp-Ab12Cd", false},
    };
    temp_root root;
    std::string folder = root.at("/cfg");
    mkdir(folder.c_str(), 0700);
    for (const auto& c : cases)
        temp_dir::write(folder + "/" + c.name, "x");
    // A folder of that form is not a file the engine wrote.
    ASSERT_EQ(mkdir((folder + "/.t2-engine.id.t2tmp-Zz99Zz").c_str(), 0700), 0);
    config_dir_secure(folder);
    for (const auto& c : cases)
        EXPECT_EQ(temp_dir::exists(folder + "/" + c.name), !c.leftover) << c.name;
    EXPECT_TRUE(temp_dir::exists(folder + "/.t2-engine.id.t2tmp-Zz99Zz"));
}

// What a save that dies midway really leaves (a child killed by its file
// size limit inside os_replace_file) goes at the next start; the user's
// hidden files beside it, named like the engine's files, stay.
TEST(config_dir, secure_removes_a_killed_saves_temporary_and_keeps_the_users_files)
{
    temp_root root;
    std::string folder = root.at("/cfg");
    const char* const users[] = {".t2-engine.cfg.backup", ".t2-engine.id.backup", ".t2-engine.cfg.locked",
                                 ".t2-cfg-notes.backup", ".t2-key-export.pubkey"};
    make_files(folder, {});
    for (const char* n : users)
        temp_dir::write(folder + "/" + n, "mine");
    for (const char* saved : {"t2-engine.cfg", "t2-key-900-000-001"}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            struct rlimit small = {4, 4};
            struct rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);
            setrlimit(RLIMIT_FSIZE, &small);
            std::string data(4096, 'x');
            os_replace_file(folder + "/" + saved, data.data(), data.size());
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    }
    size_t left = 0;
    for (auto& e : std::filesystem::directory_iterator(folder))
        left += e.path().filename().string().find(".t2tmp-") != std::string::npos;
    ASSERT_EQ(left, 2u) << "the killed saves' temporaries";

    log_capture cap;
    config_dir_secure(folder);
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> want(std::begin(users), std::end(users));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
    for (const char* n : users)
        EXPECT_EQ(temp_dir::read(folder + "/" + n), "mine") << n;
    EXPECT_TRUE(cap.contains("cfg: removed [" + folder + "/.t2-key-900-000-001.t2tmp-")) << cap.text();
}

// A recorded folder that is a link (moved to another disk) is the folder it
// names: that one is made private, and no line calls it "not a directory".
TEST(config_dir, secure_follows_a_link_in_the_folders_place)
{
    temp_root root;
    log_capture cap;
    std::string real = root.at("/disk");
    make_files(real, {"t2-engine.cfg"});
    ASSERT_EQ(chmod(real.c_str(), 0755), 0);
    ASSERT_EQ(chmod((real + "/t2-engine.cfg").c_str(), 0644), 0);
    std::string link = root.at("/tarnell");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);

    config_dir_secure(link);

    struct stat st;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((real + "/t2-engine.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself stays";
    EXPECT_FALSE(cap.contains("Not a directory")) << cap.text();
}

// A file where the folder should be, named with a slash, is not the folder:
// it keeps its mode.
TEST(config_dir, secure_leaves_a_file_in_the_folders_place_alone)
{
    temp_root root;
    std::string file = root.at("/notes");
    temp_dir::write(file, "mine");
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    for (const std::string& given : {file, file + "/"}) {
        config_dir_secure(given);
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u) << given;
    }
}

// A link in the folder's place that leads to another user's folder: that
// user could read the keys written there or put their own in. Whichever
// way the link is reached (the record, the service's own folder, the
// secure step, the move of an old configuration), nothing there is
// recorded, made private, cleared or moved, and a line names the link and
// the owner. uid 54321 has no name here: the tests run as root and add no
// user.
TEST(config_dir, a_link_to_another_users_folder_is_left_alone)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    log_capture cap;
    temp_root root;
    const std::string theirs = root.at("/theirs"), link = root.at("/link");
    const std::string leftover = theirs + "/.t2-engine.cfg.t2tmp-Ab12Cd";
    make_files(theirs, {"t2-engine.cfg", ".t2-engine.cfg.t2tmp-Ab12Cd"});
    ASSERT_EQ(chmod(theirs.c_str(), 0755), 0);
    ASSERT_EQ(chmod((theirs + "/t2-engine.cfg").c_str(), 0644), 0);
    ASSERT_EQ(chown(theirs.c_str(), 54321, 54321), 0);
    ASSERT_EQ(symlink(theirs.c_str(), link.c_str()), 0);
    const std::string why = "it is a link to " + theirs + ", which belongs to uid 54321, not to root";
    auto expect_untouched = [&](const char* step) {
        struct stat st;
        ASSERT_EQ(stat(theirs.c_str(), &st), 0) << step;
        EXPECT_EQ(st.st_mode & 0777, 0755u) << step;
        ASSERT_EQ(stat((theirs + "/t2-engine.cfg").c_str(), &st), 0) << step;
        EXPECT_EQ(st.st_mode & 0777, 0644u) << step;
        EXPECT_EQ(temp_dir::read(theirs + "/t2-engine.cfg"), "contents of t2-engine.cfg") << step;
        EXPECT_TRUE(temp_dir::exists(leftover)) << step;
        EXPECT_FALSE(temp_dir::exists(theirs + "/MOVEDCFG.TXT")) << step;
    };

    std::string folder;
    ASSERT_TRUE(reg_set_string(key, "EngineConfigDir", link));
    EXPECT_FALSE(config_dir_resolve(folder));
    EXPECT_TRUE(cap.contains("cfg: cannot use the configuration folder [" + link + "]: " + why + "\n")) << cap.text();
    EXPECT_EQ(record(), link);
    expect_untouched("recorded");

    cap.clear();
    config_dir_secure(link + "/");
    EXPECT_TRUE(cap.contains("cfg: [" + link + "] left as it is: " + why + "\n")) << cap.text();
    expect_untouched("secure");

    // The recorded link's configuration does not move into the service's
    // folder.
    cap.clear();
    config_path_check();
    EXPECT_TRUE(cap.contains("cfg: config not moved, [" + link + "]: " + why + "\n")) << cap.text();
    EXPECT_FALSE(temp_dir::exists(config_service_folder() + "/t2-engine.cfg"));
    EXPECT_EQ(record(), link);
    expect_untouched("moved from");

    // The service's folder itself a link: an old configuration does not go
    // there, and no start records or uses it.
    const std::string service = config_service_folder(), old = root.at("/old");
    std::filesystem::create_directories(root.at("/var/lib/tarnell-2"));
    ASSERT_EQ(symlink(theirs.c_str(), service.c_str()), 0);
    make_files(old, {"t2-engine.cfg", "t2-engine.id"});
    ASSERT_TRUE(reg_set_string(key, "EngineConfigDir", old));
    cap.clear();
    config_path_check();
    EXPECT_TRUE(cap.contains("cfg: config not moved, [" + service + "]: " + why + "\n")) << cap.text();
    EXPECT_EQ(temp_dir::read(old + "/t2-engine.cfg"), "contents of t2-engine.cfg");
    EXPECT_EQ(temp_dir::read(old + "/t2-engine.id"), "contents of t2-engine.id");
    EXPECT_FALSE(temp_dir::exists(theirs + "/t2-engine.id"));
    EXPECT_EQ(record(), old);
    ASSERT_TRUE(reg_delete_value(reg_root::local_machine, key, "EngineConfigDir"));
    cap.clear();
    EXPECT_FALSE(config_dir_resolve(folder));
    EXPECT_TRUE(cap.contains("cfg: cannot use the configuration folder [" + service + "]: " + why + "\n"))
        << cap.text();
    EXPECT_EQ(record(), "(none)");
    expect_untouched("service");
}
