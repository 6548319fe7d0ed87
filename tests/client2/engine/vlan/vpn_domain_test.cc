// The VPN domains of an engine of the test's own: their states from the
// start to up, the retries of a failing adapter, the adapter jobs of adding
// and deleting, the gateway networks' domains and the pause around an
// adapter installation. The adapters are in memory and the jobs wait in the
// recorder until the test finishes them.

#include "client2/engine/roster/network.h"
#include "client2/shared/domain_info.h"
#include "client2/engine/win32/domain_pause.h"
#include "../engine_fixture.h"
#include "support/log_capture.h"

#include <algorithm>
#include <cstring>

namespace {

// The domains here are driven by hand: adding or enabling one leaves jobs in seams(), finishing
// them moves its state on, and the result of the address configuration has to be passed to
// on_tap_config(). A test then compares the state, the job lines the recorder kept and the events
// a client received. The lines accumulate, so a test calls seams().reset() before the part whose
// jobs it wants to see alone.
class vpn_domains : public engine_fixture {
protected:
    vpn_domains() { st.vip4_addr = 0x05010203; }

    vpn_domain* dom(const std::string& name)
    {
        // Null once a deleted domain is gone, which the deletion tests check. Callers that
        // dereference the result must know that the domain exists.
        return eng.vpn().find(name);
    }

    // What the engine's start does with the settings entries.
    void start_domains()
    {
        // With false the domain starts without a job to create the adapter, so its first state is
        // opening. add_office() passes true and goes through creating and created first.
        for (auto& [name, c] : cfg.vpn)
            eng.vpn().add_vpn_domain(name, false);
    }

    // The cast holds because the engine's domains get mem_tap adapters in this fixture. The name
    // must belong to an existing domain, as the lookup is not checked.
    mem_tap& tap(const std::string& name) { return static_cast<mem_tap&>(dom(name)->tap()); }

    // The states that ev_set_domain carried for `name`, in order, repeats
    // folded.
    std::vector<uint32_t> states(ipc_peer* c, const std::string& name)
    {
        // The messages are taken from the client, so a second call reports only what arrived after
        // the first.
        std::vector<uint32_t> out;
        for (const bytes& m : take(c)) {
            // The first byte is the message type, and other events are skipped before the parser
            // sees them.
            if (m.empty() || uint8_t(m[0]) != IPC_ev_set_domain)
                continue;
            parser p(m);
            p.take(1);
            domain_info info;
            domain_info_read(p, info);
            // Only neighbours are folded: up, up, setting up, up becomes up, setting up, up. A
            // state that comes back later is kept, which lets the tests see the second up.
            if (info.name == name && (out.empty() || out.back() != info.kind))
                out.push_back(info.kind);
        }
        return out;
    }

    // A layer-3 domain with its own address, added as add_domain does.
    vpn_domain* add_office()
    {
        vpn_domain_cfg c;
        c.enabled = true;
        c.l2 = false;
        c.addr_type = VPN_ADDR_local;
        c.ip4 = 0x0a140005;
        c.mask = 0xffff0000;
        // The entry has to be stored before the add, because add_vpn_domain() returns 0 for a name
        // that has no settings entry.
        cfg.vpn["Office"] = c;
        EXPECT_EQ(eng.vpn().add_vpn_domain("Office", true), 1);
        return dom("Office");
    }

