/*
 * Exercises the file-backed registry through its public functions, with both root files redirected
 * into a temporary directory by environment variables. The tests write values, read them back
 * through the fixture's get helper, and in places inspect or alter the file itself to check its
 * permissions, its text and how bad content is treated. Captured log text is part of the contract:
 * several tests check that an outcome is silent, others that it gives an exact message. The
 * fixture sets the variables before each test body, and each test starts with an empty root of its
 * own.
 */
#include "platform/registry.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// Points both registry files into a temporary root for one test.
class registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TARNELL_ROOT", root.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", root.file("home/.config").c_str(), 1);
    }
    void TearDown() override
    {
        // This runs while root still exists, since members of the fixture are destroyed only after
        // TearDown.
        unsetenv("TARNELL_ROOT");
        unsetenv("XDG_CONFIG_HOME");
    }

    static std::string get(reg_root r, const std::string& key, const std::string& name, uint32_t* type = nullptr)
    {
        uint32_t t = 0;
        // A failed lookup leaves data as it was, so this marker comes back for a missing value and
        // stays distinct from a stored empty string. The result of the call is not needed for that
        // reason, and the final false keeps a missing value out of the log, which delete_value
        // relies on.
        std::string data = "<none>";
        reg_get_value(r, key, name, t, data, false);
        if (type)
            *type = t;
        return data;
    }

    temp_dir root;
};

mode_t mode_of(const std::string& path)
{
    struct stat st;
    // The mask drops the file type bits. A file that cannot be examined gives 0, which matches
    // none of the modes expected below.
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

} // namespace

TEST_F(registry, strings_are_stored_typed_and_found_without_case)
{
    ASSERT_TRUE(reg_set_string("SOFTWARE\\Tarnell\\Tarnell-2", "EngineConfigDir", "/var/lib/x"));
    EXPECT_EQ(reg_file_path(reg_root::local_machine), root.path() + "/var/lib/tarnell-2/registry");
    EXPECT_EQ(mode_of(reg_file_path(reg_root::local_machine)), 0644u);

    uint32_t type = 0;
    // The lookup differs from the stored key in case and also ends in a backslash, and both must
    // still lead to the same key.
    EXPECT_EQ(get(reg_root::local_machine, "software\\tarnell\\TARNELL-2\\", "engineconfigdir", &type),
              "/var/lib/x");
    EXPECT_EQ(type, uint32_t(REG_sz));
    // The user's root is a file of its own.
    EXPECT_EQ(get(reg_root::current_user, "SOFTWARE\\Tarnell\\Tarnell-2", "EngineConfigDir"), "<none>");
}

TEST_F(registry, every_type_and_byte_survives_the_file)
{
    // Holds each byte value once, including NUL, newline, quote and backslash, so a format that
    // fails to escape one of them changes the data read back.
    std::string all_bytes;
    for (int i = 0; i < 256; ++i)
        all_bytes += static_cast<char>(i);
    // The explicit lengths keep embedded NULs that a plain literal would lose: the list is a, NUL,
    // b, space, c, NUL, NUL, which makes 7 bytes. The names and the key hold quotes, brackets and
    // an equals sign because those also occur in the file's own syntax.
    struct row {
        const char* name;
        uint32_t type;
        std::string data;
    } rows[] = {
        {"text", REG_sz, "line\nwith \"quotes\" 100% [brackets] and ünïcode"},
        {"empty", REG_sz, ""},
        {"expand", REG_expand_sz, "$HOME/x"},
        {"list", REG_multi_sz, std::string("a\0b c\0\0", 7)},
        {"number", REG_dword, std::string("\x01\x00\x00\x80", 4)},
        {"blob", REG_binary, all_bytes},
        {"odd \"name\" = [x]", REG_sz, "v"},
    };
    // All rows are written before any is read, so a value that upsets the parsing of its
    // neighbours shows up as well.
    for (auto& r : rows)
        ASSERT_TRUE(reg_set_value(reg_root::current_user, "Software\\[Key]", r.name, r.type, r.data)) << r.name;
    EXPECT_EQ(mode_of(reg_file_path(reg_root::current_user)), 0600u);
    EXPECT_EQ(mode_of(root.file("home/.config/tarnell-2")), 0700u);
    for (auto& r : rows) {
        uint32_t type = 0;
        EXPECT_EQ(get(reg_root::current_user, "Software\\[Key]", r.name, &type), r.data) << r.name;
        EXPECT_EQ(type, r.type) << r.name;
    }
    // Each value on one line of its own.
    std::string text = temp_dir::read(reg_file_path(reg_root::current_user));
    // The four bytes 01 00 00 80 are stored little-endian, so the number written as text is
    // 80000001.
    EXPECT_NE(text.find("\"number\"=dword:80000001\n"), std::string::npos) << text;
}

