// The session's port mapping against a real gateway: the engine program in
// a LAN namespace behind miniupnpd (Debian's nftables build) in a gateway
// namespace, where tarnell-testserver also runs, so the engine's search
// leaves on the LAN link. upnpc, from the LAN namespace, lists what the
// gateway holds. The gateway's external link is a dummy with a public-form
// address that nothing is ever sent to: miniupnpd refuses private and
// reserved external addresses. The same set-up carries an ICMP probe from
// the engine to a second engine on another LAN behind the gateway.

#include "client2/shared/ipc_types.h"
#include "client2/shared/shared_state.h"
#include "support/child_process.h"
#include "support/engine_program.h"
#include "support/netns_links.h"
#include "support/raw_client.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/testserver_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <regex>
#include <unistd.h>

namespace {

constexpr uint32_t upnp_state_online = 17;
constexpr const char* miniupnpd = "/usr/sbin/miniupnpd";
constexpr const char* upnpc = "/usr/bin/upnpc";

// The gateway's own nftables objects, as miniupnpd's nftables backend
// expects them: its chains, reached from the filter and NAT hooks.
constexpr const char* gateway_rules = R"(table inet filter {
	chain miniupnpd {
	}
	chain prerouting_miniupnpd {
	}
	chain postrouting_miniupnpd {
	}
	chain forward {
		type filter hook forward priority 0; policy accept;
		jump miniupnpd
	}
	chain prerouting {
		type nat hook prerouting priority -100; policy accept;
		jump prerouting_miniupnpd
	}
	chain postrouting {
		type nat hook postrouting priority 100; policy accept;
		jump postrouting_miniupnpd
	}
}
)";

