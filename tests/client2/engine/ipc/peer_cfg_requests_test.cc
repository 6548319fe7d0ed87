// The peer settings and key requests through the dispatcher of an engine of
// the test's own: answers, the events to the other clients, the per-peer
// files, and what reaches a known peer's tunnel and VPN domain.

#include "client2/engine/store/peer_files.h"
#include "../engine_fixture.h"
#include "support/file_size_limit.h"
#include "support/log_capture.h"
#include "support/tmpfs_disk.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

// A test plays the user interfaces itself: client() gives a peer of the engine, request() hands
// the dispatcher one message from it, and take() returns what has been sent to that peer since the
// last take(), so each call also clears the way for the next check. seams().calls lists the tunnel
// calls the engine made; tests reset it after their set-up so that what stays comes from the
// request alone.
class peer_cfg_requests : public engine_fixture {
protected:
    // Peers are placed in "Null" while no other domain exists.
    peer_cfg_requests() { eng.vpn().add_vpn_domain(vpn_null_domain, false); }
};

// Requests and events share this head, a type byte and then the id, so the same helper builds what
// a client sends and what the others should hear. Callers append the record or the alias.
bytes with_id(uint8_t type, const std::string& id)
{
    bytes m = msg_of(type);
    msg_put_string(m, id);
    return m;
}

// The expected answer is built byte for byte: type, result, id, then the record if there is one.
// Callers give the type as a plain number, so a changed number in the enum makes these tests fail.
// The results used here are 1 for done, 2 for a change the folder did not take, 3 for no readable
// key or a refused id, and 4 for an alias whose peer is unknown or whose id is refused.
bytes answer(uint8_t type, uint8_t result, const std::string& id, const bytes& record = {})
{
    bytes m = msg_of(type);
    msg_put_u8(m, result);
    msg_put_string(m, id);
    return m + record;
}

bytes cfg_record(const shared_peer_cfg& r)
{
    bytes b;
    shared_peer_cfg_write(b, r);
    return b;
}

// Also the way two keys are compared below: equal record bytes mean that everything the record
// carries is equal, not just the modulus.
bytes key_record(const peer_key& k)
{
    bytes b;
    peer_key_write(b, k);
    return b;
}

// The stamp is fixed, so two calls with the same arguments give equal records. The modulus is
// measured with strlen and so must hold no zero byte; the exponent 65537 has one in the middle and
// is passed with its length.
peer_key key_of(const char* modulus, uint8_t trust = 4)
{
    peer_key k;
    bn_from_bytes(k.key.n, modulus, std::strlen(modulus));
    bn_from_bytes(k.key.e, "\x01\x00\x01", 3);
    k.stamp = 1700000000;
    k.trust = trust;
    return k;
}

// The VPN alias: the last u32 of a set_peer event.
uint32_t alias_of(const bytes& set_peer)
{
    parser p(set_peer);
    // The message must hold at least four bytes, as the unsigned subtraction would wrap for a
    // shorter one. Callers check its type first.
    p.take(set_peer.size() - 4);
    return msg_get_u32(p);
}

// The names come in whatever order the file system gives them, so a caller that expects more than
// one sorts them first. Folders are listed too, and a path that does not exist throws.
std::vector<std::string> folder(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path))
        names.push_back(e.path().filename());
    return names;
}

TEST_F(peer_cfg_requests, get_answers_the_stored_settings_merged_over_the_defaults)
{
    ipc_peer* a = client();
    request(a, with_id(IPC_get_peer_cfg, "111"));
    // With nothing stored the request still succeeds, and the answer is the defaults as they
    // stand.
    EXPECT_EQ(take(a), std::vector<bytes>{answer(13, 1, "111", cfg_record(cfg.peer_defaults))});

    shared_peer_cfg stored;
    stored.mask = PCM_ka_tcp;
    stored.ka_tcp_link = 5000;
    stored.ka_udp_link = 7; // not under the mask
    engine_save_peer_pc(cfg, "111", stored);
    // The answer carries the stored mask, and just the fields under it replace the defaults. The
    // udp value 7 is outside the mask, so the default must come back in its place.
    shared_peer_cfg merged = cfg.peer_defaults;
    merged.mask = PCM_ka_tcp;
    merged.ka_tcp_link = 5000;
    request(a, with_id(IPC_get_peer_cfg, "111"));
    EXPECT_EQ(take(a), std::vector<bytes>{answer(13, 1, "111", cfg_record(merged))});
}

