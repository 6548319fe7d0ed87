// The VPN domains of the engine program in a network namespace of the
// test's: a domain that a user interface adds gets a TAP of its own named
// after it, with the domain's MAC and address, and loses it again when the
// domain is deleted. Needs root and /dev/net/tun.

#include "client2/shared/ipc_types.h"
#include "client2/shared/vpn_domain_cfg.h"
#include "support/child_process.h"
#include "support/engine_program.h"
#include "support/raw_client.h"
#include "support/temp_root.h"
#include "support/test_paths.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(vpn_domain_program, add_domain_makes_an_addressed_tap_and_del_domain_removes_it)
{
    if (!netns_available() || access("/dev/net/tun", R_OK | W_OK) != 0)
        GTEST_SKIP() << "needs root, the ip command and /dev/net/tun";
    temp_root root;
    netns ns("vdp");
    ASSERT_TRUE(ns.ok());
    auto read = [&](const std::vector<std::string>& argv) {
        std::string out;
        run_tool(ns.exec(argv), "", out);
        return out;
    };
    // The link that carries an alias, with its details, once it is there.
    auto link_of = [&](const std::string& alias, const std::string& want, int tries = 100) {
        std::string all;
        for (int i = 0; i < tries; i++) {
            all = read({"ip", "-d", "addr", "show"});
            size_t at = all.find("alias " + alias + "\n");
            if (at != std::string::npos) {
                size_t start = all.rfind("\n", all.rfind(": <", at)) + 1;
                size_t end = all.find("\n", all.find("\n", at) + 1);
                // The link's block runs to the next link's number.
                size_t next = all.find(": <", at);
                next = next == std::string::npos ? all.size() : all.rfind("\n", next);
                std::string block = all.substr(start, std::max(end, next) - start);
                if (block.find(want) != std::string::npos)
                    return block;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::string("not found in:\n") + all;
    };

    {
        child_process add(ns.exec({test_paths::tarnell_2, "--add-tap", "Tarnell"}));
        ASSERT_EQ(child_process::exit_code(add.wait_exit()), 0) << add.output();
    }
    const std::string cfg_dir = root.at("/cfg");
    std::filesystem::create_directories(cfg_dir);
    auto eng = engine_program_start(test_paths::tarnell_2, ns, root.path(), cfg_dir);
    ASSERT_TRUE(eng->wait_for(engine_running_line)) << eng->output();
    raw_client c;
    ASSERT_TRUE(c.connect(root.at("/run/tarnell-2/Tarnell2.Rpc")));
    ASSERT_TRUE(c.handshake(false));

    vpn_domain_cfg office;
    office.enabled = true;
    office.l2 = false;
    office.addr_type = VPN_ADDR_local;
    office.ip4 = 0x0a140005;
    office.mask = 0xffff0000;
    bytes add = msg_of(IPC_add_domain);
    msg_put_string(add, "Office");
    vpn_domain_cfg_write(add, office);
    ASSERT_TRUE(c.send(add));

    // A fresh engine has no virtual address yet: the MAC is 7a:79 and zeros.
    std::string link = link_of("Office", "10.20.0.5/16");
    EXPECT_NE(link.find("link/ether 7a:79:00:00:00:00"), std::string::npos) << link << eng->output();
    EXPECT_NE(link.find("inet 10.20.0.5/16"), std::string::npos) << link;
    EXPECT_NE(link.find(",UP"), std::string::npos) << link;
    EXPECT_TRUE(eng->wait_for("vpn: domain [Office] -> 'VPN_up'")) << eng->output();

    bytes del = msg_of(IPC_del_domain);
    msg_put_string(del, "Office");
    ASSERT_TRUE(c.send(del));
    bytes gone;
    EXPECT_TRUE(c.wait_event(IPC_ev_del_domain, gone, 20000)) << eng->output();
    EXPECT_EQ(read({"ip", "-d", "link"}).find("alias Office"), std::string::npos);
    EXPECT_EQ(child_process::exit_code(eng->terminate()), 0) << eng->output();
}

} // namespace