class upnp_program : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!netns_available() || access(miniupnpd, X_OK) != 0 || access(upnpc, X_OK) != 0)
            GTEST_SKIP() << "needs root, miniupnpd and upnpc";
        ASSERT_TRUE(lan.ok() && gw.ok());
        ASSERT_TRUE(link.ok() && wan.ok());
        ASSERT_TRUE(lan.ip({"route", "add", "default", "via", "10.201.0.1"}));
        ASSERT_TRUE(rules.ok()) << rules.list();

        temp_dir::write(root.file("miniupnpd.conf"),
            "ext_ifname=wan0\nlistening_ip=g0\nhttp_port=5555\nenable_upnp=yes\nenable_natpmp=no\n"
            "ipv6_disable=yes\nsecure_mode=yes\nsystem_uptime=no\nforce_igd_desc_v1=yes\n"
            "minissdpdsocket=" + root.file("minissdpd.sock") + "\n"
            "uuid=3c6d9a50-5f2e-4a8b-9d1c-0a1b2c3d4e5f\n"
            "allow 1024-65535 10.201.0.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n");
        gateway = std::make_unique<child_process>(
            gw.exec({miniupnpd, "-d", "-f", root.file("miniupnpd.conf"), "-P", root.file("miniupnpd.pid")}));
        ASSERT_TRUE(gateway->wait_for("HTTP listening on port 5555")) << gateway->output();

        std::filesystem::create_directories(cfg_dir());
        server = std::make_unique<child_process>(gw.exec({test_paths::testserver, "--address", "10.201.0.1",
            "--server-key", root.file("server.key"), "--server-pub", cfg_dir() + "/t2-server.key", "--control",
            root.file("tsv.ctl")}));
        ASSERT_TRUE(server->wait_for("tsv: ready\n")) << server->output();
        std::smatch m;
        std::string out = server->output();
        ASSERT_TRUE(std::regex_search(out, m, std::regex("tsv: native port ([0-9]+)\n")));
        temp_dir::write(cfg_dir() + "/t2-engine.cfg",
            "Conn.LbMask 0\nConn.Mask 1\nConn.SrvAddr 10.201.0.1\nConn.SrvPort " + m[1].str() + "\n");
        ASSERT_TRUE(control.connect(root.file("tsv.ctl")));
    }

    std::string cfg_dir() const { return root.path() + "/cfg"; }

    // What upnpc lists: one "<proto> <ext>-><addr>:<port> '<description>'" a line.
    std::vector<std::string> mappings()
    {
        std::string out;
        run_tool(lan.exec({upnpc, "-l"}), "", out);
        std::vector<std::string> list;
        std::regex row(R"(^ *[0-9]+ (UDP|TCP) +([0-9]+)->([0-9.]+):([0-9]+) +'([^']*)')");
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, row))
                list.push_back(m[1].str() + " " + m[2].str() + "->" + m[3].str() + ":" + m[4].str() + " '" +
                    m[5].str() + "'");
        }
        return list;
    }

    bool add_mapping(const std::string& description, uint16_t port)
    {
        std::string out;
        std::string p = std::to_string(port);
        return run_tool(lan.exec({upnpc, "-e", description, "-a", "10.201.0.2", p, p, "UDP"}), "", out) &&
            out.find("is redirected to internal") != std::string::npos;
    }

    bool login()
    {
        if (!ui_open && !(ui_open = ui.connect(root.path() + "/run/tarnell-2/Tarnell2.Rpc") && ui.handshake(false)))
            return false;
        bytes m = msg_of(IPC_login);
        msg_put_u8(m, 1);
        if (!ui.send(m))
            return false;
        // Online once the session has left the state it was in: records of
        // the last session may still wait to be read.
        bytes ev;
        bool left = false;
        while (ui.wait_event(IPC_set_state, ev, 20000)) {
            parser p(ev);
            p.take(1);
            shared_state s;
            shared_state_read(p, s);
            if (s.state != upnp_state_online)
                left = true;
            else if (left)
                return true;
        }
        return false;
    }

    std::string logout()
    {
        child_process p({test_paths::tarnell_2, "--cli", "logout"}, {"TARNELL_ROOT=" + root.path()});
        p.wait_exit(20000);
        return p.output();
    }

    // The last msg_disc's port and flags, from the server's control socket.
    bool last_disc(uint16_t& port, uint32_t& flags)
    {
        std::string out = control.command("probe disc");
        std::smatch m;
        std::regex row(R"(10\.201\.0\.2:([0-9]+) flags ([0-9]+)\n)");
        bool found = false;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), row); it != std::sregex_iterator(); ++it) {
            port = static_cast<uint16_t>(std::stoul((*it)[1]));
            flags = static_cast<uint32_t>(std::stoul((*it)[2]));
            found = true;
        }
        return found;
    }

    std::string client_id()
    {
        std::string id_file = temp_dir::read(cfg_dir() + "/t2-engine.id");
        std::smatch m;
        return std::regex_search(id_file, m, std::regex("Core\\.Username +([0-9-]{11})\n")) ? m[1].str() : "";
    }

    temp_dir root;
    netns lan{"upl"}, gw{"upg"};
    netns_veth link{lan, "l0", "10.201.0.2/24", gw, "g0", "10.201.0.1/24"};
    netns_dummy wan{gw, "wan0", "1.2.3.4/32"};
    netns_nft rules{gw, gateway_rules};
    std::unique_ptr<child_process> gateway;
    std::unique_ptr<child_process> server;
    testserver_control control;
    raw_client ui;
    bool ui_open = false;
};

} // namespace

