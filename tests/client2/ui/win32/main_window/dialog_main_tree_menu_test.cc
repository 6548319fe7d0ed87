// The tree's context menus, read before they are tracked, and their
// commands carried out from the kept identifiers: the requests they send,
// the questions they ask, the dialogs they open and the programs they
// start.

#include "client2/ui/text/lng.h"
#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/controls/cx_menu_table.h"
#include "client2/ui/win32/main_window/main_link_events.h"
#include "support/box_watcher.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include "../recording_launcher.h"
#include "tree_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint32_t NET_gateway = 0x40000;

struct tree_menu : ::testing::Test, tree_fixture {
    using keep_t = main_tree_model::tree_menu_keep;

    // The menu's items as "id", "id-" (greyed) and "id*" (default); a
    // separator as "|".
    std::vector<std::string> items(tree_info* node, keep_t* keep_out = nullptr)
    {
        keep_t keep;
        std::unique_ptr<QMenu> menu(main.main_tree().BuildTreeMenu(static_cast<tree_item>(node->item), keep));
        if (keep_out)
            *keep_out = keep;
        std::vector<std::string> out;
        if (!menu)
            return out;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) {
                out.push_back("|");
                continue;
            }
            std::string s = std::to_string(cx_menu_command(a));
            if (!a->isEnabled())
                s += "-";
            if (menu->defaultAction() == a)
                s += "*";
            out.push_back(s);
        }
        return out;
    }
    QString text_of(tree_info* node, uint32_t cmd)
    {
        keep_t keep;
        std::unique_ptr<QMenu> menu(main.main_tree().BuildTreeMenu(static_cast<tree_item>(node->item), keep));
        return cx_menu_text(menu.get(), cx_menu_item::command(cmd));
    }
    static std::string s(uint32_t id) { return std::to_string(id); }
    // The entry of one command in an items() list; empty when absent.
    static std::string item_of_cmd(const std::vector<std::string>& v, uint32_t id)
    {
        for (const std::string& i : v)
            if (i.rfind(std::to_string(id), 0) == 0)
                return i;
        return {};
    }

    win32_member* bob_in(const shared_network& n, uint32_t flag_word = 0)
    {
        send_network(n);
        send_peer("200-000-001", "bob", 1, 0, flag_word);
        send_member(n.id, "200-000-001");
        return member(n.id, "200-000-001");
    }
};

TEST_F(tree_menu, network_menu_by_its_rules)
{
    // A mesh network without permissions while online: access, gateway,
    // leave, delete and both separators go; go online stays greyed.
    f.sta.bits = 0x1000;
    send_network(net("1", "lab", 0x2 | 0x4, 0));
    EXPECT_EQ(items(network("1")), (std::vector<std::string>{s(ID_NET_ONLINE) + "-*", s(ID_NET_CHAT)}));

    // Every permission, offline engine: both online items stay, greyed.
    f.sta.state = 2;
    send_network(net("2", "full", 0x2, 0x2 | 0x4 | 0x10 | 0x8000));
    EXPECT_EQ(items(network("2")),
              (std::vector<std::string>{s(ID_NET_ONLINE) + "-", s(ID_NET_OFFLINE) + "-", s(ID_NET_CHAT) + "-", "|",
                                        s(ID_NET_ACCESS) + "-", "|", s(ID_NET_LEAVE) + "-", s(ID_NET_DELETE) + "-"}));

    // Unread chat makes the chat item the default, enabled.
    f.sta.state = STATE_online;
    network("2")->unread = true;
    EXPECT_EQ(items(network("2"))[1], s(ID_NET_CHAT) + "*");

    // An owned network while attached offers the transfer to the account.
    shared_network own = net("3", "mine", 0x2, 0x4);
    own.owner = f.cfg.username;
    send_network(own);
    f.sta.bits2 = 0x80;
    f.sta.email = "a@b.example";
    f.link.sent.clear();
    EXPECT_EQ(text_of(network("3"), ID_NET_TRANSFER).toStdString(), "Transfer ownership to a@b.example");
    ASSERT_FALSE(f.link.sent.empty());
    EXPECT_EQ(uint8_t(f.link.sent.back()[0]), IPC_get_t2_info);
    f.sta.bits2 = 0;
    EXPECT_TRUE(text_of(network("3"), ID_NET_TRANSFER).isEmpty());

    // A gateway network whose domain opens greys online, offline, leave
    // and delete; without its domain it has no menu.
    shared_network gw = net("4", "gw", 0x2 | NET_gateway, 0x2 | 0x4 | 0x8000);
    gw.vpn_domain = "d4";
    send_network(gw);
    EXPECT_TRUE(items(network("4")).empty());
    domain_info d;
    d.name = "d4";
    d.network = "4";
    d.roaming = 1;
    d.gateway = 1;
    d.kind = 8;
    send_domain(d);
    EXPECT_EQ(items(network("4")),
              (std::vector<std::string>{s(ID_NET_ONLINE) + "-*", s(ID_NET_CHAT), "|", s(ID_NET_GW_SETTINGS), "|",
                                        s(ID_NET_LEAVE) + "-", s(ID_NET_DELETE) + "-"}));
    // A gateway network is activated rather than put online: the built-in
    // English has the gateway's words.
    EXPECT_EQ(text_of(network("4"), ID_NET_ONLINE).toStdString(), "Acti&vate");
}