    // Finishes the jobs and answers the adapter's configuration with `ok`.
    void settle(vpn_domain* d, bool ok = true)
    {
        // The jobs take an enabled domain as far as setting up, where it waits for an answer that
        // no job delivers. The state check leaves a domain that ended elsewhere, such as disabled
        // or down, untouched. The domain must survive the jobs, since it is read after them.
        seams().finish_jobs();
        if (d->state == VPN_setting_up)
            d->on_tap_config(ok);
    }
};

TEST_F(vpn_domains, start_builds_null_and_brings_the_default_domain_up)
{
    ipc_peer* c = client();
    start_domains();
    vpn_domain* null = dom("Null");
    vpn_domain* def = dom("Tarnell");
    ASSERT_TRUE(null && def);
    EXPECT_EQ(null->state, VPN_disabled);
    uint8_t mac[6];
    // Null's adapter has a MAC that can be read although the domain is not enabled.
    null->tap().get_mac(mac);
    EXPECT_EQ(mac[0], 0x7a);

    settle(def);
    EXPECT_EQ(def->state, VPN_up);
    EXPECT_EQ(null->state, VPN_disabled) << "never enabled";
    // Up appears twice: once when the adapter is open, then, after setting up, again when the
    // configuration was answered with success.
    EXPECT_EQ(states(c, "Tarnell"), (std::vector<uint32_t>{VPN_opening, VPN_up, VPN_setting_up, VPN_up}));
    EXPECT_TRUE(seams().named("set_tapdev Null").empty()) << "no job for Null";
}

TEST_F(vpn_domains, add_creates_the_adapter_and_ends_up_with_its_mac_and_address)
{
    ipc_peer* c = client();
    vpn_domain* d = add_office();
    ASSERT_TRUE(d);
    // Nothing but the creation has been asked for yet. Opening and configuring follow from its
    // result, when settle() finishes the jobs.
    EXPECT_EQ(seams().named("add_tapdev"), std::vector<std::string>{"add_tapdev Office"});
    settle(d);
    EXPECT_EQ(d->state, VPN_up);
    EXPECT_EQ(states(c, "Office"),
              (std::vector<uint32_t>{VPN_creating, VPN_created, VPN_opening, VPN_up, VPN_setting_up, VPN_up}));
    const uint8_t want[6] = {0x7a, 0x79, 0x05, 0x01, 0x02, 0x03};
    EXPECT_EQ(std::memcmp(tap("Office").mac, want, 6), 0);
    EXPECT_EQ(seams().named("config Office"), std::vector<std::string>{"config Office 10.20.0.5/255.255.0.0"});
    EXPECT_EQ(eng.vpn().add_vpn_domain("Office", true), 0) << "exists";
    EXPECT_EQ(eng.vpn().add_vpn_domain("Nowhere", true), 0) << "no entry";
}

TEST_F(vpn_domains, a_failing_open_is_retried_then_gives_up)
{
    // Three retries come on top of the first attempt, so the domain opens the adapter four times
    // before it gives up.
    cfg.tap_open_retry_num = 3;
    vpn_domain* d = add_office();
    // More failures than the four attempts can use up, so no open succeeds by accident.
    seams().open_failures = 100;
    log_capture log;
    seams().finish_jobs();
    // Each pass begins after a failed open, with the state still opening and the timer armed.
    // Firing the timer by hand queues the next open, so the passes make attempts two, three and
    // four, and the failure of the fourth leaves the domain down.
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(d->state, VPN_opening) << i;
        EXPECT_TRUE(d->retry_timer.armed());
        d->on_timer(d->retry_timer);
        EXPECT_FALSE(d->retry_timer.armed()) << "one shot";
        seams().finish_jobs();
    }
    EXPECT_EQ(d->state, VPN_down);
    EXPECT_TRUE(log.contains("vpn: tap open in [Office] domain failed, retry 3")) << log.text();
    EXPECT_TRUE(log.contains("vpn: tap open in [Office] domain failed 4 times, giving up")) << log.text();
    EXPECT_EQ(seams().named("open Office").size(), 4u);

    // A new enable starts counting again, and a good open brings it up.
    seams().open_failures = 0;
    // Down is a state from which enable() is accepted; from up it would only log an assert, as a
    // later test shows.
    d->enable();
    settle(d);
    EXPECT_EQ(d->state, VPN_up);
}

