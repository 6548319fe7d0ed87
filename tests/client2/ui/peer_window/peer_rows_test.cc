// The peer window's rules without its windows: the options in force and
// the option menus, the rows of the status and settings pages, the counters
// and the tunnel list's rows and placement.

#include "client2/ui/peer_window/peer_options.h"
#include "client2/ui/peer_window/peer_rows.h"
#include "client2/ui/peer_window/peer_settings_rows.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/model/ui_model.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace {

// gtest builds a new fixture for each TEST_F, so lng_parse runs before the body of each of these
// tests and of those on settings_rows, which derives from this. The tests compare row texts as
// literal strings, so the language state has to be set the same way first.
struct rows : ::testing::Test {
    rows() { lng_parse(""); }

    // A peer with a tunnel up over one direct link.
    std::unique_ptr<peer> tunnel_peer()
    {
        auto p = std::make_unique<peer>();
        p->id = "111";
        auto l = std::make_unique<peer_link>();
        l->kind = LINK_T_direct;
        p->tunnel.links.push_back(std::move(l));
        // Taken from links after the push_back, because l is empty once it has been moved. best is
        // a plain pointer into an element that links owns, so it goes stale if that link is
        // removed.
        p->tunnel.best = p->tunnel.links[0].get();
        // State 4 with key_type 4 and no status bits is the baseline in which no row reports a
        // problem. The tests then change one thing at a time: state 5 makes a ghost tunnel, state
        // 3 turns the live counters into dashes.
        p->state = 4;
        p->bits = PB_options;
        p->tunnel.key_type = 4;
        p->tunnel.words[0] = 0x5; // encryption and compression on
        return p;
    }
};

// The result is built group by group. A group named in own.mask comes from the peer's record, any
// other from the defaults, whatever the peer's record holds there. The tunnel options are merged
// more finely, bit by bit under sa_mask.
TEST(peer_options, the_peer_overrides_only_what_its_mask_names)
{
    shared_peer_cfg d;
    d.sa_options = 0x5;
    d.block_mask = 7;
    d.domain = "Tarnell";
    shared_peer_cfg own;
    own.sa_options = 0xA;
    own.sa_mask = 0x3;      // only encryption
    own.block_mask = 0;
    own.domain = "Other";
    own.alias_addr = 0x0A000009;

    own.mask = PC_sa_opt | PC_alias;
    shared_peer_cfg e = peer_effective_options(d, own);
    // The bits under sa_mask 0x3 come from own and the rest from d: (0xA & 0x3) | (0x5 & ~0x3) =
    // 0x2 | 0x4 = 0x6.
    EXPECT_EQ(e.sa_options, 0x6u); // encryption off from the peer, compression on from the defaults
    EXPECT_EQ(e.sa_mask, 0x3u);
    EXPECT_EQ(e.block_mask, 7u);
    EXPECT_EQ(e.domain, "Tarnell");
    EXPECT_EQ(e.alias_addr, 0x0A000009u);
    EXPECT_EQ(e.mask, own.mask);

    // The tunnel options group is out of the mask now, so sa_options falls back to 0x5 although
    // own.sa_mask still says 0x3. block_mask 0 is a real override here and must not be taken for
    // "not set".
    own.mask = PC_block | PC_domain;
    e = peer_effective_options(d, own);
    EXPECT_EQ(e.sa_options, 0x5u);
    EXPECT_EQ(e.block_mask, 0u);
    EXPECT_EQ(e.domain, "Other");
}