TEST_F(tree_menu, peer_menu_by_its_rules)
{
    // Acceptance 7.
    f.sta.bits = 0x1000;
    win32_member* m = bob_in(net("1", "lab", 0x2, 0x20), 0x20);
    auto has = [](const std::vector<std::string>& v, uint32_t id) {
        for (const std::string& i : v)
            if (i.rfind(std::to_string(id), 0) == 0)
                return true;
        return false;
    };
    std::vector<std::string> v = items(m);
    EXPECT_TRUE(has(v, ID_PEER_COPY_ADDR4));
    EXPECT_TRUE(has(v, ID_PEER_COPY_ADDR6));
    EXPECT_FALSE(has(v, ID_PEER_CUSTOM));
    EXPECT_FALSE(has(v, ID_PEER_QUICK_IM));
    EXPECT_EQ(text_of(m, ID_PEER_PINGCLIENTID).toStdString(), "Ping 200-000-001.local");
    EXPECT_EQ(text_of(m, ID_PEER_COPY_CLIENTID).toStdString(), "Copy 200-000-001.local");

    ASSERT_TRUE(lng_parse("IDM_PEER.ID_PEER_COPY_ADDR = \"Copy &address\"\n"
                          "IDM_PEER.ID_PEER_PINGCLIENTID = \"Ping %d\"\n"));
    send_peer("200-000-001", "bob", 1, 0, 0x20 | 0x80);
    v = items(m);
    EXPECT_FALSE(has(v, ID_PEER_COPY_ADDR4));
    EXPECT_TRUE(has(v, ID_PEER_COPY_ADDR6));
    EXPECT_EQ(text_of(m, ID_PEER_COPY_ADDR6).toStdString(), "Copy &address");
    // A translation with other conversions falls back to the own format.
    EXPECT_EQ(text_of(m, ID_PEER_PINGCLIENTID).toStdString(), "Ping 200-000-001.local");
    send_peer("200-000-001", "bob", 1, 0, 0);
    EXPECT_EQ(text_of(m, ID_PEER_COPY_ADDR4).toStdString(), "Copy &address");
    lng_parse("");
    // The built-in English has the one copy item's text too.
    EXPECT_EQ(text_of(m, ID_PEER_COPY_ADDR4).toStdString(), "Copy &address");

    // Evict greyed for the own client; Ping the default with DblClick 1,
    // Browse with 3 even when greyed.
    f.cfg.dbl_click = 1;
    EXPECT_TRUE(has(items(m), ID_PEER_EVICT));
    EXPECT_EQ(item_of_cmd(items(m), ID_PEER_PING), s(ID_PEER_PING) + "*");
    send_peer(f.cfg.username, "me", 1);
    send_member("1", f.cfg.username);
    EXPECT_EQ(item_of_cmd(items(member("1", f.cfg.username)), ID_PEER_EVICT), s(ID_PEER_EVICT) + "-");
    f.cfg.dbl_click = 3;
    peer("200-000-001")->state = 3;
    EXPECT_EQ(item_of_cmd(items(m), ID_PEER_BROWSE), s(ID_PEER_BROWSE) + "-*");

    // Without the evict permission, evict and its separator go; the custom
    // item shows with its text when asked for.
    f.cfg.cust_act_show = true;
    f.cfg.cust_act_txt = u"Open share";
    win32_member* other = nullptr;
    {
        send_network(net("2", "lab2", 0x2, 0));
        send_member("2", "200-000-001");
        other = member("2", "200-000-001");
    }
    v = items(other);
    EXPECT_EQ(v.front(), s(ID_PEER_CUSTOM));
    EXPECT_EQ(text_of(other, ID_PEER_CUSTOM).toStdString(), "Open share");
    EXPECT_FALSE(has(v, ID_PEER_EVICT));
    // Copy Client ID, the separator after the copy items, Details.
    ASSERT_GE(v.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(v.end() - 3, v.end()),
              (std::vector<std::string>{s(ID_PEER_COPY_CLIENTID), "|", s(ID_PEER_PROPERTIES)}));
}