TEST_F(vpn_domains, the_fifth_failed_configuration_in_a_row_is_an_error)
{
    struct row {
        int failures;
        uint32_t end;
    };
    // The two rows sit on either side of the limit: after four failures a success still brings the
    // domain up, while the fifth failure ends in the error state.
    for (const row r : {row{4, VPN_up}, row{5, VPN_config_err}}) {
        SCOPED_TRACE(r.failures);
        vpn_domain* d = add_office();
        seams().finish_jobs();
        ASSERT_EQ(d->state, VPN_setting_up);
        for (int i = 0; i < r.failures; i++) {
            d->on_tap_config(false);
            // Failures one to four, at i = 0 to 3, send the domain through a restart and are
            // counted. The fifth, at i = 4, does not restart it, so there are no jobs to finish.
            if (i + 1 < 5) {
                EXPECT_EQ(d->state, VPN_disabling) << i;
                EXPECT_EQ(d->config_failures(), uint32_t(i + 1));
                seams().finish_jobs(); // disabled, enabled again, opened, configuring
                ASSERT_EQ(d->state, VPN_setting_up) << i;
            }
        }
        if (r.end == VPN_up)
            d->on_tap_config(true);
        EXPECT_EQ(d->state, r.end);
        // The next row needs a fresh domain with a failure count of zero. The domain has to be
        // gone, not just waiting for its removal, before the same name is added again.
        eng.vpn().delete_vpn_domain("Office");
        seams().finish_jobs();
        ASSERT_EQ(dom("Office"), nullptr);
    }
}

TEST_F(vpn_domains, an_adapter_that_closes_itself_is_enabled_again)
{
    vpn_domain* d = add_office();
    settle(d);
    ASSERT_EQ(d->state, VPN_up);
    // Calls the callback the adapter itself would use. The domain goes through a disable first,
    // and the enable follows when that job finishes.
    tap("Office").cb->on_tap_close();
    EXPECT_EQ(d->state, VPN_disabling);
    settle(d);
    EXPECT_EQ(d->state, VPN_up);

    // Closing while not open, enabling while open, a result for another
    // adapter: logged, nothing changes.
    log_capture log;
    // These three calls come at the wrong moment or with the wrong name. A failed assert here
    // writes a log line and leaves the method, so the state and the empty job list can be checked
    // afterwards.
    d->enable();
    d->on_set_tapdev("Other", false, true);
    d->created();
    EXPECT_EQ(d->state, VPN_up);
    EXPECT_TRUE(seams().jobs.empty());
    // Clears the setting first, because a finished disable is followed by a new enable while the
    // entry is still marked enabled.
    cfg.vpn["Office"].enabled = false;
    d->disable();
    seams().finish_jobs();
    ASSERT_EQ(d->state, VPN_disabled);
    d->on_tap_close();
    EXPECT_EQ(d->state, VPN_disabled);
    // One text for each misplaced call: enable() while up, the result for another adapter,
    // created() outside creation and the close while disabled.
    for (const char* a : {"assert state <= VPN_down", "assert tap_->name() == desc",
                          "assert state == VPN_creating || state == VPN_bridging", "assert state > VPN_down"})
        EXPECT_TRUE(log.contains(a)) << a << "\n" << log.text();
}

TEST_F(vpn_domains, delete_removes_in_start_order_and_refuses_null)
{
    ipc_peer* c = client();
    start_domains();
    vpn_domain* d = add_office();
    settle(d);
    cfg.vpn["Lab"] = cfg.vpn["Office"];
    eng.vpn().add_vpn_domain("Lab", true);
    seams().finish_jobs();
    // Throws away the events of the setup so that the deletion events can be counted at the end.
    take(c);

    log_capture log;
    EXPECT_FALSE(eng.vpn().delete_vpn_domain("Null"));
    EXPECT_TRUE(dom("Null"));
    EXPECT_TRUE(cfg.vpn.count("Null"));

    seams().reset();
    EXPECT_TRUE(eng.vpn().delete_vpn_domain("Office"));
    EXPECT_TRUE(eng.vpn().delete_vpn_domain("Lab"));
    // The order is that of the calls. Sorted by name, Lab would come before Office.
    EXPECT_EQ(seams().named("del_tapdev"), (std::vector<std::string>{"del_tapdev Office", "del_tapdev Lab"}));
    // The settings entries go at once, whereas the two domains stay in the pending list until the
    // results of their removal jobs arrive.
    EXPECT_EQ(cfg.vpn.count("Office") + cfg.vpn.count("Lab"), 0u);
    ASSERT_EQ(eng.vpn().del_domain_count(), 2u);

    // A removal result that is not the first pending one destroys nothing.
    eng.vpn().on_del_tapdev("Lab", true);
    EXPECT_EQ(eng.vpn().del_domain_count(), 2u);
    EXPECT_TRUE(log.contains("assert d->name == name"));
    seams().finish_jobs();
    EXPECT_TRUE(eng.vpn().del_domain_count() == 0);
    std::vector<uint8_t> t = types(c);
    // One event for each removed domain, which also shows that the misplaced result above
    // announced nothing.
    EXPECT_EQ(std::count(t.begin(), t.end(), IPC_ev_del_domain), 2);

    // A deferred entry has no domain: only the entry goes.
    cfg.vpn["Later"] = vpn_domain_cfg();
    cfg.vpn["Later"].deferred = true;
    seams().reset();
    EXPECT_TRUE(eng.vpn().delete_vpn_domain("Later"));
    EXPECT_EQ(cfg.vpn.count("Later"), 0u);
    EXPECT_TRUE(seams().jobs.empty());
}