// Each case checks the item marked for a record, applies one command and compares all five fields,
// so a command that touches another group fails too. Encryption lives in bits 0x3 and compression
// in 0xC of both sa_options and sa_mask. Compression off on 0xD clears 0xC, sets 0x8 and leaves
// 0x9, with sa_mask 0xC.
TEST(peer_options, menu_marks_and_changes)
{
    struct tcase {
        peer_opt_menu menu;
        uint32_t mask, sa_opt, sa_mask, block, auth; // the own record before
        // 0 means that no item is marked. That is expected for an overridden value without a menu
        // item, such as block 3 or auth 3.
        uint32_t marked;
        uint32_t cmd;
        // Going back to the default clears the mask bits and leaves the stored value alone: block
        // 3 and auth 3 are still in the record afterwards, just no longer in force.
        uint32_t mask_after, sa_opt_after, sa_mask_after, block_after, auth_after;
    } cases[] = {
        // Encryption enabled on a record without overrides.
        {peer_opt_menu::enc, 0, 0xD, 0, 7, 1, ID_TUN_OPT_DEFAULT, ID_TUN_OPT_ON, PC_sa_opt, 0xD, 0x3, 7, 1},
        {peer_opt_menu::enc, PC_sa_opt, 0x5, 0x3, 7, 1, ID_TUN_OPT_ON, ID_TUN_OPT_OFF, PC_sa_opt, 0x6, 0x3, 7, 1},
        {peer_opt_menu::zip, PC_sa_opt, 0x5, 0xF, 7, 1, ID_TUN_OPT_ON, ID_TUN_OPT_ANY, PC_sa_opt, 0xD, 0xF, 7, 1},
        {peer_opt_menu::zip, 0, 0xD, 0, 7, 1, ID_TUN_OPT_DEFAULT, ID_TUN_OPT_OFF, PC_sa_opt, 0x9, 0xC, 7, 1},
        // Default for encryption while compression stays overridden keeps
        // the group; default for the last one clears it.
        {peer_opt_menu::enc, PC_sa_opt, 0x9, 0xF, 7, 1, ID_TUN_OPT_ON, ID_TUN_OPT_DEFAULT, PC_sa_opt, 0x9, 0xC, 7, 1},
        {peer_opt_menu::zip, PC_sa_opt, 0x9, 0xC, 7, 1, ID_TUN_OPT_OFF, ID_TUN_OPT_DEFAULT, 0, 0x9, 0, 7, 1},
        {peer_opt_menu::traffic, 0, 0xD, 0, 7, 1, ID_TUN_BLOCK_DEFAULT, ID_TUN_BLOCK_ALL, PC_block, 0xD, 0, 0xFF, 1},
        {peer_opt_menu::traffic, PC_block, 0xD, 0, 1, 1, ID_TUN_BLOCK_UNSECURED, ID_TUN_ALLOW_ALL, PC_block, 0xD, 0, 0, 1},
        {peer_opt_menu::traffic, PC_block, 0xD, 0, 3, 1, 0, ID_TUN_BLOCK_DEFAULT, 0, 0xD, 0, 3, 1},
        {peer_opt_menu::auth, PC_auth, 0xD, 0, 7, 2, ID_TUN_AUTH_PSK, ID_TUN_AUTH_RSA, PC_auth, 0xD, 0, 7, 1},
        {peer_opt_menu::auth, PC_auth, 0xD, 0, 7, 3, 0, ID_TUN_AUTH_DEFAULT, 0, 0xD, 0, 7, 3},
    };
    for (const tcase& c : cases) {
        shared_peer_cfg pc;
        pc.mask = c.mask;
        pc.sa_options = c.sa_opt;
        pc.sa_mask = c.sa_mask;
        pc.block_mask = c.block;
        pc.auth_type = c.auth;
        // This has to come before peer_opt_apply, which changes pc in place.
        EXPECT_EQ(peer_opt_marked(c.menu, pc), c.marked) << c.cmd;
        // A command that is refused leaves nothing worth comparing, so this ends the test instead
        // of adding five more failures for the same case.
        ASSERT_TRUE(peer_opt_apply(c.menu, c.cmd, pc)) << c.cmd;
        EXPECT_EQ(pc.mask, c.mask_after) << c.cmd;
        EXPECT_EQ(pc.sa_options, c.sa_opt_after) << c.cmd;
        EXPECT_EQ(pc.sa_mask, c.sa_mask_after) << c.cmd;
        EXPECT_EQ(pc.block_mask, c.block_after) << c.cmd;
        EXPECT_EQ(pc.auth_type, c.auth_after) << c.cmd;
    }
}

