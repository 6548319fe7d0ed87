// The configuration and program files test on a temporary $TARNELL_ROOT
// (with its machine registry), a temporary configuration folder and a
// temporary program folder.

#include "client2/ui/win32/diagnosis/dt_config.h"

#include "client2/shared/engine_install.h"
#include "client2/ui/text/lng.h"
#include "diag_recorder.h"
#include "platform/registry.h"
#include "support/log_capture.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks how the configuration folder is looked up and what the files test reports about that
// folder and the two programs. The fixture holds the state the cases share: a temporary root with
// the registry, a program folder and the recorder. Each case starts with both programs in place,
// sets the registry value or spoils the files, and calls run(), which replaces the recorder, so
// results have to be read before the next run.
struct dt_config_test : ::testing::Test {
    log_capture log;
    temp_root root;
    temp_dir programs;
    diag_recorder rec;

    void SetUp() override
    {
        ASSERT_TRUE(lng_parse(""));
        // The contents are plain words, and cases still reach green with them: the programs have
        // to be there, not to be runnable.
        temp_dir::write(programs.file("tarnell-2"), "engine");
        temp_dir::write(programs.file("tarnell-2-ui"), "ui");
    }
    void run()
    {
        // A fresh recorder for each run; otherwise the finish count and the progress lines of an
        // earlier run would add up with the new ones.
        rec = diag_recorder{};
        DTConfig test(&rec, programs.path());
        test.run();
        ASSERT_EQ(rec.finishes, 1);
        EXPECT_TRUE(rec.go_on);
        // rfind from position 0 is a prefix test, so the name may go on after these words.
        EXPECT_EQ(rec.name.rfind("Files & Folders", 0), 0u) << rec.name;
    }
};

} // namespace

TEST_F(dt_config_test, the_folder_is_found_as_the_engine_finds_it)
{
    // No record: the service's folder, whether it exists or not.
    diag_recorder quiet;
    // This test object is never run; it only receives the progress lines of the lookup. With
    // nullptr in its place the lookup gives the same folder and reports nothing.
    DTConfig t(&quiet, "");
    EXPECT_EQ(config_dir_lookup(&t), root.at("/var/lib/tarnell-2/engine"));
    // The second line appears only on the fallback to the service's folder; a usable record ends
    // the lookup after the first.
    EXPECT_EQ(quiet.progress, (std::vector<std::string>{"Checking registry", "Checking config path"}));
    EXPECT_EQ(config_dir_lookup(nullptr), config_service_folder());

    // A recorded folder is used unchanged, even when it does not exist.
    ASSERT_TRUE(reg_set_string(engine_product_key, engine_config_dir_value, "/nowhere/engine"));
    // The recorder appends, so the lines of the first lookup have to go before the next
    // comparison.
    quiet.progress.clear();
    EXPECT_EQ(config_dir_lookup(&t), "/nowhere/engine");
    EXPECT_EQ(quiet.progress, (std::vector<std::string>{"Checking registry"}));
    // The folder does not exist, yet the result is green with no details: a configuration folder
    // not made yet is no finding.
    run();
    EXPECT_EQ(rec.info, "All required files found");
    EXPECT_EQ(rec.code(), DIAG_green);
    EXPECT_EQ(rec.details, "");

    // An empty record or one of another type counts as none.
    ASSERT_TRUE(reg_set_string(engine_product_key, engine_config_dir_value, ""));
    EXPECT_EQ(config_dir_lookup(nullptr), config_service_folder());
    // The length is given because the bytes contain zeros; without it the string would end after
    // the first byte and the value would not be four bytes long.
    ASSERT_TRUE(reg_set_value(reg_root::local_machine, engine_product_key, engine_config_dir_value, REG_dword,
                              std::string("\1\0\0\0", 4)));
    EXPECT_EQ(config_dir_lookup(nullptr), config_service_folder());
}