// The session port is mapped with this engine's description and removed at
// logout; at the next login an old mapping of this engine's goes and one of
// another program stays.
TEST_F(upnp_program, maps_the_session_port_and_clears_only_its_own_old_mappings)
{
    auto engine = engine_program_start(test_paths::tarnell_2, lan, root.path(), cfg_dir());
    ASSERT_TRUE(engine->wait_for(engine_running_line)) << engine->output();
    ASSERT_TRUE(login()) << engine->output();
    const std::string id = client_id();
    ASSERT_FALSE(id.empty());
    uint16_t port = 0;
    uint32_t flags = 0;
    ASSERT_TRUE(last_disc(port, flags));
    EXPECT_EQ(flags & 6, 2u) << "mapped: flag 2 without 4";
    std::string mine = "'Tarnell [" + id + "]  '";
    std::string p = std::to_string(port);
    EXPECT_EQ(mappings(), std::vector<std::string>{"UDP " + p + "->10.201.0.2:" + p + " " + mine})
        << engine->output() << gateway->output();

    logout();
    ASSERT_TRUE(engine->wait_for("pnp: ")) << engine->output();
    for (int i = 0; i < 50 && !mappings().empty(); i++)
        usleep(100000);
    EXPECT_TRUE(mappings().empty()) << engine->output();

    ASSERT_TRUE(add_mapping("Tarnell [" + id + "]  ", 40000));
    ASSERT_TRUE(add_mapping("Other program", 40001));
    control.command("clear");
    ASSERT_TRUE(login()) << engine->output();
    ASSERT_TRUE(last_disc(port, flags));
    EXPECT_EQ(flags & 6, 2u);
    p = std::to_string(port);
    std::vector<std::string> now = mappings();
    std::sort(now.begin(), now.end());
    std::vector<std::string> want{"UDP " + p + "->10.201.0.2:" + p + " " + mine,
        "UDP 40001->10.201.0.2:40001 'Other program'"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(now, want) << engine->output();
    EXPECT_EQ(child_process::exit_code(engine->terminate()), 0) << engine->output();
}

// An ICMP probe that one engine sends through the gateway reaches a second
// engine on another LAN, whose raw socket takes it and reports it with the
// payload, here empty.
TEST_F(upnp_program, an_icmp_probe_crosses_the_gateway_to_a_second_engine)
{
    netns lan2{"upl2"};
    netns_veth link2{lan2, "l0", "10.201.1.2/24", gw, "g1", "10.201.1.1/24"};
    ASSERT_TRUE(link2.ok());
    ASSERT_TRUE(lan2.ip({"route", "add", "default", "via", "10.201.1.1"}));
    ASSERT_EQ(gw.run({"/usr/sbin/sysctl", "-q", "-w", "net.ipv4.ip_forward=1"}), 0);

    temp_dir root2;
    std::string cfg2 = root2.path() + "/cfg";
    std::filesystem::create_directories(cfg2);
    std::filesystem::copy_file(cfg_dir() + "/t2-server.key", cfg2 + "/t2-server.key");
    temp_dir::write(cfg2 + "/t2-engine.cfg",
        temp_dir::read(cfg_dir() + "/t2-engine.cfg") + "Conn.DisableUpnp 1\n");

    auto a = engine_program_start(test_paths::tarnell_2, lan, root.path(), cfg_dir());
    ASSERT_TRUE(a->wait_for(engine_running_line)) << a->output();
    ASSERT_TRUE(login()) << a->output();
    auto b = engine_program_start(test_paths::tarnell_2, lan2, root2.path(), cfg2);
    ASSERT_TRUE(b->wait_for(engine_running_line)) << b->output();
    raw_client ui2;
    ASSERT_TRUE(ui2.connect(root2.path() + "/run/tarnell-2/Tarnell2.Rpc") && ui2.handshake(false));
    bytes m = msg_of(IPC_login);
    msg_put_u8(m, 1);
    ASSERT_TRUE(ui2.send(m));
    ASSERT_TRUE(b->wait_for("ses: >> msg_sync", 20000)) << b->output();

    // Both engines are asked; the second engine's own probe reaches it too.
    EXPECT_EQ(control.command("probe icmp 10.201.1.2 -"), "ok\n");
    ASSERT_TRUE(a->wait_for("raw: 29 bytes to 10.201.1.2, 29, 0\n")) << a->output();
    // The raw socket reads the IPv4 header too: 20 + 29 bytes.
    ASSERT_TRUE(b->wait_for("raw: 49 bytes from 10.201.0.2\n")) << b->output();
    ASSERT_TRUE(b->wait_for("ses: << msg_t23_sl_pref\n")) << b->output();
    std::string reports;
    for (int i = 0; i < 50 && reports.find(" 66 4200\n") == std::string::npos; i++) {
        reports = control.command("received 66");
        usleep(100000);
    }
    EXPECT_NE(reports.find(" 66 4200\n"), std::string::npos) << reports;
    EXPECT_EQ(child_process::exit_code(b->terminate()), 0) << b->output();
    EXPECT_EQ(child_process::exit_code(a->terminate()), 0) << a->output();
}
