// The VPN-domain requests through the dispatcher of an engine of the test's
// own: the domain map, the settings file, and what the virtual LAN's
// domains do with their adapters.

#include "../engine_fixture.h"
#include "support/log_capture.h"

namespace {

// Drives the add, mod and del requests for VPN domains and checks each from several sides: the
// answer to the client, the stored map cfg.vpn, the recorded adapter calls in seams() and, where
// one exists, the virtual LAN's own domain object. A test usually fills cfg.vpn, lets
// domain_object() build a matching domain, clears the recorded calls, sends a request and
// compares. That order matters: the domain copies its configuration from the map when it is built,
// and calls left from the setup would blur what the request itself did.
class domain_requests : public engine_fixture {
protected:
    // A VPN domain for an entry in `state`, as the virtual LAN keeps it.
    vpn_domain* domain_object(const std::string& name, uint32_t state = VPN_up)
    {
        auto d = std::make_unique<vpn_domain>(name, std::make_unique<mem_tap>(name, seams()), &eng.vpn(), eng.ctx());
        // Indexing the map creates a default entry for a missing name, so a test that needs a
        // particular configuration stores it before it calls this.
        d->cfg = cfg.vpn[name];
        d->state = state;
        return eng.vpn().adopt_domain(std::move(d));
    }

    peer* domain_peer(const std::string& id, const std::string& domain, uint32_t vip4)
    {
        peer* p = known_peer(id);
        p->vpn_domain = domain;
        p->vip4_addr = vip4;
        return p;
    }

    // The one answer the client got; the domain events beside it are
    // taken too.
    bytes answer_of(ipc_peer* c)
    {
        // Types from 128 up are events, such as 130 for a batch bracket, and lower ones are
        // answers. With no answer or several, the text returned starts with 'n' (110), which
        // equals none of the expected answers of type 22, 23 or 24, so the comparison fails.
        std::vector<bytes> answers;
        for (bytes& m : take(c))
            if (!m.empty() && uint8_t(m[0]) < 128)
                answers.push_back(std::move(m));
        return answers.size() == 1 ? answers[0] : bytes("none or more");
    }
};

// Without a record the message ends after the name, which is all a delete carries; the malformed
// cases also use this form to append a record of their own.
bytes domain_request(uint8_t type, const std::string& name, const vpn_domain_cfg* rec = nullptr)
{
    bytes m = msg_of(type);
    msg_put_string(m, name);
    if (rec)
        vpn_domain_cfg_write(m, *rec);
    return m;
}

// The results used here are 1 for done, 2 for a name that is taken, unknown or built in, and 4 for
// a name or record that fails the check. The name comes back as it was sent, even an invalid one.
bytes domain_answer(uint8_t type, uint8_t result, const std::string& name)
{
    bytes m = msg_of(type);
    msg_put_u8(m, result);
    msg_put_string(m, name);
    return m;
}

// A static pool of 10.1.0.0/16 that passes the check.
vpn_domain_cfg static_pool()
{
    vpn_domain_cfg r;
    r.lan_dhcp = false;
    r.start_ip = 0x0a010064;
    r.end_ip = 0x0a0100c8;
    r.netmask = 0xffff0000;
    r.def_gateway = 0x0a010001;
    r.dns_servers = {0x0a010001};
    return r;
}

TEST_F(domain_requests, add_stores_a_new_valid_domain_once)
{
    ipc_peer* a = client();
    vpn_domain_cfg first = static_pool();
    request(a, domain_request(IPC_add_domain, "Office_1", &first));
    EXPECT_EQ(answer_of(a), domain_answer(22, 1, "Office_1"));
    // Counted before the entry is read, because indexing would create a missing one.
    ASSERT_EQ(cfg.vpn.count("Office_1"), 1u);
    EXPECT_EQ(cfg.vpn["Office_1"], first);
    EXPECT_EQ(seams().named("add_tapdev"), std::vector<std::string>{"add_tapdev Office_1"});
    ASSERT_TRUE(eng.vpn().find("Office_1"));
    EXPECT_EQ(eng.vpn().find("Office_1")->state, VPN_creating);
    EXPECT_NE(temp_dir::read(file("t2-engine.cfg")).find("Office_1"), std::string::npos) << "settings saved";

    vpn_domain_cfg second = static_pool();
    second.dns_suffix = "other";
    // Clears the first add's calls, so that an empty list below proves the refused duplicate
    // touched no adapter.
    seams().reset();
    request(a, domain_request(IPC_add_domain, "Office_1", &second));
    EXPECT_EQ(answer_of(a), domain_answer(22, 2, "Office_1"));
    EXPECT_EQ(cfg.vpn["Office_1"], first);
    EXPECT_TRUE(seams().calls.empty());

    // The built-in name answers like a taken one, although this test never added it.
    request(a, domain_request(IPC_add_domain, "Null", &first));
    EXPECT_EQ(answer_of(a), domain_answer(22, 2, "Null"));
}

TEST_F(domain_requests, add_refuses_an_invalid_name_or_record)
{
    struct row {
        const char* name;
        std::string domain;
        vpn_domain_cfg rec;
    };
    vpn_domain_cfg holey_mask = static_pool();
    holey_mask.netmask = 0xff00ff00; // 255.0.255.0
    vpn_domain_cfg gateway_outside = static_pool();
    gateway_outside.def_gateway = 0x0a020001;
    vpn_domain_cfg overlapping = vpn_domain_cfg();
    overlapping.subnets = {{0x0a000000, 0xff000000}, {0x0a010000, 0xffff0000}};
    // The first three rows pair a good name with a bad record, the others a bad name with a good
    // record, so each refusal has one cause. "Lab" can be used again because a refused add leaves
    // no entry.
    const row rows[] = {
        {"netmask 255.0.255.0", "Lab", holey_mask},
        {"gateway outside the pool", "Lab", gateway_outside},
        {"overlapping remote networks under DHCP", "Lab", overlapping},
        {"empty name", "", static_pool()},
        {"sixteen bytes", "ABCDEFGHIJKLMNOP", static_pool()},
        {"a blank", "my lab", static_pool()},
        {"a slash", "../lab", static_pool()},
        {"a byte over 127", "lab\xc3\xa9", static_pool()},
    };
    ipc_peer* a = client();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        request(a, domain_request(IPC_add_domain, r.domain, &r.rec));
        EXPECT_EQ(answer_of(a), domain_answer(22, 4, r.domain));
        EXPECT_EQ(cfg.vpn.count(r.domain), 0u);
    }
    EXPECT_TRUE(seams().calls.empty());
    EXPECT_FALSE(temp_dir::exists(file("t2-engine.cfg")));

