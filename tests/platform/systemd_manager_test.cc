#include "platform/systemd_manager.h"

#include <gtest/gtest.h>

// The program's path goes into the unit's command line: whatever it holds,
// it must stay one word and mean itself, never another command, variable or
// specifier, nor a line of its own.
TEST(systemd_unit, program_path_is_quoted_for_the_unit_file)
{
    const struct {
        const char* path;
        const char* exec; // nullptr: refused
    } cases[] = {
        {"/usr/sbin/tarnell-2", "ExecStart=\"/usr/sbin/tarnell-2\" -s\n"},
        {"/opt/my apps/tarnell-2", "ExecStart=\"/opt/my apps/tarnell-2\" -s\n"},
        {"/opt/a\"b\\c/t", "ExecStart=\"/opt/a\\\"b\\\\c/t\" -s\n"},
        {"/opt/100%/$HOME/t", "ExecStart=\"/opt/100%%/$$HOME/t\" -s\n"},
        {"/opt/x\nExecStartPre=/bin/evil", nullptr},
        {"/opt/x\ty", nullptr},
    };
    for (auto& c : cases) {
        std::string text;
        bool ok = systemd_unit_text("Tarnell Tunneling Engine", c.path, "-s", text);
        EXPECT_EQ(ok, c.exec != nullptr) << c.path;
        if (ok && c.exec) {
            EXPECT_NE(text.find(std::string("\n") + c.exec), std::string::npos) << text;
            EXPECT_NE(text.find("\nType=notify\n"), std::string::npos) << text;
            EXPECT_NE(text.find("\nWantedBy=multi-user.target\n"), std::string::npos) << text;
        }
    }
}