TEST(peer_options, what_the_menus_do_not_change_themselves)
{
    shared_peer_cfg pc;
    const shared_peer_cfg before = pc;
    // Choosing PSK needs a password, which the command alone does not carry, so apply returns
    // false and leaves the record as it was. peer_opt_set_password below makes the change in one
    // step: the group bit, type 2 and the password.
    EXPECT_FALSE(peer_opt_apply(peer_opt_menu::auth, ID_TUN_AUTH_PSK, pc));
    // A command that belongs to another menu is refused in the same way.
    EXPECT_FALSE(peer_opt_apply(peer_opt_menu::traffic, ID_TUN_OPT_ON, pc));
    EXPECT_EQ(pc, before);
    peer_opt_set_password(pc, "secret");
    EXPECT_EQ(pc.mask, PC_auth);
    EXPECT_EQ(pc.auth_type, 2u);
    EXPECT_EQ(pc.auth_pass, "secret");

    // An overridden tunnel option without either bit marks nothing.
    log_capture logs;
    // The mask claims the encryption bits, but 0xC & 0x3 is 0, so the record says neither on nor
    // off. The result is 0 and the failed condition is logged.
    pc.mask = PC_sa_opt;
    pc.sa_mask = 0x3;
    pc.sa_options = 0xC;
    EXPECT_EQ(peer_opt_marked(peer_opt_menu::enc, pc), 0u);
    EXPECT_TRUE(logs.contains("p->pc->sa_opt & SA_enc_mask"));

    EXPECT_EQ(peer_label_marked(2), uint32_t(ID_LABEL_NICK));
    EXPECT_EQ(peer_label_marked(4), 0u);
}

// One peer is carried through the whole test and altered step by step, so each block builds on the
// state, flags and bits that the block before it left behind.
TEST_F(rows, status_rows_by_the_peers_state_and_flags)
{
    // No peer, or no tunnel.
    peer_status_view v = peer_status_rows(nullptr);
    EXPECT_EQ(v.connection.text, "none");
    EXPECT_EQ(v.auth.text, "-");
    EXPECT_EQ(v.vpn.text, "-");
    EXPECT_FALSE(v.connection.link);

    auto p = tunnel_peer();
    v = peer_status_rows(p.get());
    EXPECT_EQ(v.connection.text, "direct");
    EXPECT_EQ(v.connection.colour, row_colour::normal);
    EXPECT_TRUE(v.connection.link);
    EXPECT_FALSE(v.connection.image);
    EXPECT_EQ(v.auth.text, "completed");
    EXPECT_EQ(v.enc.text, "enabled");
    EXPECT_EQ(v.zip.text, "enabled");
    EXPECT_EQ(v.vpn.text, "ok");

    // A ghost tunnel: red with the image.
    p->state = 5;
    v = peer_status_rows(p.get());
    EXPECT_EQ(v.connection.colour, row_colour::red);
    EXPECT_TRUE(v.connection.image);

    // Blocked by the engine's limit, with problems in every row.
    p->state = 4;
    // Each flag hits its own row: the two blocked flags the connection, 2 the authentication,
    // PF_enc_conflict the encryption and 0x10000 the VPN row. Compression gets no flag, and its
    // row must stay without a link while its neighbours turn red.
    p->status_bits = PF_blocked | PF_auto_blocked | 2 | PF_enc_conflict | 0x10000;
    v = peer_status_rows(p.get());
    EXPECT_EQ(v.connection.text, "blocked");
    EXPECT_EQ(v.connection.colour, row_colour::red);
    EXPECT_TRUE(v.connection.image);
    EXPECT_EQ(v.auth.text, "error");
    EXPECT_TRUE(v.auth.image && v.auth.link);
    EXPECT_EQ(v.enc.colour, row_colour::red);
    EXPECT_TRUE(v.enc.image && v.enc.link);
    EXPECT_FALSE(v.zip.link);
    EXPECT_EQ(v.vpn.text, "error");
    EXPECT_TRUE(v.vpn.link);

    // Options not negotiated yet: a normal peer and a mobile one; a legacy
    // peer without options.
    p->status_bits = 0;
    // With no option words the encryption row reads as still negotiating. Once PB_mobile is added
    // the same empty words give "n/a", because the peer kind is considered as well.
    p->tunnel.words[0] = 0;
    EXPECT_EQ(peer_status_rows(p.get()).enc.text, "(negotiating)");
    p->bits |= PB_mobile;
    EXPECT_EQ(peer_status_rows(p.get()).zip.text, "n/a");
    // This drops PB_options together with PB_mobile. key_type is still 4, so "legacy" wins over
    // the "completed" that the same key_type gave above.
    p->bits = 0;
    v = peer_status_rows(p.get());
    EXPECT_EQ(v.auth.text, "legacy");
    EXPECT_EQ(v.auth.colour, row_colour::red);
    EXPECT_FALSE(v.auth.link);

    // An authentication state out of range: empty, asserted.
    log_capture logs;
    // PB_options has to be back, or the row would read "legacy" again instead of being derived
    // from key_type.
    p->bits = PB_options;
    p->tunnel.key_type = 9;
    EXPECT_EQ(peer_status_rows(p.get()).auth.text, "");
    EXPECT_TRUE(logs.contains("assert "));
}