TEST_F(peer_cfg_requests, set_answers_the_requester_and_tells_the_other_ready_clients)
{
    ipc_peer* a = client();
    ipc_peer* b = client();
    ipc_peer* c = client();
    // This client is still synchronising, so the event must pass it by, although the change is
    // made while it is connected.
    ipc_peer* syncing = client(IPCS_sync);
    shared_peer_cfg rec;
    rec.mask = PCM_auth | PCM_ka_tcp;
    rec.auth_type = 2;
    rec.auth_pass = "secret";
    rec.ka_tcp_link = 5000;

    log_capture log;
    bytes m = with_id(IPC_set_peer_cfg, "222");
    request(a, m + cfg_record(rec));

    EXPECT_EQ(take(a), std::vector<bytes>{answer(14, 1, "222")});
    bytes event = with_id(IPC_ev_set_peer_cfg, "222") + cfg_record(rec);
    EXPECT_EQ(take(b), std::vector<bytes>{event});
    EXPECT_EQ(take(c), std::vector<bytes>{event});
    EXPECT_TRUE(take(syncing).empty());
    shared_peer_cfg stored;
    engine_load_peer_pc(cfg, "222", stored, false);
    EXPECT_EQ(stored, rec);
    // The engine does not know the peer: only the file and the event.
    EXPECT_TRUE(seams().calls.empty());
    // An unknown peer is logged but not refused: the settings are stored and the answer is 1. An
    // alias request for an unknown peer is answered 4 instead.
    EXPECT_TRUE(log.contains("assert known_peer")) << log.text();
}

// Each row stores `old` first (or nothing), then sets `now` for a known
// peer whose tunnel is at `level`.
TEST_F(peer_cfg_requests, set_reaches_a_known_peer_and_renegotiates_changed_authentication)
{
    struct row {
        const char* name;
        uint32_t level;
        bool has_old;
        shared_peer_cfg old;
        shared_peer_cfg now;
        bool new_key_exchange;
    };
    // The keep-alive value is there to give a change that has nothing to do with authentication:
    // the row that passes 9000 differs from its stored settings in that alone.
    auto auth = [](uint32_t type, const char* pass, uint32_t ka_tcp = 15000) {
        shared_peer_cfg r;
        r.mask = PCM_auth | PCM_ka_tcp;
        r.auth_type = type;
        r.auth_pass = pass;
        r.ka_tcp_link = ka_tcp;
        return r;
    };
    // A new key exchange is expected when the tunnel is at level 3 and the authentication in
    // effect changes. With nothing stored, type 1 with an empty password counts as no change and
    // type 2 as a change. Under type 2 the password counts in full: "a" to "ab" differs, though
    // the shorter is the start of the longer. Under type 1 a changed password has no effect, and
    // levels 1 and 4 give no new exchange even when the type changes.
    const row rows[] = {
        {"keep-alive only", 3, false, {}, auth(1, ""), false},
        {"type 1 to 2 in the key-exchange state", 3, false, {}, auth(2, "pw"), true},
        {"new password under type 2", 3, true, auth(2, "a"), auth(2, "b"), true},
        {"longer password under type 2", 3, true, auth(2, "a"), auth(2, "ab"), true},
        {"same password, other change", 3, true, auth(2, "a"), auth(2, "a", 9000), false},
        {"password ignored under type 1", 3, true, auth(1, "a"), auth(1, "b"), false},
        {"type changed, tunnel established", 4, false, {}, auth(2, "pw"), false},
        {"tunnel without keys", 1, false, {}, auth(2, "pw"), false},
    };
    ipc_peer* a = client();
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh id for each row, p0 to p7, keeps the file one row wrote from being the stored
        // settings of the next.
        std::string id = "p" + std::to_string(n++);
        peer* p = known_peer(id, r.level);
        if (r.has_old)
            engine_save_peer_pc(cfg, id, r.old);
        // The peer is placed and announced before the request, so the check at the end of the row
        // can tell that the change did not take it out of its domain. The take and the reset that
        // follow throw away what this set-up sent and called.
        eng.vpn().move_vpn_peer(p);
        eng.ipc().ipc_set_peer(p);
        take(a);
        seams().reset();
        request(a, with_id(IPC_set_peer_cfg, id) + cfg_record(r.now));
        EXPECT_EQ(take(a), std::vector<bytes>{answer(14, 1, id)});
        std::vector<std::string> expect;
        // The tunnel is serviced once in every row and never rebuilt; the row decides the kx flag
        // alone.
        expect.push_back("service_tunnel " + id + " rebuild=0 kx=" + (r.new_key_exchange ? "1" : "0"));
        EXPECT_EQ(seams().calls, expect);
        EXPECT_EQ(p->vpn_domain, vpn_null_domain) << "still placed";
    }
}

