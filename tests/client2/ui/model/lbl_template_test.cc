// Peer label templates: parsing by the longest macro name, rendering every
// macro for a peer, and the custom command's argument vector.

#include "client2/ui/model/lbl_template.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/model/ui_model.h"

#include <gtest/gtest.h>

namespace {

// The items as text: macros by name, literals quoted.
std::string shape(const lbl_list& list)
{
    std::string out;
    for (const auto& item : list) {
        if (!out.empty())
            out += ",";
        // Whatever is not a macro is taken for a literal by the unchecked static_cast below, so a
        // third kind of item would need its own branch before it.
        if (auto* m = dynamic_cast<const lbl_macro*>(item.get()))
            out += m->entry.name;
        else
            out += "'" + static_cast<const lbl_string*>(item.get())->text + "'";
    }
    return out;
}

// p may be null, which the statistics test uses. The windows are default ones, so the texts depend
// on the template and the peer alone.
std::string render(const std::string& text, const peer* p)
{
    lbl_list list;
    lbl_parse(list, text);
    return lbl_render(list, p, stats_windows{});
}

// Holds the peer together with the config and domain it points to. Once those pointers are set, a
// copy would still refer to the original's members, so tests build a fresh one in place.
struct test_peer {
    win32_peer p;
    shared_peer_cfg pc;
    ui_domain domain;

    test_peer()
    {
        p.id = "090-123-456";
        p.nickname = "anna";
        // The highest byte is the first number: 0x0A010203 reads 10.1.2.3. The last four bytes of
        // the IPv6 address repeat it, hence the "a01:203" at its end, and the zeros before them
        // shrink to "::".
        p.vip4_addr = 0x0A010203;
        p.vip6_addr = {0xfd, 0x54, 0x61, 0x72, 0x6e, 0x65, 0x6c, 0x6c, 0, 0, 0, 0, 0x0a, 0x01, 0x02, 0x03};
        pc.alias_addr = 0x05010203;
    }
    // alias_addr is filled in from the start but shows up only after this call; without it
    // $IPALIAS renders "-".
    void alias() { pc.mask = 0x800, p.pc = &pc; }
};

} // namespace

