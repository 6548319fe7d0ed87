// The main window's tree rows as pixels, and the mouse on them: the
// warning and problem icons with their balloons, the balloon that opens a
// peer's window, the expand button, the double click's actions and the
// hover tip.

#include "client2/ui/text/lng.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/main_window/chat_router.h"
#include "client2/ui/win32/chat/dialog_chat_peer.h"
#include "client2/ui/win32/main_window/main_link_events.h"
#include "client2/ui/win32/main_window/tree_texts.h"
#include "support/recording_tray_icon.h"

#include "../../recording_sound_player.h"
#include "../recording_launcher.h"
#include "tree_fixture.h"
#include "tree_pixels.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t NET_gateway_mouse = 0x40000;
constexpr uint32_t online_colour = 0x000000;
constexpr uint32_t offline_colour = 0x898989;

struct tree_mouse : ::testing::Test, tree_fixture {
    tree_mouse()
    {
        main.show();
        QApplication::processEvents();
    }

    // A network "1" whose VPN domain "d1" has this error word, and a member
    // "bob" with a link, these problem bits and the same domain.
    void network_with_domain(uint32_t error_word, uint32_t peer_bits, bool l2)
    {
        shared_network n = net("1", "lab");
        n.vpn_domain = "d1";
        send_network(n);
        domain_info d;
        d.name = "d1";
        d.network = "1";
        d.kind = 4;
        d.status = error_word;
        d.cfg.l2 = l2;
        send_domain(d);
        send_peer("200-000-001", "bob", 1, peer_bits, 0, "d1");
        send_member("1", "200-000-001");
        network("1")->sta->expanded = true;
        tree().Expand(item_of(network("1")), tree_expand::expand);
        QApplication::processEvents();
    }

    void click(const QPoint& pt) { QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, pt); }
    // QTest's double click on a widget sends no release and then counts the
    // button as held, which changes how its later moves are delivered; the
    // release ends the gesture as a mouse does.
    void dbl_click(const QPoint& pt)
    {
        QTest::mouseDClick(tree().viewport(), Qt::LeftButton, {}, pt);
        QTest::mouseRelease(tree().viewport(), Qt::LeftButton, {}, pt);
    }
    int w() const { return 22; }   // a network strip frame
    int w13() const { return 18; } // a member strip frame
};

TEST_F(tree_mouse, warning_icon_and_its_balloon)
{
    // Acceptance 5, first half.
    network_with_domain(0xC, 0, true);
    tree_item net = item_of(network("1"));
    const QRect row = tree_row(tree(), net);
    const int W = tree().viewport()->width();
    const QRect zone(W - 2 * w(), row.top(), w(), row.height());
    const QImage with = tree_picture(tree());

    send_domain([] {
        domain_info d;
        d.name = "d1";
        d.network = "1";
        d.kind = 4;
        d.cfg.l2 = true;
        return d;
    }());
    QApplication::processEvents();
    const QImage without = tree_picture(tree());
    EXPECT_NE(with.copy(zone), without.copy(zone));

    network_with_domain(0xC, 0, true);
    click(at(net, W - 2 * w() + 4));
    EXPECT_EQ(main.main_tree().error_balloon.shown_text().toStdString(), lng_text(1, 521, 0));
    EXPECT_EQ(lng_text(1, 521, 0), "Adapter's IP address is unusable.\nPeer(s) are not accessible via VPN.");
    EXPECT_TRUE(main.main_tree().balloon_subject.empty());
    // 0x6 shows the text of bit 0x2; higher bits alone show none.
    EXPECT_EQ(tree_domain_error_text(0x6), 520u);
    EXPECT_EQ(tree_domain_error_text(0x30), 0u);
}

TEST_F(tree_mouse, problem_icon_balloon_opens_the_peer_window)
{
    // Acceptance 5, second half.
    network_with_domain(0, 0x00080000, false);
    win32_peer* bob = peer("200-000-001");
    EXPECT_TRUE(tree_peer_problem(bob));
    tree_item item = item_of(member("1", "200-000-001"));
    const QRect row = tree_row(tree(), item);
    const int W = tree().viewport()->width();
    const QRect zone(W - w13(), row.top(), w13(), row.height());
    EXPECT_NE(count_colour(tree_picture(tree()), zone, 0xFFFFFF), zone.width() * zone.height());

    click(at(item, W - w13() / 2));
    EXPECT_EQ(main.main_tree().error_balloon.shown_text().toStdString(), lng_text(1, 388, 0));
    EXPECT_EQ(main.main_tree().balloon_subject, "200-000-001");
    QTest::mouseClick(&main.main_tree().error_balloon, Qt::LeftButton, {}, QPoint(20, 20));
    QApplication::processEvents();
    ASSERT_FALSE(dialogs.calls.empty());
    EXPECT_EQ(dialogs.calls.back(), "open peer window 200-000-001 lock 0");

    // The mask's cases: no link, or a link without a domain (or a layer-2
    // one), clears the address bits; "blocked" alone never counts.
    struct {
        size_t links;
        bool domain, l2;
        uint32_t bits;
        bool problem;
    } cases[] = {
        {0, true, false, 0x00080000, false}, {1, false, false, 0x00080000, false},
        {1, true, true, 0x00080000, false},  {1, true, false, 0x00080000, true},
        {1, true, false, 0x4000, false},     {1, false, false, 0x2000000, true},
    };
    ui_domain d;
    for (const auto& c : cases) {
        win32_peer p;
        p.state = 4;
        p.status_bits = c.bits;
        for (size_t i = 0; i < c.links; ++i)
            p.tunnel.links.push_back(std::make_unique<peer_link>());
        d.cfg.l2 = c.l2;
        p.domain = c.domain ? &d : nullptr;
        EXPECT_EQ(tree_peer_problem(&p), c.problem) << c.links << c.domain << c.l2 << std::hex << c.bits;
    }
}