TEST_F(dt_config_test, each_missing_program_is_a_details_line)
{
    ASSERT_TRUE(reg_set_string(engine_product_key, engine_config_dir_value, "/nowhere/engine"));
    std::filesystem::remove(programs.file("tarnell-2"));
    run();
    EXPECT_EQ(rec.info, "Missing files");
    EXPECT_EQ(rec.code(), DIAG_red);
    // Each finding brings its own leading line break and tab, so several are simply joined, as the
    // two-line result below shows.
    EXPECT_EQ(rec.details, "\n\tFile not found: tarnell-2");
    EXPECT_EQ(rec.progress, (std::vector<std::string>{"Checking registry", "Checking: /nowhere/engine",
                                                      "Checking: tarnell-2", "Checking: tarnell-2-ui"}));

    // A folder in a program's place is no program; both missing, both lines.
    std::filesystem::remove(programs.file("tarnell-2-ui"));
    // The path exists again, but as a folder, so a check for mere existence would wrongly pass it.
    std::filesystem::create_directory(programs.file("tarnell-2"));
    run();
    EXPECT_EQ(rec.details, "\n\tFile not found: tarnell-2\n\tFile not found: tarnell-2-ui");
    EXPECT_EQ(rec.code(), DIAG_red);

    // With another language the translated text comes first and the English one follows in
    // parentheses. The files are still as the run before left them.
    ASSERT_TRUE(lng_parse("IDS_LANGUAGE = \"de\"\nIDS_DT_CONFIG_RES_1 = \"Datei fehlt\"\n"));
    run();
    EXPECT_EQ(rec.details, "\n\tDatei fehlt (File not found): tarnell-2\n\tDatei fehlt (File not found): tarnell-2-ui");
    // The texts are shared by the whole process, so the German ones must not stay behind for later
    // tests.
    lng_parse("");
}

TEST_F(dt_config_test, the_configuration_folder_must_be_the_engines_own)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    temp_dir parent;
    const std::string folder = parent.file("engine");
    ASSERT_TRUE(reg_set_string(engine_product_key, engine_config_dir_value, folder));
    // Private means owned by root with no permission bits for group or others: 0720 lets nobody
    // else read and is still reported. Wrong owner or mode is only yellow, while something that is
    // not a folder is red.
    const struct {
        const char* name;
        const char* make; // "", "file" or "folder"
        unsigned mode;
        uid_t owner;
        uint32_t level;
        const char* info;
        const char* details; // "@" stands for the folder's path
    } cases[] = {
        {"not made yet", "", 0, 0, DIAG_green, "All required files found", ""},
        {"private to root", "folder", 0700, 0, DIAG_green, "All required files found", ""},
        {"readable by others", "folder", 0755, 0, DIAG_yellow, "Config folder is not private",
         "\n\tConfig folder is not private: @ (root, 0755)"},
        {"writable by the group", "folder", 0720, 0, DIAG_yellow, "Config folder is not private",
         "\n\tConfig folder is not private: @ (root, 0720)"},
        {"another user's", "folder", 0700, 65534, DIAG_yellow, "Config folder is not private",
         "\n\tConfig folder is not private: @ (nobody, 0700)"},
        {"a file in its place", "file", 0600, 0, DIAG_red, "Config path not found", "\n\tNot a folder: @"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from nothing, whether the row before left a folder, a file or no entry.
        std::filesystem::remove_all(folder);
        if (std::string(c.make) == "folder")
            std::filesystem::create_directory(folder);
        else if (std::string(c.make) == "file")
            temp_dir::write(folder, "x");
        // The first row makes nothing, so there is nothing to set a mode or owner on. The explicit
        // chmod is needed because the umask affects the mode at creation.
        if (*c.make) {
            ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
            ASSERT_EQ(chown(folder.c_str(), c.owner, 0), 0);
        }
        run();
        EXPECT_EQ(rec.code(), c.level);
        EXPECT_EQ(rec.info, c.info);
        std::string details = c.details;
        // The path is known only at run time, so it is put in here; rows without the mark keep
        // their text.
        if (size_t at = details.find('@'); at != std::string::npos)
            details.replace(at, 1, folder);
        EXPECT_EQ(rec.details, details);
        // The same lines for every row: a bad folder does not keep the programs from being
        // checked.
        EXPECT_EQ(rec.progress, (std::vector<std::string>{"Checking registry", "Checking: " + folder,
                                                          "Checking: tarnell-2", "Checking: tarnell-2-ui"}));
    }

    // A missing program outranks the folder in the final text; both lines.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    // Mode 0755 alone gives yellow, as in the table. The missing program raises the level to red
    // and takes over the info, while the details keep the order of the checks, folder first.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    std::filesystem::remove(programs.file("tarnell-2-ui"));
    run();
    EXPECT_EQ(rec.code(), DIAG_red);
    EXPECT_EQ(rec.info, "Missing files");
    EXPECT_EQ(rec.details,
              "\n\tConfig folder is not private: " + folder + " (root, 0755)\n\tFile not found: tarnell-2-ui");
}