// A click on a status link leads either to a balloon text or to the tunnel list, and the cases
// show that the two exclude each other. The connection link opens the list when the tunnel has no
// problem to explain.
TEST_F(rows, status_balloons_and_their_follow_ups)
{
    auto p = tunnel_peer();
    struct tcase {
        peer_status_link link;
        uint32_t state, flags, own_auth;
        bool managed;
        // last is the text remembered for a follow-up. It equals text in most cases, but it is 0
        // for the automatic block and the compression conflict, which show a balloon and leave
        // nothing to follow up.
        uint32_t text, last;
        bool list;
    } cases[] = {
        {peer_status_link::connection, 5, PF_auto_blocked | PF_blocked, 1, false, IDS_TREE_W_AUTO_BLOCK, 0, false},
        {peer_status_link::connection, 5, 0, 1, false, IDS_TREE_W_GHOST, IDS_TREE_W_GHOST, false},
        {peer_status_link::connection, 4, 0, 1, false, 0, 0, true},
        {peer_status_link::auth, 4, 2, 1, false, IDS_AUTH_E_BAD_RSA, IDS_AUTH_E_BAD_RSA, false},
        {peer_status_link::auth, 4, 4, 2, false, IDS_AUTH_E_BAD_PSK, IDS_AUTH_E_BAD_PSK, false},
        {peer_status_link::auth, 4, 4, 2, true, IDS_AUTH_E_BAD_PSK2, IDS_AUTH_E_BAD_PSK2, false},
        {peer_status_link::auth, 4, 8, 1, true, IDS_AUTH_E_NTRUST_RSA2, IDS_AUTH_E_NTRUST_RSA2, false},
        {peer_status_link::auth, 4, 16, 1, false, IDS_AUTH_E_DIFF_RSA, IDS_AUTH_E_DIFF_RSA, false},
        {peer_status_link::auth, 4, 32, 1, false, 0, 0, false},
        {peer_status_link::zip, 4, PF_zip_conflict, 1, false, IDS_ZIP_E_CONFLICT, 0, false},
        {peer_status_link::vpn, 4, 0x10000, 1, true, IDS_VPN_E_STATUS, IDS_VPN_E_STATUS, false},
    };
    for (const tcase& c : cases) {
        p->state = c.state;
        p->status_bits = c.flags;
        // The flag alone does not settle the text. Flag 4 with own_auth 2 gives IDS_AUTH_E_BAD_PSK
        // for an ordinary peer and IDS_AUTH_E_BAD_PSK2 for a managed one. Flag 32 has no text at
        // all.
        peer_status_balloon b = peer_status_balloon_of(c.link, *p, c.own_auth, c.managed);
        EXPECT_EQ(b.text, c.text) << c.flags;
        EXPECT_EQ(b.last, c.last) << c.flags;
        EXPECT_EQ(b.tunnel_list, c.list) << c.flags;
    }
    // The state and flags of the last case are still set, and the missing PB_options decides the
    // encryption text regardless.
    p->bits = 0;
    EXPECT_EQ(peer_status_balloon_of(peer_status_link::enc, *p, 1, false).text, uint32_t(IDS_TUN_OPT_E_LEGACY));
}