TEST_F(tree_menu, requests_menu_and_its_commands)
{
    shared_network n = net("1", "lab", 0x2, 0x200);
    n.join_requests = {"300-000-001"};
    send_network(n);
    tree_info* req = tree().GetItemData(tree().GetChildItem(item_of(network("1"))));
    keep_t keep;
    EXPECT_EQ(items(req, &keep), (std::vector<std::string>{s(ID_APPROVE), s(ID_REJECT)}));
    f.sta.state = 2;
    EXPECT_EQ(items(req), (std::vector<std::string>{s(ID_APPROVE) + "-", s(ID_REJECT) + "-"}));
    f.sta.state = STATE_online;

    for (bool approve : {true, false}) {
        main.main_tree().OnTreeMenuCommand(approve ? ID_APPROVE : ID_REJECT, keep);
        bytes want(1, char(IPC_del_jreq));
        msg_put_string(want, "1");
        msg_put_string(want, "300-000-001");
        msg_put_u8(want, approve ? 1 : 0);
        EXPECT_EQ(last_sent(), want);
    }
    n.perm = 0;
    send_network(n);
    req = tree().GetItemData(tree().GetChildItem(item_of(network("1"))));
    EXPECT_TRUE(items(req).empty());
}

TEST_F(tree_menu, network_commands_from_kept_identifiers)
{
    send_network(net("1", "lab", 0x2, 0xFFFF));
    keep_t keep;
    items(network("1"), &keep);
    EXPECT_EQ(keep.network_id, "1");

    ui_set_ack_cb(f.u, nullptr);
    main.main_tree().OnTreeMenuCommand(ID_NET_ONLINE, keep);
    EXPECT_EQ(last_sent(), network_op("1", 1));
    EXPECT_EQ(f.u.ack_cb(), static_cast<ui_ack_cb*>(&main.link_events()));
    EXPECT_EQ(main.link_events().pending_network_id(), "1");
    main.main_tree().OnTreeMenuCommand(ID_NET_LEAVE, keep);
    EXPECT_EQ(last_sent(), network_op("1", 3));
    main.main_tree().OnTreeMenuCommand(ID_NET_ACCESS, keep);
    EXPECT_EQ(dialogs.calls.back(), "network access 1 lock 0");

    // Delete asks; a network deleted while the question is open makes Yes
    // send nothing.
    box_watcher boxes;
    boxes.during = [this] { send_del(IPC_del_network, "1"); };
    f.link.sent.clear();
    main.main_tree().OnTreeMenuCommand(ID_NET_DELETE, keep);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].find(lng_text(1, 353, 0)), std::string::npos);
    EXPECT_TRUE(f.link.sent.empty());
    // Going offline sends by the kept id even without the network.
    main.main_tree().OnTreeMenuCommand(ID_NET_OFFLINE, keep);
    EXPECT_EQ(last_sent(), network_op("1", 2));

    // Yes on a network that stays deletes it; the transfer asks the same
    // way and sends with the window as the answer's receiver.
    send_network(net("2", "two", 0x2, 0xFFFF));
    items(network("2"), &keep);
    boxes.during = nullptr;
    main.main_tree().OnTreeMenuCommand(ID_NET_DELETE, keep);
    EXPECT_EQ(last_sent(), network_op("2", 4));
    ui_set_ack_cb(f.u, nullptr);
    f.sta.email = "a@b.example";
    main.main_tree().OnTreeMenuCommand(ID_NET_TRANSFER, keep);
    EXPECT_NE(boxes.boxes.back().find("transfer this network to a@b.example?"), std::string::npos);
    bytes want(1, char(IPC_transfer_nw_ownship));
    msg_put_string(want, "2");
    EXPECT_EQ(last_sent(), want);
    EXPECT_EQ(f.u.ack_cb(), static_cast<ui_ack_cb*>(&main.link_events()));
}