TEST_F(peer_cfg_requests, an_alias_in_the_settings_goes_out_with_the_peer)
{
    ipc_peer* a = client();
    ipc_peer* b = client();
    known_peer("333");
    shared_peer_cfg rec;
    rec.mask = PCM_alias;
    rec.alias_addr = 0x0a000001;
    request(a, with_id(IPC_set_peer_cfg, "333") + cfg_record(rec));
    std::vector<bytes> to_a = take(a);
    // The requester gets its answer first and then the peer with its new alias. The rows of the
    // test before set no alias, and there the answer came alone.
    ASSERT_EQ(to_a.size(), 2u);
    EXPECT_EQ(to_a[0], answer(14, 1, "333"));
    ASSERT_EQ(uint8_t(to_a[1][0]), IPC_set_peer);
    EXPECT_EQ(alias_of(to_a[1]), 0x0a000001u);
    // The other client hears of the settings before the peer record that results from them.
    EXPECT_EQ(types(b), (std::vector<uint8_t>{IPC_ev_set_peer_cfg, IPC_set_peer}));
}

// The stored key as `stored`, the request's as `sent`; a difference that
// matters to the tunnel rebuilds it.
TEST_F(peer_cfg_requests, set_key_replaces_a_stored_key_and_rebuilds_the_tunnel_when_it_differs)
{
    struct row {
        const char* name;
        peer_key stored;
        peer_key sent;
        bool rebuild;
    };
    // This key shares its modulus with the stored one, so a comparison that looked at the modulus
    // alone would miss the difference.
    peer_key other_exponent = key_of("\xc1\x02");
    bn_from_bytes(other_exponent.key.e, "\x03", 1);
    peer_key later_stamp = key_of("\xc1\x02");
    later_stamp.stamp += 60;
    // Trust matters to the tunnel where it goes from 1 to 4; from 2 to 4 the tunnel stays as it
    // is, and so it does for a later stamp.
    const row rows[] = {
        {"same key", key_of("\xc1\x02"), key_of("\xc1\x02"), false},
        {"same key, later stamp", key_of("\xc1\x02"), later_stamp, false},
        {"other modulus", key_of("\xc1\x02"), key_of("\xc1\x03"), true},
        {"other exponent", key_of("\xc1\x02"), other_exponent, true},
        {"untrusted to trusted", key_of("\xc1\x02", 1), key_of("\xc1\x02", 4), true},
        {"trusted automatically to by the user", key_of("\xc1\x02", 2), key_of("\xc1\x02", 4), false},
    };
    ipc_peer* a = client();
    ipc_peer* b = client();
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string id = "k" + std::to_string(n++);
        known_peer(id, 4);
        // A key has to be stored before the request, since set replaces an existing key and
        // answers 3 when there is none to read.
        engine_save_peer_key(cfg, id, r.stored);
        seams().reset();
        request(a, with_id(IPC_set_peer_key, id) + key_record(r.sent));
        EXPECT_EQ(take(a), std::vector<bytes>{answer(16, 1, id)});
        EXPECT_EQ(take(b), std::vector<bytes>{with_id(IPC_ev_set_peer_key, id) + key_record(r.sent)});
        peer_key now;
        ASSERT_TRUE(engine_load_peer_key(cfg, id, now));
        // The sent key must be in the file in the rows without a rebuild as well: a later stamp or
        // a higher trust is stored even when the tunnel is left alone.
        EXPECT_EQ(key_record(now), key_record(r.sent));
        std::vector<std::string> expect;
        if (r.rebuild)
            expect.push_back("service_tunnel " + id + " rebuild=1 kx=0");
        // Without a rebuild the tunnel is not called at all, unlike a change of settings, which
        // services it each time.
        EXPECT_EQ(seams().calls, expect);
    }
}