TEST_F(rows, counters_savings_and_the_reset)
{
    // The arguments are payload bytes, then wire bytes. A zero payload must not be divided by, and
    // 1200 wire bytes for 1000 of payload count as no saving, not a negative one. 1 of 3 saves
    // 66.7 percent, which rounds to 67.
    EXPECT_EQ(peer_saving_text(0, 0), "0 %");
    EXPECT_EQ(peer_saving_text(1000, 1000), "0 %");
    EXPECT_EQ(peer_saving_text(1000, 1200), "0 %");
    EXPECT_EQ(peer_saving_text(1000, 250), "75 %");
    EXPECT_EQ(peer_saving_text(3, 1), "67 %");

    auto p = tunnel_peer();
    // w stays empty through the whole test, so the values that depend on it read "n/a" at state 4.
    stats_windows w;
    peer_counter_view v = peer_counter_rows(nullptr, w);
    EXPECT_FALSE(v.reset_link);
    EXPECT_EQ(v.bytes_out, "-");

    p->tunnel.stats.payload_out.total = 1000;
    p->tunnel.stats.wire_out.total = 250;
    p->tunnel.stats.payload_in.total = 20000;
    p->tunnel.stats.wire_in.total = 20000;
    // The link counts for itself, apart from the tunnel's 250, and has its own baseline. The reset
    // below has to cover both.
    p->tunnel.links[0]->stats.wire_out.total = 300;
    v = peer_counter_rows(p.get(), w);
    EXPECT_TRUE(v.reset_link);
    EXPECT_EQ(v.bytes_out, "1000 B");
    EXPECT_EQ(v.saving_out, "75 %");
    EXPECT_EQ(v.saving_in, "0 %");
    // No statistics yet: no values.
    EXPECT_EQ(v.rtt, "n/a");
    EXPECT_EQ(v.speed_out, "n/a");

    // The totals are not cleared. The reset records them as baselines and the rows show the
    // difference, 1000 - 1000 = 0. The reset link goes away because nothing has been counted
    // since.
    peer_counters_reset(*p);
    v = peer_counter_rows(p.get(), w);
    EXPECT_FALSE(v.reset_link);
    EXPECT_EQ(v.bytes_out, "0 B");
    EXPECT_EQ(v.saving_out, "0 %");
    EXPECT_EQ(tun_link_bytes_text(300, p->tunnel.links[0]->base_wire_out), "0 B");

    // New counters below the baselines: 0 and the baselines dropped, so the
    // new tunnel counts from its start.
    p->tunnel.stats.payload_out.total = 10;
    p->tunnel.stats.wire_out.total = 10;
    // This call also writes to the peer. A total of 10 lies below the baseline of 1000, so the
    // baseline is set to 0 and the row shows 10 instead of an underflowed difference.
    v = peer_counter_rows(p.get(), w);
    EXPECT_EQ(v.bytes_out, "10 B");
    EXPECT_EQ(p->tunnel.base_payload_out, 0u);
    // The baseline is passed by reference, so the helper can drop it itself: 40 is less than 500,
    // so base becomes 0 and the full 40 is shown.
    uint64_t base = 500;
    EXPECT_EQ(tun_link_bytes_text(40, base), "40 B");
    EXPECT_EQ(base, 0u);

    // Below state 4 the live values are dashes.
    p->state = 3;
    EXPECT_EQ(peer_counter_rows(p.get(), w).rtt, "-");
}

