#include "winsupport/named_objects.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/logon_sessions.h"

namespace {
std::u16string text(const CRefStringW& s) { return std::u16string(s.c_str(), s.length()); }
} // namespace

TEST(named_objects, pid_word_and_names)
{
    const struct {
        const char16_t* in;
        winsupport_pid_word where;
        const char16_t* out;
    } rows[] = {
        {u"wait for unregistered exception from pid", winsupport_pid_word::after_blank,
         u"wait for unregistered exception from 42"},
        {u"no placeholder here", winsupport_pid_word::after_blank, u"no placeholder here"},
        {u"rapid pidgin pid", winsupport_pid_word::after_blank, u"rapid pidgin 42"},
        {u"tarnell-watchdog /escort pid /CUSTOM Tarnell ", winsupport_pid_word::after_switch,
         u"tarnell-watchdog /escort 42 /CUSTOM Tarnell "},
        {u"tarnell-watchdog /escort x pid", winsupport_pid_word::after_switch, u"tarnell-watchdog /escort x pid"},
    };
    for (auto& r : rows) {
        CRefStringW s = r.in;
        winsupport_replace_pid(s, 42, r.where);
        EXPECT_EQ(text(s), r.out);
    }
    EXPECT_EQ(winsupport_pid_in_name(u"from 12x4 on"), 0u);
    EXPECT_EQ(winsupport_pid_in_name(u"exception from 1234"), 1234u);

    CRefStringW name = winsupport_object_name(winsupport_event_template, 77);
    EXPECT_EQ(winsupport_posix_name(name), "/Session." + logon_session_of(77) + ".wait for unregistered exception from 77");
    CRefStringW g = u"x";
    EXPECT_TRUE(winsupport_prefix_object_name(g, 0, true));
    EXPECT_EQ(text(g), u"Global\\x");
    CRefStringW none = u"x";
    EXPECT_FALSE(winsupport_prefix_object_name(none, 0, false));
    EXPECT_EQ(text(none), u"x");
}

// The escort's event and block: made 0600 and new, opened by the watchdog's
// side, and set across processes; a name found existing is used (the
// watchdog made it) unless it is another user's.
TEST(named_objects, event_and_block)
{
    CCreateEvent event(winsupport_event_template);
    ASSERT_TRUE(event.handle.valid());
    EXPECT_FALSE(event.already_existed);
    std::string posix = winsupport_posix_name(event.name);
    EXPECT_EQ(posix, winsupport_posix_name(winsupport_object_name(winsupport_event_template, getpid())));
    CFireEvent fire(winsupport_event_template, 10);
    fire.Fire();
    EXPECT_FALSE(fire.failed);
    EXPECT_EQ(event.handle.wait(1000), 1);
    {
        CCreateEvent again(winsupport_event_template);
        EXPECT_TRUE(again.already_existed);
    }
    // The second object found it existing and so left the name alone.
    COpenEvent open(winsupport_event_template, 10);
    EXPECT_TRUE(open.opened);

    CMemFileMapping mapping(getpid(), 1760);
    ASSERT_NE(mapping.view, nullptr);
    EXPECT_TRUE(mapping.created_new);
    static_cast<char*>(mapping.view)[5] = 'q';
    {
        CMemFileMapping found(getpid(), 1760);
        EXPECT_FALSE(found.created_new);
        ASSERT_NE(found.view, nullptr);
        EXPECT_EQ(static_cast<char*>(found.view)[5], 'q');
    }
    EXPECT_NE(winsupport_file_status(winsupport_get_module_path()).size, 0u);
    EXPECT_EQ(winsupport_file_status(u"/nonexistent/file").size, 0u);
}

TEST(named_objects, a_name_of_another_user_is_not_used)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make another user's object";
    // A pid that no process of this test has: the names are free.
    const uint32_t pid = 2147483000;
    CRefStringW name = winsupport_object_name(winsupport_mapping_template, pid);
    std::string posix = winsupport_posix_name(name);
    {
        shared_block planted;
        ASSERT_EQ(planted.create(posix, 1760), shared_block::made::created);
    }
    std::string file = "/dev/shm" + posix;
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    {
        CMemFileMapping mapping(pid, 1760);
        ASSERT_NE(mapping.view, nullptr);
        // The planted block was refused: an unnamed one took its place.
        EXPECT_EQ(mapping.name.length(), 0u);
        EXPECT_TRUE(mapping.created_new);
    }
    shared_block::unlink(posix);
}