TEST_F(registry, missing_values_and_keys)
{
    log_capture cap;
    uint32_t type = 0;
    std::string data = "keep";
    // At this point there is no file yet; the same lookup is repeated below with a file that lacks
    // the key. Both fail silently, and only a missing value in an existing key is logged.
    EXPECT_FALSE(reg_get_value(reg_root::local_machine, "SOFTWARE\\Nothing", "x", type, data));
    ASSERT_TRUE(reg_set_string("SOFTWARE\\Tarnell", "a", "1"));
    EXPECT_FALSE(reg_get_value(reg_root::local_machine, "SOFTWARE\\Nothing", "x", type, data));
    EXPECT_EQ(cap.text(), "");
    EXPECT_FALSE(reg_get_value(reg_root::local_machine, "SOFTWARE\\Tarnell", "missing", type, data));
    EXPECT_EQ(cap.text(), "reg: RegQueryValueEx 'missing' failed (2)\n");
    // Covers all three failed lookups: none of them may touch the caller's data.
    EXPECT_EQ(data, "keep");
}

TEST_F(registry, delete_value)
{
    log_capture cap;
    // Deleting what is not there counts as success, and it must not create the file as a side
    // effect.
    EXPECT_TRUE(reg_delete_value(reg_root::local_machine, "SOFTWARE\\Nothing", "x"));
    EXPECT_FALSE(temp_dir::exists(reg_file_path(reg_root::local_machine)));
    ASSERT_TRUE(reg_set_string("SOFTWARE\\Tarnell", "a", "1"));
    ASSERT_TRUE(reg_set_string("SOFTWARE\\Tarnell", "b", "2"));
    EXPECT_TRUE(reg_delete_value(reg_root::local_machine, "SOFTWARE\\Nothing", "x"));
    EXPECT_TRUE(reg_delete_value(reg_root::local_machine, "software\\tarnell", "A"));
    // The value went away in the call before, under another case, so this repeat checks that
    // deletion can be done twice without error or message.
    EXPECT_TRUE(reg_delete_value(reg_root::local_machine, "SOFTWARE\\Tarnell", "a"));
    EXPECT_EQ(get(reg_root::local_machine, "SOFTWARE\\Tarnell", "a"), "<none>");
    EXPECT_EQ(get(reg_root::local_machine, "SOFTWARE\\Tarnell", "b"), "2");
    EXPECT_EQ(cap.text(), "");
}

TEST_F(registry, a_file_others_can_change_is_refused)
{
    log_capture cap;
    ASSERT_TRUE(reg_set_string("SOFTWARE\\Tarnell", "EngineConfigDir", "/var/lib/x"));
    std::string path = reg_file_path(reg_root::local_machine);
    // The file has to exist before its mode can be loosened, hence the write first. From here on a
    // read acts as if the value were missing, while set and delete return false, each with its own
    // message.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    EXPECT_EQ(get(reg_root::local_machine, "SOFTWARE\\Tarnell", "EngineConfigDir"), "<none>");
    EXPECT_TRUE(cap.contains("reg: " + path + " can be changed by others, ignored\n"));
    EXPECT_FALSE(reg_set_string("SOFTWARE\\Tarnell", "EngineConfigDir", "/tmp/evil"));
    EXPECT_TRUE(cap.contains("reg: RegCreateKeyEx failed, res: [1]\n"));
    EXPECT_FALSE(reg_delete_value(reg_root::local_machine, "SOFTWARE\\Tarnell", "EngineConfigDir"));
    EXPECT_TRUE(cap.contains("reg: RegDeleteValue(EngineConfigDir) failed, 1\n"));
}