TEST_F(rows, tunnel_list_rows_and_placement)
{
    peer_link l;
    l.kind = LINK_T_relay;
    l.state = 5;
    l.tcp = true;
    l.active = true;
    tun_link_row r = tun_link_row_of(l);
    EXPECT_EQ(r.type, "via relay");
    EXPECT_EQ(r.state, "failing");
    EXPECT_EQ(r.proto, "TCP");
    EXPECT_EQ(r.address, "n/a");
    EXPECT_EQ(r.image, 1);
    // Addresses are held as numbers with the first octet in the top byte, so 0x7F000001 prints as
    // 127.0.0.1. Before this the address was 0 and the row read "n/a".
    l.remote_ip4 = 0x7F000001;
    l.remote_port = 4000;
    // The list has no type text for this kind. The cell stays empty and an assertion is logged,
    // but the rest of the row is still filled in, as the address check shows.
    l.kind = LINK_T_mobile;
    log_capture logs;
    r = tun_link_row_of(l);
    EXPECT_EQ(r.type, "");
    EXPECT_TRUE(logs.contains("false && \"type\""));
    EXPECT_EQ(r.address, "127.0.0.1:4000");

    // Only the size of this rectangle, 300 by 100, shows up in the results. The position comes
    // from the peer window: the same left edge, with the top at the window's bottom.
    const ui_rect list{0, 0, 300, 100};
    const ui_rect work{0, 0, 1000, 700};
    struct tcase {
        ui_rect win;
        ui_rect want;
    } cases[] = {
        {{100, 100, 400, 400}, {100, 400, 400, 500}},  // below
        {{100, 550, 400, 680}, {100, 450, 400, 550}},  // above: the bottom would leave the area
        {{-50, 100, 200, 400}, {0, 400, 300, 500}},    // moved right onto the left edge
        {{900, 100, 1100, 400}, {700, 400, 1000, 500}}, // moved left to the right edge
    };
    // In the second case below would mean 680 to 780, past 700, so the list goes above at 550 -
    // 100 = 450. In the last case 900 + 300 passes 1000, so the left edge becomes 1000 - 300 =
    // 700.
    for (const tcase& c : cases)
        EXPECT_EQ(tun_links_place(list, c.win, &work), c.want) << c.win.left << "," << c.win.top;
    // Without a work area nothing is adjusted, and the list may reach past 1000 and 700.
    EXPECT_EQ(tun_links_place(list, {900, 650, 1100, 690}, nullptr), (ui_rect{900, 690, 1200, 790}));
}

// Ties one peer to one domain entry by name: vpn_domain must match a key in domains. The tests
// steer the rows by changing own, the peer's bits or the domain entry, then building the view
// again.
struct settings_rows : rows {
    shared_peer_cfg defaults;
    ui_domain_map domains;
    std::unique_ptr<peer> p = tunnel_peer();
    shared_peer_cfg own;

    settings_rows()
    {
        auto d = std::make_unique<ui_domain>();
        d->name = "Tarnell";
        d->kind = 11;
        d->cfg.l2 = false;
        d->cfg.mask = 0xFFFFFF00;
        domains["Tarnell"] = std::move(d);
        // The peer refers to this record and does not copy it here, so later changes to own reach
        // the rows without being assigned again.
        p->pc = &own;
        p->vpn_domain = "Tarnell";
        p->vip4_addr = 0x0A000002;
    }
};