TEST_F(peer_cfg_requests, set_key_without_a_readable_key_file_writes_nothing)
{
    ipc_peer* a = client();
    ipc_peer* b = client();
    known_peer("444");
    request(a, with_id(IPC_set_peer_key, "444") + key_record(key_of("\xc1\x02")));
    EXPECT_EQ(take(a), std::vector<bytes>{answer(16, 3, "444")});
    EXPECT_FALSE(temp_dir::exists(file("t2-key-444")));

    // A damaged file counts as missing, and reading it removed it.
    temp_dir::write(file("t2-key-444"), "\x01garbage");
    request(a, with_id(IPC_set_peer_key, "444") + key_record(key_of("\xc1\x02")));
    EXPECT_EQ(take(a), std::vector<bytes>{answer(16, 3, "444")});
    EXPECT_FALSE(temp_dir::exists(file("t2-key-444")));

    // Nothing was taken from this client before, so one check covers both refused requests.
    EXPECT_TRUE(take(b).empty());
    EXPECT_TRUE(seams().calls.empty());
}

TEST_F(peer_cfg_requests, get_and_delete_a_key)
{
    ipc_peer* a = client();
    ipc_peer* b = client();
    request(a, with_id(IPC_get_peer_key, "555"));
    EXPECT_EQ(take(a), std::vector<bytes>{answer(15, 3, "555")});

    // Saving straight to the folder sends no event, so the first message the other client gets is
    // the one about the deletion.
    engine_save_peer_key(cfg, "555", key_of("\xc1\x02"));
    request(a, with_id(IPC_get_peer_key, "555"));
    EXPECT_EQ(take(a), std::vector<bytes>{answer(15, 1, "555", key_record(key_of("\xc1\x02")))});

    // Deleting twice answers 1 both times; the tunnel is left alone.
    known_peer("555");
    for (int i = 0; i < 2; i++) {
        request(a, with_id(IPC_del_peer_key, "555"));
        // Deleting a key that is already gone counts as done and is announced again. Result 2 is
        // for a file that is there and cannot be removed, as the next test shows.
        EXPECT_EQ(take(a), std::vector<bytes>{answer(17, 1, "555")});
        EXPECT_EQ(take(b), std::vector<bytes>{with_id(IPC_ev_del_peer_key, "555")});
        EXPECT_FALSE(temp_dir::exists(file("t2-key-555")));
    }
    EXPECT_TRUE(seams().calls.empty());
    EXPECT_TRUE(take(b).empty());
}

// A key change that the folder could not take is answered 2 and told to
// nobody else, and nothing else changes: set's file could not be written
// (a full disk; the file size limit here, as the old file must still
// read), so the stored key stays and the tunnel is not rebuilt; delete's
// file could not be removed (a folder in its place, which stays). Both
// were answered 1 and announced, and set rebuilt the tunnel as if the new
// key were stored.
TEST_F(peer_cfg_requests, a_key_change_the_folder_could_not_take_is_answered_as_failed)
{
    ipc_peer* a = client();
    ipc_peer* b = client();
    known_peer("888");
    ASSERT_TRUE(engine_save_peer_key(cfg, "888", key_of("\xc1\x02")));
    seams().reset();
    log_capture logs;
    {
        // The limit holds for this block only, so it is lifted before the stored key is read back
        // and the second half begins.
        file_size_limit full(0);
        ASSERT_TRUE(full.ok());
        request(a, with_id(IPC_set_peer_key, "888") + key_record(key_of("\xc1\x03")));
    }
    EXPECT_EQ(take(a), std::vector<bytes>{answer(16, 2, "888")});
    // The end of the line is the system's text for a write past the file size limit, which a full
    // disk would not give.
    EXPECT_TRUE(logs.contains("cfg: cannot write [" + file("t2-key-888") + "]: File too large\n")) << logs.text();
    peer_key kept;
    ASSERT_TRUE(engine_load_peer_key(cfg, "888", kept));
    EXPECT_EQ(key_record(kept), key_record(key_of("\xc1\x02")));
    EXPECT_TRUE(seams().calls.empty());

    ASSERT_TRUE(std::filesystem::create_directory(file("t2-key-999")));
    request(a, with_id(IPC_del_peer_key, "999"));
    EXPECT_EQ(take(a), std::vector<bytes>{answer(17, 2, "999")});
    EXPECT_TRUE(std::filesystem::is_directory(file("t2-key-999")));

    EXPECT_TRUE(take(b).empty());
    std::vector<std::string> names = folder(cfg.config_dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"t2-key-888", "t2-key-999"})) << "no temporary file stays";
}