    vpn_domain_cfg good = static_pool();
    request(a, domain_request(IPC_add_domain, "A.b-c_123456789", &good));
    EXPECT_EQ(answer_of(a), domain_answer(22, 1, "A.b-c_123456789")) << "fifteen bytes of the allowed set";
}

TEST_F(domain_requests, mod_of_an_ordinary_domain_sets_it_up_again)
{
    ipc_peer* a = client();
    request(a, domain_request(IPC_mod_domain, "Nowhere", &cfg.vpn["Tarnell"]));
    EXPECT_EQ(answer_of(a), domain_answer(23, 2, "Nowhere"));

    cfg.vpn["Lab"] = static_pool();
    cfg.vpn["Lab"].note = "kept note";
    vpn_domain_cfg bad = static_pool();
    // The same server twice fails the check; the stored list must keep its single server.
    bad.dns_servers = {0x0a010001, 0x0a010001};
    request(a, domain_request(IPC_mod_domain, "Lab", &bad));
    EXPECT_EQ(answer_of(a), domain_answer(23, 4, "Lab"));
    EXPECT_EQ(cfg.vpn["Lab"].dns_servers.size(), 1u);

    // Stored, but the virtual LAN has no such domain: an assertion only.
    vpn_domain_cfg changed = static_pool();
    changed.dns_suffix = "lab.example";
    log_capture log;
    request(a, domain_request(IPC_mod_domain, "Lab", &changed));
    EXPECT_EQ(answer_of(a), domain_answer(23, 1, "Lab"));
    EXPECT_EQ(cfg.vpn["Lab"].dns_suffix, "lab.example");
    // The record sent has no note, so the stored one survives only if the request carries it over.
    EXPECT_EQ(cfg.vpn["Lab"].note, "kept note");
    EXPECT_TRUE(log.contains("assert known_domain")) << log.text();
    EXPECT_TRUE(seams().calls.empty());

    // The entry is not enabled: a domain just created and one that is up
    // are both disabled, with one disabling job.
    for (uint32_t state : {VPN_created, VPN_up}) {
        SCOPED_TRACE(state);
        vpn_domain* d = domain_object("Lab", state);
        // Drops the calls from building the domain and from the pass before, so exactly one
        // set_tapdev call can remain.
        seams().reset();
        request(a, domain_request(IPC_mod_domain, "Lab", &changed));
        EXPECT_EQ(answer_of(a), domain_answer(23, 1, "Lab"));
        EXPECT_EQ(d->state, VPN_disabling);
        EXPECT_EQ(d->cfg.dns_suffix, "lab.example");
        EXPECT_EQ(seams().named("set_tapdev"), std::vector<std::string>{"set_tapdev Lab 0"});
    }
}