// Muted marks a value that comes from the defaults, normal one that the peer's own record
// overrides. Links are a separate matter and depend on whether the peer is managed.
TEST_F(settings_rows, colours_by_override_and_the_managed_links)
{
    peer_settings_view v = peer_settings_rows(p.get(), defaults, domains, false);
    for (const peer_row* r : {&v.traffic, &v.auth, &v.enc, &v.zip}) {
        EXPECT_EQ(r->colour, row_colour::muted);
        EXPECT_TRUE(r->link);
    }
    EXPECT_EQ(v.status.text, "operational");
    EXPECT_EQ(v.mode.text, "IP tunneling");
    EXPECT_TRUE(v.address_rows);
    EXPECT_EQ(v.address.text, "10.0.0.2");
    EXPECT_EQ(v.alias.text, "not set");
    EXPECT_TRUE(v.alias.link);

    own.mask = PC_sa_opt;
    // The two options share one group bit, so the colour has to follow sa_mask. 0x3 covers
    // encryption only, and compression stays muted although PC_sa_opt is set.
    own.sa_mask = 0x3;
    own.sa_options = 0x1;
    // The last argument marks the peer as managed. It takes the links off the four option rows,
    // while the alias can still be edited.
    v = peer_settings_rows(p.get(), defaults, domains, true);
    EXPECT_EQ(v.enc.colour, row_colour::normal);
    EXPECT_EQ(v.zip.colour, row_colour::muted);
    EXPECT_FALSE(v.traffic.link || v.auth.link || v.enc.link || v.zip.link);
    EXPECT_TRUE(v.alias.link);

    // A mobile peer: "n/a" without links.
    p->bits |= PB_mobile;
    v = peer_settings_rows(p.get(), defaults, domains, false);
    EXPECT_EQ(v.auth.text, "n/a");
    EXPECT_FALSE(v.enc.link);
    EXPECT_EQ(v.enc.colour, row_colour::normal);
}

TEST_F(settings_rows, domain_status_mode_and_addresses)
{
    // The domain was deleted: red, and no mode or address rows.
    own.mask = PC_domain;
    // The override counts, not p->vpn_domain, which still names an existing domain. "Gone" is not
    // in the map, so there is no configuration from which to fill the mode and address rows.
    own.domain = "Gone";
    peer_settings_view v = peer_settings_rows(p.get(), defaults, domains, false);
    EXPECT_EQ(v.status.text, "domain no longer exists");
    EXPECT_EQ(v.status.colour, row_colour::red);
    EXPECT_TRUE(v.status.image && v.status.link);
    EXPECT_FALSE(v.mode_label || v.mode.shown || v.address_rows);
    EXPECT_EQ(peer_status_details_text(*p, defaults, domains), uint32_t(IDS_VPN_E_DOMAIN));

    // With the group bit cleared, own.domain is ignored and the status follows the "Tarnell" entry
    // again, whose kind the loop below changes.
    own.mask = 0;
    struct tcase {
        uint8_t kind;
        const char* text;
        row_colour colour;
        uint32_t details;
    } cases[] = {
        {11, "operational", row_colour::normal, 0},
        {7, "network adapter error", row_colour::red, IDS_VPN_E_DOWN},
        {10, "network adapter error", row_colour::red, IDS_VPN_E_CONFIG},
        {8, "disabled", row_colour::red, IDS_VPN_E_DISABLED},
        {12, "n/a", row_colour::normal, 0},
    };
    for (const tcase& c : cases) {
        domains["Tarnell"]->kind = c.kind;
        v = peer_settings_rows(p.get(), defaults, domains, false);
        EXPECT_EQ(v.status.text, c.text) << int(c.kind);
        EXPECT_EQ(v.status.colour, c.colour) << int(c.kind);
        // In these cases a row has a link exactly when it is red, and the details text is nonzero
        // for the same ones. Kinds 7 and 10 share a row text and differ only in the details.
        EXPECT_EQ(v.status.link, c.colour == row_colour::red) << int(c.kind);
        EXPECT_EQ(peer_status_details_text(*p, defaults, domains), c.details) << int(c.kind);
    }

    // A mode mismatch; the peer itself in Ethernet mode.
    p->status_bits = PF_mode_mismatch;
    // The domain has l2 false and the peer reports 1, so the details must name the peer as the
    // side in Ethernet mode.
    p->rvpn_l2 = 1;
    v = peer_settings_rows(p.get(), defaults, domains, false);
    EXPECT_EQ(v.mode.colour, row_colour::red);
    EXPECT_TRUE(v.mode.link);
    EXPECT_EQ(peer_mode_details_text(*p), uint32_t(IDS_VPN_E_PEER_L2));

    // IPv6 beside IPv4, then IPv6 only; an alias with an address warning.
    p->status_bits = 0x80000;
    p->bits |= PB_ipv6;
    p->vip6_addr[0] = 0xFD;
    p->vip6_addr[15] = 1;
    own.mask = PC_alias;
    // 0x0A000063 is 10.0.0.99. Once an alias is set, the address warning moves to its row: the
    // alias turns red with the image, and the address row keeps just its link.
    own.alias_addr = 0x0A000063;
    v = peer_settings_rows(p.get(), defaults, domains, false);
    EXPECT_EQ(v.address.text, "10.0.0.2");
    EXPECT_TRUE(v.address2.shown);
    EXPECT_EQ(v.address2.text, "fd00::1");
    EXPECT_EQ(v.alias.text, "10.0.0.99");
    EXPECT_EQ(v.alias.colour, row_colour::red);
    EXPECT_TRUE(v.alias.image);
    EXPECT_FALSE(v.address.image);
    EXPECT_TRUE(v.address.link);
    // With IPv6 only, the IPv6 address moves up into the first row and the second is hidden,
    // although vip4_addr is still set.
    p->bits |= PB_ipv6_only;
    v = peer_settings_rows(p.get(), defaults, domains, false);
    EXPECT_EQ(v.address.text, "fd00::1");
    EXPECT_FALSE(v.address2.shown);

    // Ethernet mode: no address rows; no options record: "n/a" throughout.
    domains["Tarnell"]->cfg.l2 = true;
    EXPECT_FALSE(peer_settings_rows(p.get(), defaults, domains, false).address_rows);
    // Unlike the deleted domain above, a missing options record keeps the mode label visible. The
    // rows read "n/a" and offer no links, since there is no record to edit.
    p->pc = nullptr;
    v = peer_settings_rows(p.get(), defaults, domains, false);
    EXPECT_EQ(v.traffic.text, "n/a");
    EXPECT_EQ(v.status.text, "n/a");
    EXPECT_FALSE(v.traffic.link || v.status.link || v.address_rows);
    EXPECT_TRUE(v.mode_label);
}

