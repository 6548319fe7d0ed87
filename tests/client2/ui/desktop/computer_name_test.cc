// The computer's name for a first start: canonical name, host name,
// "anonymous", in that order.

#include "client2/ui/desktop/computer_name.h"

#include "platform/host_name.h"
#include "platform/name_lookup.h"

#include <gtest/gtest.h>

#include <netdb.h>

namespace {

TEST(computer_name, takes_the_first_name_found)
{
    EXPECT_EQ(computer_name_choose("vm", "vm.example.org"), "vm.example.org");
    EXPECT_EQ(computer_name_choose("vm", ""), "vm");
    EXPECT_EQ(computer_name_choose("", ""), "anonymous");
}

TEST(computer_name, the_resolver_gives_canonical_names)
{
    std::string name = "kept";
    EXPECT_NE(os_lookup_canonical_name("no-such-host.invalid", name), 0);
    EXPECT_EQ(name, "kept");
    ASSERT_EQ(os_lookup_canonical_name("localhost", name), 0);
    EXPECT_EQ(name, "localhost");
    // The machine's own name resolves to something, never to nothing.
    EXPECT_FALSE(computer_name_lookup().empty());
    EXPECT_NE(computer_name_lookup(), "anonymous");
}

} // namespace