TEST_F(vpn_domains, going_offline_disables_every_domain_and_names_the_enabled_ones)
{
    start_domains();
    settle(dom("Tarnell"));
    vpn_domain* office = add_office();
    settle(office);
    // Built by hand as a gateway network's domain: the roaming flag is what sets it apart from
    // Office and Tarnell.
    cfg.vpn["Gw"] = vpn_domain_cfg();
    cfg.vpn["Gw"].roaming = true;
    cfg.vpn["Gw"].enabled = true;
    eng.vpn().add_vpn_domain("Gw", false);
    settle(dom("Gw"));
    ASSERT_EQ(dom("Gw")->state, VPN_up);

    // At shutdown: nothing saved, the ordinary enabled domains named so
    // that the caller can keep them enabled.
    std::vector<std::string> names;
    eng.vpn().disable_vpn_domains(true, names);
    seams().finish_jobs();
    // Gw was up too but is missing, because roaming domains are not named. Null is missing because
    // it was not enabled.
    EXPECT_EQ(names, (std::vector<std::string>{"Office", "Tarnell"}));
    for (const char* n : {"Gw", "Null", "Office", "Tarnell"}) {
        EXPECT_EQ(dom(n)->state, VPN_disabled) << n;
        // The flags in memory are cleared for the named domains as well, so after this call the
        // caller's list is what still tells them apart.
        EXPECT_FALSE(cfg.vpn[n].enabled) << n;
    }
    // No settings file may appear: a saved one would carry the cleared flags into the next start.
    EXPECT_FALSE(temp_dir::exists(file("t2-engine.cfg")));

    // Online again: the ordinary domains come back, the gateway network's
    // waits for its network.
    eng.vpn().enable_vpn_domains();
    settle(office);
    settle(dom("Tarnell"));
    EXPECT_EQ(office->state, VPN_up);
    EXPECT_EQ(dom("Tarnell")->state, VPN_up);
    EXPECT_EQ(dom("Gw")->state, VPN_disabled);
    EXPECT_EQ(dom("Null")->state, VPN_disabled) << "never enabled";
}