// Several flags can be set at once, but one text is returned. The first case sets 0x100000 and
// 0x80000 with a matching peer present, and the unusable address wins over the shared one.
TEST_F(settings_rows, the_address_warning_is_the_first_check_that_applies)
{
    ui_peer_map peers;
    struct tcase {
        uint32_t flags;
        bool other_there;
        // The backslash in '?\?' keeps the compiler from reading the question marks and the quote
        // as a trigraph. The text itself is two question marks, used when no peer with the same
        // address is found.
        const char* text;
    } cases[] = {
        {0x100000 | 0x80000, true, "Peer's effective IP address is unusable"},
        {0x80000, false, "This address is also used by the '?\?' peer"},
        // Another user's nickname goes in as plain text.
        {0x80000, true, "This address is also used by the '%n%s' peer"},
        {0x800000, false, "Peer is using 10.9.8.7/24"},
        {0x1000000, false, "Peer is using IP from a different subnet."},
        {0, false, ""},
    };
    p->rvpn_ip4 = 0x0A090807;
    for (const tcase& c : cases) {
        // Without this, the peer added by one case would still be found in the next.
        peers.clear();
        if (c.other_there) {
            auto other = std::make_unique<win32_peer>();
            other->nickname = "%n%s";
            // The same address as the peer under test, which is how the warning finds the nickname
            // to show.
            other->vip4_addr = 0x0A000002;
            peers["222"] = std::move(other);
        }
        p->status_bits = c.flags;
        EXPECT_EQ(peer_address_warning(*p, peers, domains), c.text) << c.flags;
    }
    // A peer whose domain the model lacks gets none.
    p->status_bits = 0x100000;
    p->vpn_domain = "Gone";
    EXPECT_EQ(peer_address_warning(*p, peers, domains), "");
}

} // namespace