TEST_F(registry, malformed_lines_are_dropped_with_a_message)
{
    log_capture cap;
    std::string path = reg_file_path(reg_root::local_machine);
    ASSERT_TRUE(reg_set_string("K", "good", "1"));
    std::string text = temp_dir::read(path);
    // The two bad lines stand between good ones, so finding "late" shows that parsing goes on
    // after them and still within key K.
    temp_dir::write(path, text + "garbage line\n\"bad\"=dword:xyz\n\"late\"=sz:\"2\"\n");
    // Gives the rewritten file a mode the registry accepts; if others could write to it, the whole
    // file would be ignored and no line parsed.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(get(reg_root::local_machine, "K", "good"), "1");
    EXPECT_EQ(get(reg_root::local_machine, "K", "late"), "2");
    EXPECT_EQ(get(reg_root::local_machine, "K", "bad"), "<none>");
    // The numbers depend on how many lines the first save wrote, so a change to the file's layout
    // shifts both.
    EXPECT_TRUE(cap.contains(":5: malformed line, ignored\n")) << cap.text();
    EXPECT_TRUE(cap.contains(":6: malformed line, ignored\n"));
}

TEST_F(registry, concurrent_writers_lose_nothing)
{
    auto writer = [](char id) {
        for (int i = 0; i < 40; ++i)
            reg_set_string("SOFTWARE\\Tarnell", std::string(1, id) + std::to_string(i), "v");
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    for (char id : {'a', 'b'})
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(get(reg_root::local_machine, "SOFTWARE\\Tarnell", std::string(1, id) + std::to_string(i)), "v");
}

TEST_F(registry, subkeys_and_values_are_enumerated_and_keys_deleted_whole)
{
    const std::string cls = "System\\Class";
    ASSERT_TRUE(reg_set_string(cls + "\\{B}\\Deep", "x", "1"));
    ASSERT_TRUE(reg_set_string(cls + "\\{A}", "Name", "a"));
    // The data is a single byte, shorter than a dword; it is read back below as 07 00 00 00,
    // filled up with zeros.
    ASSERT_TRUE(reg_set_value(reg_root::local_machine, cls + "\\{A}", "Count", REG_dword, "\x07"));
    // This sibling's name begins with the text {A}, so it tells matching by whole path component
    // from matching by prefix, both in the listing and in the deletion.
    ASSERT_TRUE(reg_set_string(cls + "\\{A}0", "Name", "a0"));
    ASSERT_TRUE(reg_set_string(cls + "\\{A}\\Sub", "Name", "s"));

    std::vector<std::string> names;
    // A key that only has keys below it still counts.
    ASSERT_TRUE(reg_enum_subkeys(reg_root::local_machine, "system\\class", names));
    // {B} was written first, so the expected order is sorted rather than that of writing.
    EXPECT_EQ(names, (std::vector<std::string>{"{A}", "{A}0", "{B}"}));
    ASSERT_TRUE(reg_enum_subkeys(reg_root::local_machine, "System", names));
    // Only direct children are listed, and each once, however many keys lie below. The vector is
    // reused, so old results must be replaced.
    EXPECT_EQ(names, (std::vector<std::string>{"Class"}));
    EXPECT_FALSE(reg_enum_subkeys(reg_root::local_machine, "System\\Nothing", names));

    std::vector<reg_entry> values;
    ASSERT_TRUE(reg_enum_values(reg_root::local_machine, cls + "\\{a}", values));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].name, "Count");
    EXPECT_EQ(values[0].type, uint32_t(REG_dword));
    EXPECT_EQ(values[0].data, std::string("\x07\0\0\0", 4));
    EXPECT_EQ(values[1].data, "a");
    // The class key has subkeys but no values of its own, and listing its values fails instead of
    // giving an empty list.
    EXPECT_FALSE(reg_enum_values(reg_root::local_machine, cls, values));

    ASSERT_TRUE(reg_delete_key(reg_root::local_machine, cls + "\\{A}"));
    ASSERT_TRUE(reg_enum_subkeys(reg_root::local_machine, cls, names));
    // Deleting {A} takes {A}\Sub along but leaves {A}0 in place.
    EXPECT_EQ(names, (std::vector<std::string>{"{A}0", "{B}"}));
    EXPECT_EQ(get(reg_root::local_machine, cls + "\\{A}\\Sub", "Name"), "<none>");
    EXPECT_TRUE(reg_delete_key(reg_root::local_machine, "System\\Nothing"));
}