TEST_F(tree_menu, peer_commands)
{
    recording_launcher launcher;
    win32_member* m = bob_in(net("1", "lab", 0x2, 0x20));
    win32_peer* bob = peer("200-000-001");
    bob->vip4_addr = 0x0A000102;
    keep_t keep;
    items(m, &keep);
    EXPECT_EQ(keep.peer_id, "200-000-001");

    main.main_tree().OnTreeMenuCommand(ID_PEER_COPY_ADDR4, keep);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "10.0.1.2");
    main.main_tree().OnTreeMenuCommand(ID_PEER_COPY_CLIENTID, keep);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "200-000-001.local");
    main.main_tree().OnTreeMenuCommand(ID_PEER_PROPERTIES, keep);
    EXPECT_EQ(dialogs.calls.back(), "open peer window 200-000-001 lock 0");
    main.main_tree().OnTreeMenuCommand(ID_PEER_DIAGNOSE, keep);
    EXPECT_EQ(dialogs.calls.back(), "diagnose peer 200-000-001 lock 0");

    // Evict asks with the dotted address, then sends del_member.
    f.cfg.confirm_evict = true;
    box_watcher boxes;
    main.main_tree().OnTreeMenuCommand(ID_PEER_EVICT, keep);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].find("evict 10.0.1.2 from"), std::string::npos);
    bytes want(1, char(IPC_del_member));
    msg_put_string(want, "1");
    msg_put_string(want, "200-000-001");
    EXPECT_EQ(last_sent(), want);
    f.cfg.confirm_evict = false;
    f.link.sent.clear();
    main.main_tree().OnTreeMenuCommand(ID_PEER_EVICT, keep);
    EXPECT_EQ(last_sent(), want);
    EXPECT_EQ(boxes.boxes.size(), 1u);

    // A peer gone while the menu was open (its window closes with it, the
    // engine being online): nothing.
    send_del(IPC_del_peer, "200-000-001");
    EXPECT_EQ(dialogs.calls.back(), "peer window closed 200-000-001");
    const size_t calls = dialogs.calls.size();
    f.link.sent.clear();
    main.main_tree().OnTreeMenuCommand(ID_PEER_EVICT, keep);
    main.main_tree().OnTreeMenuCommand(ID_PEER_PROPERTIES, keep);
    main.main_tree().OnTreeMenuCommand(ID_PEER_DIAGNOSE, keep);
    EXPECT_TRUE(f.link.sent.empty());
    EXPECT_EQ(dialogs.calls.size(), calls);
}

TEST_F(tree_menu, custom_action_passes_a_nickname_as_one_argument)
{
    // Acceptance 8: the real program, started without a shell.
    temp_dir work;
    const std::string out = work.path() + "/args";
    f.cfg.cust_act_cmd = QString::fromStdString(std::string(test_paths::write_args_dir) + "/ui_write_args " + out +
                                                " \"$NICK\" end")
                             .toStdU16String();
    win32_member* m = bob_in(net("1", "lab"));
    send_peer("200-000-001", "a\"b; $(touch x)", 1);
    keep_t keep;
    items(m, &keep);
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    main.main_tree().OnTreeMenuCommand(ID_PEER_CUSTOM, keep);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(out);
        text.assign(std::istreambuf_iterator<char>(in), {});
        if (text.find("end\n") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(text, "a\"b; $(touch x)\nend\n");
    EXPECT_FALSE(std::filesystem::exists(work.path() + "/x"));
}

} // namespace