// The message is nine bytes: the type, then two numbers of four bytes each. The malformed requests
// below cut it to five, which leaves the first number whole and the count missing.
bytes enum_request(uint32_t first, uint32_t count)
{
    bytes m = msg_of(IPC_enum_peer_keys);
    msg_put_u32(m, first);
    msg_put_u32(m, count);
    return m;
}

// The ids of an enum_peer_keys answer, checking its head.
std::vector<std::string> enum_ids(const bytes& answer, uint32_t first)
{
    parser p(answer);
    EXPECT_EQ(msg_get_u8(p), IPC_enum_peer_keys);
    EXPECT_EQ(msg_get_u8(p), 1);
    EXPECT_EQ(msg_get_u32(p), first);
    std::vector<std::string> ids(get_len(p));
    for (std::string& id : ids)
        id = msg_get_string(p);
    // Bytes left over after the last id would mean that the count and the list disagree.
    EXPECT_TRUE(p.at_end());
    return ids;
}

TEST_F(peer_cfg_requests, enum_keys_pages_through_the_folder_and_answers_in_byte_order)
{
    // The files hold a single "x" and are listed all the same, so the ids come from the file
    // names. The two names without the key prefix must stay out of the answer.
    for (const char* name : {"t2-key-c", "t2-key-ab", "t2-key-b", "t2-cfg-d", "t2-engine.cfg", "t2-key-a"})
        temp_dir::write(file(name), "x");
    ipc_peer* a = client();

    // A count of 0 is a valid request, answered with result 1 and an empty list.
    request(a, enum_request(0, 0));
    bytes none = msg_of(IPC_enum_peer_keys);
    msg_put_u8(none, 1);
    msg_put_u32(none, 0);
    msg_put_u8(none, 0);
    EXPECT_EQ(take(a), std::vector<bytes>{none});

    request(a, enum_request(0, 100));
    std::vector<bytes> all = take(a);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(enum_ids(all[0], 0), (std::vector<std::string>{"a", "ab", "b", "c"}));

    // Pages of two cover every key once, each page in byte order.
    std::vector<std::string> seen;
    // With four keys, the pages from 0 and 2 hold two ids each. The page from 4 starts just past
    // the last key and is empty, not an error.
    for (uint32_t first = 0; first < 6; first += 2) {
        request(a, enum_request(first, 2));
        std::vector<bytes> page = take(a);
        ASSERT_EQ(page.size(), 1u);
        std::vector<std::string> ids = enum_ids(page[0], first);
        EXPECT_EQ(ids.size(), first < 4 ? 2u : 0u);
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        seen.insert(seen.end(), ids.begin(), ids.end());
    }
    // Order holds within a page but not across them: the first could be b and c, the second a and
    // ab. Sorting what was gathered shows a key that was missed or given twice.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "ab", "b", "c"}));
}

bytes alias_request(const std::string& id, uint32_t alias)
{
    bytes m = with_id(IPC_set_vpn_alias, id);
    msg_put_u32(m, alias);
    return m;
}