TEST(lbl_template, parse)
{
    // $VIP6 must not become $VIP and a '6', while $RXx falls back to $RX with 'x' left over. Names
    // are case-sensitive, and a '$' that starts no macro joins the literal around it, so "a$$ID"
    // gives 'a$' and then $ID.
    struct tcase {
        const char* text;
        const char* shape;
    } cases[] = {
        {"$NICK - $VIP", "$NICK,' - ',$VIP"},
        {"$VIP6", "$VIP6"},
        {"$IPALIAS", "$IPALIAS"},
        {"$RX_SPEED", "$RX_SPEED"},
        {"$RXx", "$RX,'x'"},
        {"$nick $", "'$nick $'"},
        {"a$$ID", "'a$',$ID"},
        {"ü$IPß", "'ü',$IP,'ß'"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        lbl_list list;
        // The stale item proves that lbl_parse replaces the list instead of adding to it; the uses
        // test relies on that when it parses into one list again and again.
        list.push_back(std::make_unique<lbl_string>("old"));
        lbl_parse(list, c.text);
        EXPECT_EQ(shape(list), c.shape);
    }
}

TEST(lbl_template, uses)
{
    lbl_list list;
    lbl_parse(list, "$NICK - $VIP");
    EXPECT_FALSE(lbl_uses(list, LBL_stats));
    EXPECT_TRUE(lbl_uses(list, LBL_ident));
    // Each macro is tried alone, so one missing its statistics mark cannot hide behind another.
    // The literal in front adds no use of its own.
    for (const char* m : {"$PING", "$RX", "$RX_LOSS", "$RX_SPEED", "$TX", "$TX_LOSS", "$TX_SPEED"}) {
        lbl_parse(list, std::string("x ") + m);
        EXPECT_TRUE(lbl_uses(list, LBL_stats)) << m;
        EXPECT_FALSE(lbl_uses(list, LBL_ident)) << m;
    }
}

TEST(lbl_template, identity_macros)
{
    // A leading '*' marks an alias. $VIP and $VIP4 prefer the alias, $IP ignores it. With bits
    // 0x20 $VIP shows both addresses, with 0xA0 just the IPv6 one, unless the domain is roaming:
    // then the IPv4 alias appears in spite of those bits.
    struct tcase {
        const char* name;
        const char* text;
        uint32_t bits;
        bool alias;
        bool roaming;
        const char* out;
    } cases[] = {
        {"id and nick", "$ID $NICK", 0, false, false, "090-123-456 anna"},
        {"VIP without IPv6", "$VIP", 0, false, false, "10.1.2.3"},
        {"VIP4 with alias", "$VIP4", 0, true, false, "*5.1.2.3"},
        {"IP never the alias", "$IP", 0, true, false, "10.1.2.3"},
        {"IPALIAS", "$IPALIAS", 0, true, false, "*5.1.2.3"},
        {"IPALIAS without", "$IPALIAS", 0, false, false, "-"},
        {"VIP6", "$VIP6", 0, false, false, "fd54:6172:6e65:6c6c::a01:203"},
        {"VIP with IPv6 on", "$VIP", 0x20, false, false, "10.1.2.3 / fd54:6172:6e65:6c6c::a01:203"},
        {"VIP with IPv6 only", "$VIP", 0xA0, false, false, "fd54:6172:6e65:6c6c::a01:203"},
        {"VIP in a roaming domain", "$VIP", 0xA0, true, true, "*5.1.2.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_peer t;
        t.p.bits = c.bits;
        if (c.alias)
            t.alias();
        t.domain.roaming = c.roaming;
        t.p.domain = &t.domain;
        EXPECT_EQ(render(c.text, &t.p), c.out);
    }
    test_peer t;
    // An empty nickname gets a placeholder, so the label does not come out blank.
    t.p.nickname.clear();
    EXPECT_EQ(render("$NICK", &t.p), "...");
}

// Statistics macros: "-" for a peer without a link, "n/a" without samples,
// the value otherwise; the byte counters count from the last reset.
TEST(lbl_template, statistics_macros)
{
    test_peer t;
    EXPECT_EQ(render("$PING|$RX_SPEED|$TX_LOSS", &t.p), "-|-|-");
    EXPECT_EQ(render("$PING", nullptr), "-");

    auto l = std::make_unique<peer_link>();
    l->kind = LINK_T_direct;
    t.p.tunnel.links.push_back(std::move(l));
    t.p.state = 4;
    // best is a plain pointer to a link that links owns, so it is valid as long as that link stays
    // in the list.
    t.p.tunnel.best = t.p.tunnel.links[0].get();
    // The link exists but no cache bit is set, so there is no sample to show yet.
    EXPECT_EQ(render("$PING", &t.p), "n/a");

    peer_link& best = *t.p.tunnel.best;
    best.rtt = 35;
    best.loss_in = 3;
    best.speed_out = 20480;
    // The cache bits say which of the fields above hold a value. Here 20480 / 1024 gives the 20.00
    // KBps.
    best.cache = SC_rtt | SC_loss | SC_speed;
    EXPECT_EQ(render("$PING $RX_LOSS $TX_SPEED", &t.p), "35 ms 3 % 20.00 KBps");

    t.p.tunnel.stats.payload_in.total = 20000;
    // The shown count is the total less this base: 20000 - 1000 = 19000 bytes, and 19000 / 1024 =
    // 18.55 KB. The outgoing side has no base set here and stays below 1024, so it is shown in
    // bytes.
    t.p.tunnel.base_payload_in = 1000;
    t.p.tunnel.stats.payload_out.total = 100;
    EXPECT_EQ(render("$RX $TX", &t.p), "18.55 KB 100 B");
}

// From the counts of the best link's last minute to the shown text: a loss
// stays within 0 to 100 % whatever the engine's record says (a peer's
// keep-alive once made it billions of percent).
TEST(lbl_template, losses_show_within_0_and_100_percent)
{
    // Loss is lost / total * 100 with the fraction dropped, so 2 of 3 gives 66. A total of 0 gives
    // 0 instead of a division by zero, and 12 lost of 11 is held at 100. Four billion times 100
    // does not fit in 32 bits, yet that row must end at 100 too.
    struct row {
        uint32_t sent, lost_of_sent, received, lost_of_received;
        const char* shown; // "$TX_LOSS $RX_LOSS"
    } rows[] = {
        {100, 5, 200, 50, "5 % 25 %"},
        {0, 5, 0, 7, "0 % 0 %"},
        {11, 11, 11, 12, "100 % 100 %"},
        {11, 4000000000u, 11, 4000000000u, "100 % 100 %"},
        {3, 1, 3, 2, "33 % 66 %"},
    };
    for (const row& r : rows) {
        test_peer t;
        t.p.tunnel.links.push_back(std::make_unique<peer_link>());
        t.p.state = 4;
        peer_link& best = *t.p.tunnel.links[0];
        t.p.tunnel.best = &best;
        // 100000 / 1000 = 100 buckets lie between first and last, so index 99 used below is the
        // one just before last. No cache bit is set, so the losses have to come from these counts.
        t.p.tunnel.ctrl.width = 1000;
        t.p.tunnel.ctrl.first = 0;
        t.p.tunnel.ctrl.last = 100000;
        link_stats& s = best.stats;
        // The sequences need their size before the writes to index 99 below.
        for (stats_seq* q : {&s.packets_out, &s.lost_out, &s.packets_in, &s.lost_in, &s.payload_out})
            q->buckets.assign(300, 0);
        s.packets_out.buckets[99] = r.sent;
        s.lost_out.buckets[99] = r.lost_of_sent;
        s.packets_in.buckets[99] = r.received;
        s.lost_in.buckets[99] = r.lost_of_received;
        EXPECT_EQ(render("$TX_LOSS $RX_LOSS", &t.p), r.shown) << r.sent << " " << r.lost_of_received;
    }
}

TEST(lbl_template, help_texts)
{
    EXPECT_EQ(lbl_help_text("$PING"), "Ping roundtrip time");
    EXPECT_EQ(lbl_help_text("$VIP"), "Virtual IP address");
    // $VIP4 renders like the other macros but has no help text, and the answer is then an empty
    // string.
    EXPECT_EQ(lbl_help_text("$VIP4"), "");
}

// The custom command: words first, then macros, so a nickname stays one
// argument whatever it holds.
TEST(lbl_template, command_argv)
{
    // Spaces and tabs separate words, and those at either end add no empty argument, while a
    // quoted "" does. A backslash escapes a quote and is otherwise kept, as in C:\dir. Quotes
    // inside a nickname are not parsed, because the words are already split when it is put in.
    struct tcase {
        const char* command;
        const char* nick;
        std::vector<std::string> argv;
    } cases[] = {
        {"ping -c 1 \"$NICK\"", "a b; rm x", {"ping", "-c", "1", "a b; rm x"}},
        {"ping -c 1 $NICK", "a b; rm x", {"ping", "-c", "1", "a b; rm x"}},
        {"echo $NICK", "\"x\" y", {"echo", "\"x\" y"}},
        {"say \"he said \\\"hi\\\"\" $ID", "n", {"say", "he said \"hi\"", "090-123-456"}},
        {"  open\t\"\" C:\\dir  ", "n", {"open", "", "C:\\dir"}},
        {"", "n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        test_peer t;
        t.p.nickname = c.nick;
        EXPECT_EQ(lbl_command_argv(c.command, &t.p, stats_windows{}), c.argv);
    }
}