TEST_F(tree_mouse, labels_in_the_online_and_offline_colours)
{
    send_network(net("1", "lab"));
    send_peer("200-000-001", "bobbobbob", 1);
    send_member("1", "200-000-001");
    network("1")->sta->expanded = true;
    tree().Expand(item_of(network("1")), tree_expand::expand);
    QApplication::processEvents();
    tree_item item = item_of(member("1", "200-000-001"));
    QRect text = tree_row(tree(), item).adjusted(40, 0, -w13(), 0);
    QImage img = tree_picture(tree());
    EXPECT_GT(count_colour(img, text, online_colour), 0);
    EXPECT_EQ(count_colour(img, text, offline_colour), 0);

    send_member("1", "200-000-001", false);
    QApplication::processEvents();
    img = tree_picture(tree());
    EXPECT_EQ(count_colour(img, text, online_colour), 0);
    EXPECT_GT(count_colour(img, text, offline_colour), 0);
}

TEST_F(tree_mouse, long_names_make_room_for_the_busy_spinner)
{
    shared_network n = net("1", std::string(60, 'W'), 0x2 | NET_gateway_mouse);
    n.vpn_domain = "d1";
    send_network(n);
    domain_info d;
    d.name = "d1";
    d.network = "1";
    d.roaming = 1;
    d.kind = 8;
    send_domain(d);
    QApplication::processEvents();
    const QImage long_name = tree_picture(tree());
    // The counter's tip limit is recorded by the drawing.
    EXPECT_GT(network("1")->tip_limit, 0);
    n.name = "W";
    send_network(n);
    QApplication::processEvents();
    const QImage short_name = tree_picture(tree());
    EXPECT_NE(long_name, short_name);
}

TEST_F(tree_mouse, expand_button_toggles_the_remembered_expansion)
{
    send_network(net("1", "lab"));
    send_peer("200-000-001", "bob");
    send_member("1", "200-000-001");
    win32_network* n = network("1");
    tree_item item = item_of(n);
    const bool before = n->sta->expanded;
    f.sta.changed = false;
    click(at(item, -w() / 2));
    EXPECT_EQ(n->sta->expanded, !before);
    EXPECT_EQ(tree().IsExpanded(item), !before);
    EXPECT_TRUE(f.sta.changed);
    click(at(item, -w() / 2));
    EXPECT_EQ(n->sta->expanded, before);
}

TEST_F(tree_mouse, double_click_takes_a_network_online_or_offline)
{
    // Acceptance 6.
    shared_network n = net("1", "lab", 0x2, 0x4);
    send_network(n);
    tree_item item = item_of(network("1"));
    ui_set_ack_cb(f.u, nullptr);
    f.link.sent.clear();
    dbl_click(at(item, 60));
    ASSERT_FALSE(f.link.sent.empty());
    EXPECT_EQ(last_sent(), network_op("1", 1));
    EXPECT_EQ(f.u.ack_cb(), static_cast<ui_ack_cb*>(&main.link_events()));
    EXPECT_EQ(main.link_events().pending_network_id(), "1");

    n.online = 1;
    send_network(n);
    ui_set_ack_cb(f.u, nullptr);
    main.link_events().on_ack(0, 0);
    dbl_click(at(item, 60));
    EXPECT_EQ(last_sent(), network_op("1", 2));
    EXPECT_EQ(f.u.ack_cb(), nullptr);
    EXPECT_TRUE(main.link_events().pending_network_id().empty());

    // A gateway network whose domain opens sends nothing; nor does an
    // offline engine.
    n.bits |= NET_gateway_mouse;
    n.vpn_domain = "d1";
    send_network(n);
    domain_info d;
    d.name = "d1";
    d.network = "1";
    d.roaming = 1;
    d.kind = 8;
    send_domain(d);
    f.link.sent.clear();
    dbl_click(at(item, 60));
    EXPECT_TRUE(f.link.sent.empty());
}