TEST_F(peer_cfg_requests, vpn_alias_changes_one_field_of_a_known_peers_settings)
{
    ipc_peer* a = client();
    ipc_peer* b = client();
    // The engine does not know this peer yet, so the request is refused with 4 and must leave no
    // settings file behind.
    request(a, alias_request("666", 0x0a000002));
    EXPECT_EQ(take(a), std::vector<bytes>{answer(41, 4, "666")});
    EXPECT_FALSE(temp_dir::exists(file("t2-cfg-666")));

    peer* p = known_peer("666");
    shared_peer_cfg stored;
    stored.mask = PCM_ka_tcp;
    stored.ka_tcp_link = 5000;
    engine_save_peer_pc(cfg, "666", stored);

    struct step {
        uint32_t alias;
        uint32_t mask;
    };
    // The first step sets the alias and adds its mask bit, the second clears it with 0. The
    // keep-alive setting stored before must survive both, as the request changes one field of the
    // file and does not write a new one.
    for (step s : {step{0x0a000002, PCM_ka_tcp | PCM_alias}, step{0, PCM_ka_tcp}}) {
        SCOPED_TRACE(s.alias);
        seams().reset();
        request(a, alias_request("666", s.alias));
        std::vector<bytes> to_a = take(a);
        ASSERT_GE(to_a.size(), 2u);
        // Here the peer record comes ahead of the answer, the reverse of a settings request.
        ASSERT_EQ(uint8_t(to_a[0][0]), IPC_set_peer);
        EXPECT_EQ(alias_of(to_a[0]), s.alias);
        // The answer to an alias that was set is these two bytes, type 41 and result 1, with no id
        // after them; the failed ones carry the id.
        EXPECT_EQ(to_a[1], bytes("\x29\x01", 2));
        // Then the peer as its domain placed it with the alias.
        for (size_t i = 2; i < to_a.size(); i++)
            EXPECT_EQ(uint8_t(to_a[i][0]), IPC_set_peer);

        shared_peer_cfg now;
        engine_load_peer_pc(cfg, "666", now, false);
        EXPECT_EQ(now.mask, s.mask);
        EXPECT_EQ(now.ka_tcp_link, 5000u);
        EXPECT_EQ(now.alias_addr, 0x0a000002u) << "clearing the alias only clears its mask bit";
        std::vector<bytes> to_b = take(b);
        ASSERT_FALSE(to_b.empty());
        EXPECT_EQ(to_b[0], with_id(IPC_ev_set_peer_cfg, "666") + cfg_record(now));
        EXPECT_EQ(seams().calls, std::vector<std::string>{"service_tunnel 666 rebuild=0 kx=0"});
        // The domain finds the peer by its alias.
        ASSERT_NE(p->vpn, nullptr);
        // The live alias follows the mask: after the second step it is 0, while the file still
        // holds the old address.
        EXPECT_EQ(p->vpn->cfg.ip4_alias, s.alias);
        EXPECT_EQ(p->vpn->domain->by_ip4.count(s.alias), 1u);
    }
}

// An alias that the peer's file could not take (a full disk) is answered
// as failed and set nowhere: it used to be answered ok, live only until the
// next start.
TEST_F(peer_cfg_requests, an_alias_the_file_could_not_take_is_answered_as_failed)
{
    // Without this namespace no small disk can be set up, and the test ends here with nothing
    // checked.
    if (!tmpfs_disk_namespace())
        return;
    // The small disk covers a folder of its own below the test's, which has to exist before the
    // disk is put there.
    cfg.config_dir = file("cfg");
    std::filesystem::create_directory(cfg.config_dir);
    tmpfs_disk disk(cfg.config_dir, 64);
    ASSERT_TRUE(disk.ok()) << disk.why();
    ASSERT_TRUE(disk.fill());
    ipc_peer* a = client();
    ipc_peer* b = client();
    // The peer must be known, or the answer would be 4 for that reason and the full disk would not
    // be reached.
    known_peer("666");
    request(a, alias_request("666", 0x0a000002));
    // No peer record with the alias comes before the answer.
    EXPECT_EQ(take(a), std::vector<bytes>{answer(41, 2, "666")});
    EXPECT_TRUE(take(b).empty());
}

