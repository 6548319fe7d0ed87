// Information requests over the real control socket: the engine program runs
// in the foreground in a temporary root and a network namespace of the
// test's own, where IPv6 starts switched off.

#include "client2/shared/shared_state.h"
#include "support/raw_client.h"
#include "support/engine_program.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// The wire's numbers, written here rather than taken from the engine.
constexpr uint8_t get_list = 38;
constexpr uint8_t load_ipv6 = 43;
constexpr uint8_t set_state = 129;
constexpr uint8_t batch = 130;

class info_socket : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!temp_dir::exists("/proc/net/if_inet6"))
            GTEST_SKIP() << "the kernel has no IPv6";
        ASSERT_TRUE(ns.ok());
        ns.enter([] { std::ofstream("/proc/sys/net/ipv6/conf/all/disable_ipv6") << "1"; });
        std::filesystem::create_directories(cfg_dir());
        eng = engine_program_start(test_paths::tarnell_2, ns, root.path(), cfg_dir());
        ASSERT_TRUE(eng->wait_for(engine_running_line)) << eng->output();
    }

    std::string cfg_dir() const { return root.path() + "/cfg"; }

    std::unique_ptr<raw_client> client(bool cli)
    {
        auto c = std::make_unique<raw_client>();
        EXPECT_TRUE(c->connect(root.path() + "/run/tarnell-2/Tarnell2.Rpc"));
        EXPECT_TRUE(c->handshake(cli)) << eng->output();
        return c;
    }

    // The next message but the batch brackets.
    bytes next(raw_client& c)
    {
        bytes m;
        do {
            if (!c.read(m)) {
                ADD_FAILURE() << "nothing to read\n" << eng->output();
                return {};
            }
        } while (!m.empty() && uint8_t(m[0]) == batch);
        return m;
    }

    temp_dir root;
    netns ns{"info"};
    std::unique_ptr<child_process> eng;
};

TEST_F(info_socket, list_without_networks_and_the_ipv6_waiter)
{
    auto cli = client(true);
    ASSERT_TRUE(cli->send(msg_of(get_list)));
    EXPECT_EQ(next(*cli), msg_of(get_list));

    // Two installations asked in one write: the second finds the first
    // under way.
    auto ui = client(false);
    bytes twice;
    for (int i = 0; i < 2; i++) {
        msg_put_u32(twice, 1);
        twice += msg_of(load_ipv6);
    }
    ASSERT_TRUE(ui->send_raw(twice));
    EXPECT_EQ(next(*ui), bytes("\x2b\x05", 2));
    bytes state = next(*ui);
    ASSERT_FALSE(state.empty());
    EXPECT_EQ(uint8_t(state[0]), set_state);
    parser p(state);
    p.take(1);
    shared_state s;
    shared_state_read(p, s);
    EXPECT_EQ(s.ipv6_level, 3) << "installed now";
    EXPECT_EQ(next(*ui), bytes("\x2b\x01", 2));
    EXPECT_TRUE(eng->wait_for("vpn: IPv6 support is: 3\n")) << eng->output();

    std::string now;
    ns.enter([&] { std::ifstream("/proc/sys/net/ipv6/conf/all/disable_ipv6") >> now; });
    EXPECT_EQ(now, "0");
}

} // namespace