TEST_F(tree_mouse, clicks_while_changes_wait_only_apply_them)
{
    send_network(net("1", "lab", 0x2, 0x4));
    tree_item item = item_of(network("1"));
    batch(true);
    send_network(net("2", "more", 0x2, 0x4));
    f.link.sent.clear();
    main.main_tree().OnTreeDblClick(at(item, 60));
    EXPECT_TRUE(f.link.sent.empty());
    EXPECT_EQ(texts(), (std::vector<std::string>{"lab", "more"}));
    main.main_tree().OnTreeDblClick(at(item, 60));
    EXPECT_EQ(last_sent(), network_op("1", 1));
    batch(false);
}

TEST_F(tree_mouse, double_click_on_a_member_by_setting)
{
    recording_launcher launcher;
    auto player = std::make_unique<recording_sound_player>();
    recording_sound_player* sound = player.get();
    main.chats().set_sound_player(std::move(player));
    f.sta.bits = 0x1000;
    send_network(net("1", "lab"));
    send_peer("200-000-001", "bob", 0);
    send_member("1", "200-000-001");
    network("1")->sta->expanded = true;
    tree().Expand(item_of(network("1")), tree_expand::expand);
    QApplication::processEvents();
    tree_item item = item_of(member("1", "200-000-001"));
    win32_peer* bob = peer("200-000-001");

    // The custom action (4) waits for a reachable peer: state 3 does nothing.
    f.cfg.dbl_click = 4;
    f.cfg.cust_act_cmd = u"echo $NICK";
    bob->state = 3;
    dbl_click(at(item, 60));
    EXPECT_TRUE(launcher.started.empty());
    bob->state = 4;
    dbl_click(at(item, 60));
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0], (std::vector<std::string>{"echo", "bob"}));

    // Chat (2) opens the peer's chat window.
    f.cfg.dbl_click = 2;
    dbl_click(at(item, 60));
    ASSERT_NE(main.chats().find_peer("200-000-001"), nullptr);
    EXPECT_TRUE(main.chats().find_peer("200-000-001")->isVisible());
    main.chats().find_peer("200-000-001")->hide();

    // The quick message (5) sends the clipboard; refused (the engine is
    // not online), it ends with the information sound.
    f.cfg.dbl_click = 5;
    QGuiApplication::clipboard()->setText("hello");
    f.sta.state = 2;
    dbl_click(at(item, 60));
    ASSERT_FALSE(sound->played.empty());
    EXPECT_EQ(sound->played.back(), "event dialog-information");
    f.sta.state = STATE_online;
    f.link.sent.clear();
    dbl_click(at(item, 60));
    ASSERT_FALSE(f.link.sent.empty());
    EXPECT_EQ(uint8_t(f.link.sent.back()[0]), IPC_im_message);
}

TEST_F(tree_mouse, hover_arms_the_tip_and_shows_it_after_its_timer)
{
    send_network(net("1", "lab"));
    send_peer("200-000-001", "bob");
    send_member("1", "200-000-001");
    network("1")->sta->expanded = true;
    tree().Expand(item_of(network("1")), tree_expand::expand);
    // A network row's tip zone ends before its member counter, which only
    // drawing the row measures: draw it now, not on some later turn of
    // the event loop.
    tree().viewport()->repaint();
    tree_item net = item_of(network("1"));
    tree_item bob = item_of(member("1", "200-000-001"));
    ASSERT_GT(network("1")->tip_limit, 0);

    QTest::mouseMove(tree().viewport(), at(net, 30));
    EXPECT_TRUE(main.main_tree().tree_tip_armed());
    EXPECT_TRUE(main.TimerRunning(TIMER_tree_tip));
    EXPECT_EQ(main.main_tree().tree_tip_text(), main.main_tree().TreeItemText(network("1")));
    // Over the member counter and the expand button: no tip.
    QTest::mouseMove(tree().viewport(), at(net, -5));
    EXPECT_FALSE(main.main_tree().tree_tip_armed());

    QTest::mouseMove(tree().viewport(), at(bob, 60));
    EXPECT_TRUE(main.main_tree().tree_tip_armed());
    main.OnTimer(TIMER_tree_tip);
    EXPECT_FALSE(main.main_tree().tree_tip_armed());
    EXPECT_EQ(main.main_tree().tree_balloon.shown_text(), main.main_tree().TreeItemText(member("1", "200-000-001")));
    // The problem icon's zone cancels it.
    QTest::mouseMove(tree().viewport(), at(bob, -3));
    EXPECT_EQ(main.main_tree().tree_balloon.shown_id(), 0u);
}

} // namespace