// Ids that could name a file outside the configuration folder are refused
// before anything is read or written, and nobody else hears of them.
TEST_F(peer_cfg_requests, ids_that_are_no_file_name_are_refused)
{
    // The configuration folder lies one level down, so a file written for "../x" would land in the
    // test's own folder, where the listing at the end would show it.
    cfg.config_dir = file("cfg");
    std::filesystem::create_directory(cfg.config_dir);
    ipc_peer* a = client();
    ipc_peer* b = client();
    bytes alias(4, '\x01');
    struct row {
        uint8_t type;
        bytes tail;
        uint8_t answer_type;
        uint8_t result;
    };
    // Each tail is well formed, so it is the id that gets the request refused. Even reading
    // settings gives 3 here, though a plain id with nothing stored gets the defaults and 1.
    const row rows[] = {
        {IPC_get_peer_cfg, {}, 13, 3},
        {IPC_set_peer_cfg, cfg_record(shared_peer_cfg()), 14, 3},
        {IPC_get_peer_key, {}, 15, 3},
        {IPC_set_peer_key, key_record(key_of("\xc1\x02")), 16, 3},
        {IPC_del_peer_key, {}, 17, 3},
        {IPC_set_vpn_alias, alias, 41, 4},
    };
    for (const std::string id : {"../x", "a/b", ".."}) {
        // The peer is made known under this very id, so the 4 for an alias cannot come from an
        // unknown peer.
        known_peer(id);
        for (const row& r : rows) {
            SCOPED_TRACE(id + " " + std::to_string(r.type));
            request(a, with_id(r.type, id) + r.tail);
            EXPECT_EQ(take(a), std::vector<bytes>{answer(r.answer_type, r.result, id)});
        }
    }
    EXPECT_TRUE(take(b).empty());
    EXPECT_TRUE(seams().calls.empty());
    EXPECT_EQ(folder(dir.path()), std::vector<std::string>{"cfg"});
    EXPECT_TRUE(folder(cfg.config_dir).empty());
}

TEST_F(peer_cfg_requests, malformed_requests_drop_the_client_before_anything_is_written)
{
    known_peer("777");
    // A stored key lets a well-formed set go through, so a request that was acted on before its
    // end was checked would show in the file. The row with a byte after the key sends another
    // modulus for the same reason.
    engine_save_peer_key(cfg, "777", key_of("\xc1\x02"));
    bytes rec = cfg_record(shared_peer_cfg());
    bytes bad_key = key_record(key_of("\xc1\x02"));
    bad_key[0] = 1; // key record version
    struct row {
        const char* name;
        bytes msg;
    };
    const row rows[] = {
        {"settings cut short", with_id(IPC_set_peer_cfg, "777") + rec.substr(0, rec.size() - 1)},
        {"byte after the settings", with_id(IPC_set_peer_cfg, "777") + rec + bytes(1, '\0')},
        {"key of another version", with_id(IPC_set_peer_key, "777") + bad_key},
        {"byte after the key", with_id(IPC_set_peer_key, "777") + key_record(key_of("\xc1\x03")) + bytes(1, '\0')},
        {"byte after the id", with_id(IPC_del_peer_key, "777") + bytes(1, '\0')},
        {"alias cut short", with_id(IPC_set_vpn_alias, "777") + bytes(3, '\0')},
        {"enum without its count", enum_request(0, 1).substr(0, 5)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row needs new clients, as the one that sends the bad message is dropped.
        ipc_peer* c = client();
        ipc_peer* other = client();
        // This reference keeps the peer object alive once the engine has dropped it, so that its
        // state and its messages can still be read.
        ref_ptr<ipc_peer> hold(c);
        request(c, r.msg);
        EXPECT_TRUE(c->dead());
        EXPECT_TRUE(take(c).empty());
        EXPECT_TRUE(take(other).empty());
    }
    // These checks come after the last row and so cover every bad request at once: no settings
    // file was made, the key is the one stored at the start, and the tunnel was not called.
    EXPECT_FALSE(temp_dir::exists(file("t2-cfg-777")));
    peer_key kept;
    ASSERT_TRUE(engine_load_peer_key(cfg, "777", kept));
    EXPECT_EQ(key_record(kept), key_record(key_of("\xc1\x02")));
    EXPECT_TRUE(seams().calls.empty());
}

} // namespace