TEST_F(vpn_domains, macs_follow_the_domain_kind)
{
    struct row {
        const char* name;
        bool roaming;
        uint32_t vip4;
        std::array<uint8_t, 6> want;
        bool random_tail;
    };
    const row rows[] = {
        {"layer 3", false, 0x05010203, {0x7a, 0x79, 0x05, 0x01, 0x02, 0x03}, false},
        {"roaming", true, 0x05010203, {0x06, 0x54, 0x4e, 0x01, 0x02, 0x03}, false},
        {"roaming without an address", true, 0, {0x06, 0x54, 0x4e, 0, 0, 0}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        st.vip4_addr = r.vip4;
        vpn_domain_cfg c;
        c.roaming = r.roaming;
        // This domain stands outside the engine's table, so find() does not know it and it ends
        // with the pass.
        auto d = std::make_unique<vpn_domain>("M", std::make_unique<mem_tap>("M", seams()), nullptr, eng.ctx());
        // The configuration comes before the enable, since the MAC depends on the roaming flag it
        // carries.
        d->config(c);
        d->enable();
        const uint8_t* mac = static_cast<mem_tap&>(d->tap()).mac;
        // With random_tail set only the three prefix bytes are compared.
        EXPECT_EQ(std::memcmp(mac, r.want.data(), r.random_tail ? 3 : 6), 0);
        // Jobs left by the enable belong to a domain that is destroyed at the end of this pass, so
        // they are dropped instead of finished.
        seams().jobs.clear();
    }
}

// A first start enables the adapter before the servers name this client's
// address; the address that arrives later gives the open adapter its MAC.
TEST_F(vpn_domains, an_address_that_arrives_later_gives_the_open_adapter_its_mac)
{
    st.vip4_addr = 0;
    start_domains();
    vpn_domain* def = dom("Tarnell");
    settle(def);
    ASSERT_EQ(def->state, VPN_up);
    // The usual prefix with four zero bytes, made from the address 0.
    const mac_addr unnamed{0x7a, 0x79, 0, 0, 0, 0};
    EXPECT_EQ(def->adapter_mac(), unnamed);

    st.vip4_addr = 0x05010203;
    st.vip4_mask = 0xff000000;
    // The own address has to be refreshed before the domain is set up again, so that the setup
    // works from the new one.
    eng.vpn().vpn_info().update_own_vpn_addr(false);
    eng.vpn().setup_vpn_domain(def, nullptr, true);
    const mac_addr want{0x7a, 0x79, 0x05, 0x01, 0x02, 0x03};
    // The MAC is held in two places, the adapter and the domain. Both are checked, because frames
    // written with an outdated copy would not be addressed to the adapter.
    EXPECT_EQ(std::memcmp(tap("Tarnell").mac, want.data(), 6), 0);
    EXPECT_EQ(def->adapter_mac(), want) << "frames to the adapter carry the new MAC";
}

// Keeps each call in order, so a test sees repeated or superfluous notices as well as the final
// value.
struct conflict_rec : vpn_peer_cb {
    void set_conflict(bool c) override { told.push_back(c); }
    void send_ip_packet(const uint8_t*, uint32_t, uint8_t, uint8_t, bool) override {}
    std::vector<bool> told;
};

TEST_F(vpn_domains, peer_records_share_a_key_only_in_conflict)
{
    vpn_domain d("P", std::make_unique<mem_tap>("P", seams()), nullptr, eng.ctx());
    conflict_rec ca, cb, cc;
    vpn_peer* a = d.add_peer(&ca);
    vpn_peer* b = d.add_peer(&cb);
    vpn_peer* c = d.add_peer(&cc);
    vpn_peer_cfg pc;
    pc.ip4 = 0x0a000001;
    pc.mac = {0, 0, 0, 0, 0, 9};
    d.set_peer_cfg(a, pc);
    EXPECT_FALSE(a->l3_conflict);
    d.set_peer_cfg(b, pc);
    // The second holder of a key marks both peers, not just the newcomer.
    EXPECT_TRUE(a->l3_conflict);
    EXPECT_TRUE(b->l3_conflict);
    // by_cfg_mac has one place for a MAC, here under the number 9 made from its bytes, and the
    // later peer takes it over.
    EXPECT_EQ(d.by_cfg_mac.at(9), b) << "the last one configured";

    // The virtual IPv6 address carries the IPv4 key.
    vpn_peer_cfg v6;
    std::copy(VPN_ip6_prefix.begin(), VPN_ip6_prefix.end(), v6.ip6.begin());
    // The last four bytes after the prefix, 1 2 3 4, become the key 0x01020304.
    v6.ip6[12] = 1, v6.ip6[13] = 2, v6.ip6[14] = 3, v6.ip6[15] = 4;
    EXPECT_EQ(vpn_peer_key(v6), 0x01020304u);
    d.set_peer_cfg(c, vpn_peer_cfg());
    // A peer without an address counts as in conflict although no other peer shares its key.
    EXPECT_TRUE(c->l3_conflict) << "no address at all";

    d.del_peer(b);
    EXPECT_FALSE(a->l3_conflict);
    // Exactly two notices: one when b arrived and one when it left. The first placing of a
    // produced none.
    EXPECT_EQ(ca.told, (std::vector<bool>{true, false}));
    // The MAC entry goes with b and is not handed back to a, although a was configured with the
    // same MAC.
    EXPECT_EQ(d.by_cfg_mac.count(9), 0u);
    // Peers a and c. The one without an address has a place in this table too.
    EXPECT_EQ(d.by_ip4.size(), 2u);

    log_capture log;
    vpn_domain other("Q", std::make_unique<mem_tap>("Q", seams()), nullptr, eng.ctx());
    // Peer a belongs to d, and another domain refuses to place it.
    other.set_peer_cfg(a, pc);
    EXPECT_TRUE(log.contains("assert p->domain == this"));
    d.del_peer(a);
    d.del_peer(c);
    EXPECT_TRUE(d.by_ip4.empty());
}

TEST_F(vpn_domains, pause_disables_each_domain_once_and_resumes_only_those)
{
    vpn_domain* d = add_office();
    settle(d);
    // A default entry is not enabled, so this domain is already disabled when the pause comes and
    // must not be started by the resume.
    cfg.vpn["Idle"] = vpn_domain_cfg();
    eng.vpn().add_vpn_domain("Idle", false);
    ASSERT_EQ(dom("Idle")->state, VPN_disabled);

    seams().reset();
    win32_pause_domains(eng.vpn(), true);
    // The second pause finds Office locked and adds no further job.
    win32_pause_domains(eng.vpn(), true);
    EXPECT_EQ(seams().named("set_tapdev"), std::vector<std::string>{"set_tapdev Office 0"});
    EXPECT_TRUE(d->locked);
    seams().finish_jobs(); // disabled; the engine's enable only logs while locked
    EXPECT_EQ(d->state, VPN_disabled);
    // This set is what the resume goes by, and it is emptied when the resume is done.
    EXPECT_EQ(eng.vpn().paused_domain_names(), std::set<std::string>{"Office"});

    seams().reset();
    win32_pause_domains(eng.vpn(), false);
    EXPECT_FALSE(d->locked);
    EXPECT_EQ(seams().named("set_tapdev"), std::vector<std::string>{"set_tapdev Office 1"});
    EXPECT_TRUE(eng.vpn().paused_domain_names().empty());
    settle(d);
    EXPECT_EQ(d->state, VPN_up);
    EXPECT_EQ(dom("Idle")->state, VPN_disabled);
}

TEST_F(vpn_domains, a_gateway_network_gets_a_bridged_roaming_domain)
{
    // The control connection leaves from the LAN link; the client's own
    // (virtual) address is another.
    eng.ses().set_control_address(0xc0a80105);
    st.own_ip4 = 0x0a000005;
    const std::vector<ip4_adapter> adapters = {{"other", "wan0", 0x0a000002, 0xff000000, 0},
                                               {"lan", "lan0", 0xc0a80105, 0xffffff00, 0}};
    seams().ip4_adapters = adapters;
    auto net = ref_ptr<network>::adopt(new network);
    network& n = *net;
    n.rec.id = "123456789";
    n.rec.bits = NBIT_roaming;
    n.rec.online = 1;
    // The default domain's name, a separator and the network's id. The settings entry and the
    // adapter both go by this name.
    const std::string name = "Tarnell - 123456789";
    eng.vpn().update_roaming_domain(&n);
    ASSERT_TRUE(cfg.vpn.count(name));
    EXPECT_TRUE(cfg.vpn[name].roaming && cfg.vpn[name].gateway);
    EXPECT_EQ(cfg.vpn[name].net_id, "123456789");
    vpn_domain* d = dom(name);
    ASSERT_TRUE(d);
    // Only one job is finished, so that the bridging state between the creation and the bridge's
    // result can be seen.
    seams().finish_job(); // the adapter is installed
    EXPECT_EQ(d->state, VPN_bridging);
    EXPECT_EQ(seams().named("add_bridge"), std::vector<std::string>{"add_bridge " + name + " to 'lan0' in ''"});
    seams().finish_jobs();
    // The name of the bridge comes from the result of the job and is recorded in the settings.
    EXPECT_EQ(cfg.vpn_bridge, "br-lan");
    EXPECT_EQ(d->state, VPN_created) << "disabled until the network is online";

    eng.vpn().set_net_domain_enabled(&n);
    settle(d);
    EXPECT_EQ(d->state, VPN_up);
    const uint8_t oui[3] = {0x06, 0x54, 0x4e};
    EXPECT_EQ(std::memcmp(static_cast<mem_tap&>(d->tap()).mac, oui, 3), 0);

    // Vpn.BridgeTo wins over the adapter of the control connection.
    struct row {
        const char* bridge_to;
        const char* target;
    };
    for (const row& r : {row{"", "lan0"}, row{"eth9", "eth9"}}) {
        cfg.bridge_to = r.bridge_to;
        // Clearing the flag makes the update see the domain become a gateway again. Without that
        // change it would have no reason to ask for the bridge a second time.
        cfg.vpn[name].gateway = false;
        n.rec.mshp = 0;
        seams().reset();
        // Given after the reset so that the update finds these adapters when it looks for the
        // control connection's link.
        seams().ip4_adapters = adapters;
        eng.vpn().update_roaming_domain(&n);
        ASSERT_EQ(seams().named("add_bridge").size(), 1u);
        EXPECT_NE(seams().named("add_bridge")[0].find(std::string("to '") + r.target + "'"), std::string::npos);
        seams().finish_jobs();
    }

    // On a member the adapter leaves the bridge; the setting is emptied.
    n.rec.mshp = MBIT_spoke;
    seams().reset();
    eng.vpn().update_roaming_domain(&n);
    // The recorded bridge name says which bridge the adapter has to leave.
    EXPECT_EQ(seams().named("del_bridge"), std::vector<std::string>{"del_bridge " + name + " from 'br-lan'"});
    seams().finish_jobs();
    EXPECT_EQ(cfg.vpn_bridge, "");

    // The network stops being a gateway network: its domain goes, and the
    // unbridge result of a domain being deleted does not set it up again.
    n.rec.bits = 0;
    seams().reset();
    eng.vpn().update_roaming_domain(&n);
    // The adapter is taken out of a bridge before its removal even though the recorded bridge name
    // is already empty.
    EXPECT_EQ(seams().named("del_bridge").size(), 1u);
    seams().finish_jobs();
    EXPECT_EQ(dom(name), nullptr);
    EXPECT_TRUE(eng.vpn().del_domain_count() == 0);
    EXPECT_TRUE(seams().named("set_tapdev " + name + " 1").empty());
}

TEST_F(vpn_domains, a_name_that_no_link_alias_holds_is_refused)
{
    auto net = ref_ptr<network>::adopt(new network);
    network& n = *net;
    // With the ten characters of "Tarnell - " in front, the name comes to 260 characters.
    n.rec.id = std::string(250, '7');
    n.rec.bits = NBIT_roaming;
    log_capture log;
    eng.vpn().update_roaming_domain(&n);
    // The second reason for refusal is a character, not the length: this name is short but holds a
    // line break.
    n.rec.id = "12\n3";
    eng.vpn().update_roaming_domain(&n);
    // The refusal comes before anything is stored, so neither attempt leaves a settings entry
    // behind.
    EXPECT_EQ(cfg.vpn.size(), 2u) << "only Null and Tarnell";
    EXPECT_TRUE(seams().jobs.empty());
}

} // namespace

namespace {

// A machine that may not bridge (the cloud-host check forbids it) still
// sets the gateway's domain up, unbridged, with no bridge recorded.
TEST_F(vpn_domains, a_gateway_that_may_not_bridge_is_set_up_without_a_bridge)
{
    eng.assume_cloud_check(false, true);
    // A leftover name, so that the check below shows it being emptied and not merely staying
    // empty.
    cfg.vpn_bridge = "br-old";
    auto net = ref_ptr<network>::adopt(new network);
    net->rec.id = "987654321";
    net->rec.bits = NBIT_roaming;
    log_capture log;
    eng.vpn().update_roaming_domain(net.get());
    seams().finish_jobs();
    vpn_domain* d = dom("Tarnell - 987654321");
    ASSERT_TRUE(d);
    // Created is the end here: the network is not online, so nothing enables the domain.
    EXPECT_EQ(d->state, VPN_created);
    EXPECT_EQ(cfg.vpn_bridge, "");
    // The refusal happens before a job is queued, and the domain still leaves its creation states.
    EXPECT_TRUE(seams().named("add_bridge").empty());
    EXPECT_TRUE(log.contains("vpn: setup bridge [Tarnell - 987654321] add - not allowed in this system")) << log.text();
}

} // namespace