// A gateway network's domain: its address, mask and flags belong to the
// network, the rest may change.
TEST_F(domain_requests, mod_of_a_roaming_domain_keeps_what_the_network_decides)
{
    vpn_domain_cfg entry;
    entry.enabled = true;
    entry.l2 = false;
    entry.ip4 = 0x0a050000;
    entry.mask = 0xffff0000;
    entry.roaming = true;
    entry.dns_servers = {0x0a050001};
    cfg.vpn["Gw"] = entry;
    domain_object("Gw");
    ipc_peer* a = client();

    struct row {
        const char* name;
        void (*change)(vpn_domain_cfg&);
        uint8_t result;
    };
    // The accepted row comes last: it changes the stored entry, while every refused row compares
    // that entry whole with the original.
    const row rows[] = {
        {"first flag", [](vpn_domain_cfg& r) { r.enabled = false; }, 4},
        {"second flag set", [](vpn_domain_cfg& r) { r.l2 = true; }, 4},
        {"address", [](vpn_domain_cfg& r) { r.ip4 = 0x0a060000; }, 4},
        {"mask", [](vpn_domain_cfg& r) { r.mask = 0xff000000; }, 4},
        {"DNS servers", [](vpn_domain_cfg& r) { r.dns_servers = {0x0a050002, 0x0a050003}; }, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        vpn_domain_cfg sent = entry;
        sent.roaming = false; // never on the wire
        r.change(sent);
        seams().reset();
        request(a, domain_request(IPC_mod_domain, "Gw", &sent));
        EXPECT_EQ(answer_of(a), domain_answer(23, r.result, "Gw"));
        if (r.result == 1) {
            EXPECT_EQ(cfg.vpn["Gw"].dns_servers, sent.dns_servers);
            // The record was sent with the flag cleared, so the handler has to keep the stored
            // value instead of taking the record's.
            EXPECT_TRUE(cfg.vpn["Gw"].roaming);
            EXPECT_EQ(eng.vpn().find("Gw")->cfg.dns_servers, sent.dns_servers) << "applied to the domain";
        } else {
            EXPECT_EQ(cfg.vpn["Gw"], entry);
            EXPECT_TRUE(seams().calls.empty());
        }
    }
}

// The gateway's own domain hands its members new addresses when its remote
// networks really changed; otherwise only members without one get theirs.
TEST_F(domain_requests, mod_of_a_gateway_domain_renews_addresses_as_its_networks_changed)
{
    vpn_domain_cfg entry;
    entry.enabled = true;
    entry.l2 = false;
    entry.roaming = true;
    entry.gateway = true;
    entry.subnets = {{0xc0a80000, 0xffffff00}, {0xc0a80100, 0xffffff00}};
    cfg.vpn["Gw"] = entry;
    domain_object("Gw");
    domain_peer("1", "Gw", 0x0a050002);
    domain_peer("2", "Gw", 0);
    domain_peer("3", "Other", 0);
    ipc_peer* a = client();

    struct row {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> nets;
        bool dhcp;
        const char* renew;
    };
    auto nets = entry.subnets;
    auto swapped = std::vector<std::pair<uint32_t, uint32_t>>{nets[1], nets[0]};
    auto grown = nets;
    grown.push_back({0xc0a80200, 0xffffff00});
    auto replaced = std::vector<std::pair<uint32_t, uint32_t>>{nets[0], {0xc0a80300, 0xffffff00}};
    const row rows[] = {
        {"same networks", nets, true, "renew_domain_ips Gw 2"},
        {"reordered", swapped, true, "renew_domain_ips Gw 2"},
        {"one more", grown, true, "renew_domain_ips Gw 1 2"},
        {"one replaced", replaced, true, "renew_domain_ips Gw 1 2"},
        {"DHCP switched off", nets, false, "renew_domain_ips Gw 1 2"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // An accepted request overwrites the entry, so each row starts again from the same two
        // networks. Peer 2 stays without an address between rows, since the renewal is only
        // recorded.
        cfg.vpn["Gw"] = entry;
        vpn_domain_cfg sent = entry;
        sent.subnets = r.nets;
        sent.lan_dhcp = r.dhcp;
        // A record without DHCP needs a valid pool. The networks stay the same in this row, so the
        // renewal for both members comes from the DHCP switch alone.
        if (!r.dhcp) {
            vpn_domain_cfg pool = static_pool();
            sent.start_ip = pool.start_ip;
            sent.end_ip = pool.end_ip;
            sent.netmask = pool.netmask;
            sent.def_gateway = pool.def_gateway;
        }
        seams().reset();
        request(a, domain_request(IPC_mod_domain, "Gw", &sent));
        EXPECT_EQ(answer_of(a), domain_answer(23, 1, "Gw"));
        EXPECT_EQ(seams().named("renew_domain_ips"), std::vector<std::string>{r.renew});
        EXPECT_EQ(eng.vpn().find("Gw")->cfg.subnets, r.nets);
    }

    // Every member has an address and nothing changed: no renewal.
    eng.ros().find_peer("2")->vip4_addr = 0x0a050003;
    // The last row left DHCP off; without this, sending the original record would itself be a
    // change and renew both members.
    cfg.vpn["Gw"] = entry;
    seams().reset();
    request(a, domain_request(IPC_mod_domain, "Gw", &entry));
    EXPECT_TRUE(seams().named("renew_domain_ips").empty());
}

TEST_F(domain_requests, del_goes_to_the_virtual_lan_except_for_the_built_in_domain)
{
    ipc_peer* a = client();
    log_capture log;
    request(a, domain_request(IPC_del_domain, "Null"));
    EXPECT_EQ(answer_of(a), domain_answer(24, 2, "Null"));
    EXPECT_TRUE(seams().calls.empty());
    EXPECT_TRUE(log.contains("assert name != \"Null\"")) << log.text();

    request(a, domain_request(IPC_del_domain, "Lab"));
    EXPECT_EQ(answer_of(a), domain_answer(24, 2, "Lab")) << "no such entry";

    cfg.vpn["Lab"] = static_pool();
    domain_object("Lab");
    // Only the delete's own calls may count, not those from building the domain.
    seams().reset();
    request(a, domain_request(IPC_del_domain, "Lab"));
    EXPECT_EQ(answer_of(a), domain_answer(24, 1, "Lab"));
    EXPECT_EQ(seams().named("del_tapdev"), std::vector<std::string>{"del_tapdev Lab"});
    EXPECT_EQ(cfg.vpn.count("Lab"), 0u);
}

TEST_F(domain_requests, malformed_requests_drop_the_client_and_change_nothing)
{
    // The record is encoded by itself so that a row can cut its last byte or add one after it: a
    // message must end exactly where its fields do.
    bytes rec;
    vpn_domain_cfg_write(rec, static_pool());
    const bytes rows[] = {
        domain_request(IPC_add_domain, "Lab") + rec.substr(0, rec.size() - 1),
        domain_request(IPC_add_domain, "Lab") + rec + bytes(1, '\0'),
        domain_request(IPC_mod_domain, "Tarnell") + rec + bytes(1, '\0'),
        domain_request(IPC_del_domain, "Lab") + bytes(1, '\0'),
    };
    const auto before = cfg.vpn;
    for (const bytes& msg : rows) {
        ipc_peer* c = client();
        // The request drops the client, and this reference keeps the object alive for the two
        // checks after it.
        ref_ptr<ipc_peer> hold(c);
        request(c, msg);
        EXPECT_TRUE(c->dead());
        EXPECT_TRUE(take(c).empty());
    }
    EXPECT_EQ(cfg.vpn, before);
    EXPECT_TRUE(seams().calls.empty());
    // No settings file may appear, since none of these requests got as far as saving.
    EXPECT_FALSE(temp_dir::exists(file("t2-engine.cfg")));
}

} // namespace
