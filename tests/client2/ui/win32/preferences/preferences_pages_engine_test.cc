// The Security page and the gateway settings dialog end to end, on the
// real engine over the real link (tests/support/linked_engine_pair.h;
// needs root and ip):
//  - engines A and B with their tunnel keyed: B's key is listed on A's
//    Security page, and Remove takes it out of A's store;
//  - A the gateway of a gateway network bridged with a LAN namespace: the
//    sheet's OK with a static pool makes A's engine send ev_set_domain with
//    that pool, and only then does the model hold it.

#include "client2/ui/win32/preferences/dialog_gateway.h"
#include "client2/ui/win32/preferences/page_security.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

#include "client2/shared/ipc_types.h"
#include "client2/ui/requests/gateway_settings.h"
#include "client2/ui/layout/menu_tables.h"
#include "support/linked_engine_pair.h"

namespace {

// get_peer_key of `peer` at the engine: its result; -1 without an answer.
int stored_key_result(const engine_box& e, const std::string& peer)
{
    uint8_t rc = 0;
    peer_key rec;
    return engine_stored_key(e, peer, rc, rec) ? rc : -1;
}

} // namespace

TEST(preferences_pages_engine, the_security_page_lists_a_peers_key_and_remove_takes_it_from_the_store)
{
    if (!netns_available())
        GTEST_SKIP() << "needs root and ip";
    linked_engine_pair f("dsec", "10.232.0");
    std::string error;
    ASSERT_TRUE(f.start(error)) << error;
    ASSERT_TRUE(f.direct_link_up(error)) << error;
    engine_box& a = *f.pair->a;
    const std::string id_b = f.pair->id_b;

    ASSERT_TRUE(f.link_to_a());
    ASSERT_TRUE(f.run_until([&] { return f.u.find_peer(id_b) != nullptr; }, 20)) << a.program->output();
    // The key exchange's key reaches A's store.
    ASSERT_TRUE(f.run_until([&] { return stored_key_result(a, id_b) == IPCR_ok; }, 20)) << a.program->output();

    ui_dialog sheet(9999, nullptr);
    CDialogConfigSecurity page(f.u, f.cfg, &sheet);
    page_sheet pages;
    pages.add(&page, QRect(0, 0, 500, 340));
    pages.show(0);
    QTreeWidget* list = page.list();
    auto row_of_b = [&] {
        for (int i = 1; i < list->topLevelItemCount(); i++)
            if (list->topLevelItem(i)->text(0).toStdString() == id_b)
                return i;
        return -1;
    };
    ASSERT_TRUE(f.run_until([&] { return row_of_b() > 0; }, 10)) << a.program->output();
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "This computer");

    list->topLevelItem(row_of_b())->setSelected(true);
    page.OnKeyCommand(ID_PEER_KEY_REMOVE);
    EXPECT_EQ(row_of_b(), -1);
    // The request goes out as the link's loop turns; then A has no key.
    EXPECT_TRUE(f.run_until([&] { return stored_key_result(a, id_b) == 3; }, 10)) << a.program->output();

    pages.destroy();
    EXPECT_TRUE(f.stop(error)) << error;
}

TEST(preferences_pages_engine, the_gateway_sheet_sends_a_static_pool_that_the_engine_confirms)
{
    if (!netns_available() || access("/dev/net/tun", R_OK | W_OK) != 0)
        GTEST_SKIP() << "needs root, ip and /dev/net/tun";
    linked_engine_pair f("dgw", "10.233.0");
    f.options.taps = false;
    f.options.settings = [](const std::string&) { return std::string("Conn.DisableUpnp 1\nVpn.BridgeTo lan0\n"); };
    std::string error;
    // No direct link between the engines: the gateway network is all it needs.
    ASSERT_TRUE(f.start(error, false)) << error;
    engine_pair& pair = *f.pair;
    engine_box& a = *pair.a;

    // A's LAN: lan0 at 10.77.0.2 towards a namespace of its own.
    netns lan(f.options.tag + "l");
    netns_veth lan_link(pair.ns_a, "lan0", "10.77.0.2/24", lan, "eth0", "10.77.0.1/24");
    ASSERT_TRUE(lan_link.ok());
    ASSERT_TRUE(pair.ns_a.ip({"route", "add", "default", "via", "10.77.0.1"}));

    // A gateway network whose gateway is A.
    const std::string net = "900-000-078";
    const std::string domain = "Tarnell - " + net;
    ASSERT_EQ(pair.control.command("net add " + net + " gwnet " + pair.id_a + " pw78 40000"), "ok\n");
    ASSERT_TRUE(a.program->wait_for("vpn: domain [" + domain + "] -> 'VPN_up'", 60000)) << a.program->output();

    ASSERT_TRUE(f.link_to_a());
    auto model = [&]() -> ui_domain* {
        auto* found = f.u.find_domain(domain);
        return found;
    };
    ASSERT_TRUE(f.run_until([&] { return model() && model()->gateway; }, 20)) << a.program->output();
    const uint32_t before = model()->cfg.start_ip;

    CDialogGw d(f.u, domain, nullptr);
    d.Create();
    ASSERT_TRUE(d.isVisible());
    CDialogGwIpPool& pool = d.pool_page();
    pool.item<QCheckBox>(IDC_DHCP)->setChecked(false);
    const std::pair<uint32_t, const char*> fields[] = {{IDC_POOL_START, "10.9.0.10"}, {IDC_POOL_END, "10.9.0.50"},
        {IDC_MASK, "255.255.255.0"}, {IDC_GATEWAY, "10.9.0.1"}, {IDC_DNS_SUFFIX, ""}, {IDC_DNS1, "10.9.0.1"},
        {IDC_DNS2, ""}};
    for (auto [id, text] : fields)
        pool.item<QLineEdit>(id)->setText(text);
    const size_t seen = f.l.got.size();
    d.OnOK();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), IDOK);
    // Sent, not yet confirmed: the model holds what the engine last said.
    EXPECT_EQ(model()->cfg.start_ip, before);

    ASSERT_TRUE(f.run_until([&] {
        return std::find(f.l.got.begin() + std::ptrdiff_t(seen), f.l.got.end(), "set domain " + domain)
                   != f.l.got.end()
               && model()->cfg.start_ip == 0x0A09000A;
    }, 20)) << a.program->output();
    const vpn_domain_cfg& c = model()->cfg;
    EXPECT_FALSE(c.lan_dhcp);
    EXPECT_EQ(c.end_ip, 0x0A090032u);
    EXPECT_EQ(c.netmask, 0xFFFFFF00u);
    EXPECT_EQ(c.def_gateway, 0x0A090001u);
    EXPECT_EQ(c.dns_servers, (std::vector<uint32_t>{0x0A090001}));

    EXPECT_TRUE(f.stop(error)) << error;
}
