// The create and join dialogs end to end: the engine program in a network
// namespace, logged in to tarnell-testserver, and the `ui` with the dialogs
// in this process on the real engine link. The test's thread plays the GUI
// thread and turns the link's loop, also while a dialog runs.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include "../../link_fixture.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/requests/net_dialogs.h"
#include "client2/ui/win32/requests/dialog_create_net.h"
#include "client2/ui/win32/requests/dialog_join_net.h"
#include "client2/ui/win32/requests/dialog_net_access.h"
#include "client2/ui/win32/requests/dialog_attach_account.h"
#include "client2/ui/win32/main_window/tree_texts.h"
#include "client2/ui/lng_ids.h"
#include "client2/ui/requests/account_dialogs.h"
#include "support/box_watcher.h"
#include "client2/ui/model/ui_requests.h"
#include "support/engine_pair.h"
#include "support/engine_program.h"
#include "support/engine_socket.h"
#include "support/test_paths.h"

namespace {

struct net_dialogs_engine : ::testing::Test, link_fixture {
    netns ns{"uidlg"};
    testserver_program server{test_paths::testserver, ns, "127.0.0.1"};
    testserver_control control;
    std::unique_ptr<engine_box> engine;

    void SetUp() override
    {
        if (!netns_available())
            GTEST_SKIP() << "needs network namespaces";
        ASSERT_TRUE(ns.ok());
        ASSERT_TRUE(server.start()) << server.process().output();
        ASSERT_TRUE(control.connect(server.ctl));
        engine = std::make_unique<engine_box>(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port);
        engine->program = engine_program_start(test_paths::tarnell_2, ns, engine->root.path(), engine->cfg_dir);
        ASSERT_TRUE(engine->program->wait_for(engine_running_line, 30000)) << engine->program->output();
        std::string path = engine_socket(engine->root.path());
        cfg.ipc_pipe = std::u16string(path.begin(), path.end());
        ASSERT_EQ(ipc_init(link, cfg), 0);
        ASSERT_TRUE(run_until([&] { return link.state == IPCS_ready; })) << engine->program->output();
        EXPECT_NE(engine->cli({"login"}).find(". ok\n"), std::string::npos);
        ASSERT_TRUE(run_until([&] { return sta.state == STATE_online; }, 30)) << engine->program->output();
    }
    void TearDown() override
    {
        link.detach();
        if (engine && engine->program) {
            EXPECT_EQ(child_process::exit_code(engine->program->terminate()), 0) << engine->program->output();
        }
    }

    // Runs the dialog modally: types the texts into their edits, presses OK
    // and turns the link until the dialog has its answer. `after` looks at
    // the open dialog, which is then cancelled.
    int run(request_dialog& d, const std::vector<std::pair<uint32_t, const char*>>& texts,
            const std::function<void()>& after = {})
    {
        QTimer::singleShot(0, [&, texts, after] {
            for (auto [id, text] : texts)
                QTest::keyClicks(d.item<QLineEdit>(id), QString::fromUtf8(text));
            QTest::mouseClick(d.item<QPushButton>(IDOK), Qt::LeftButton);
            EXPECT_TRUE(d.waiting());
            EXPECT_TRUE(run_until([&] { return !d.waiting() || !d.isVisible(); }, 20)) << engine->program->output();
            if (d.isVisible()) {
                if (after)
                    after();
                d.OnCancel();
            }
        });
        return d.DoModal();
    }

    bool has_network_named(const std::string& name)
    {
        bool found = false;
        u.for_each_network([&](const win32_network& n) { found = found || n.name == name; });
        return found;
    }
};

TEST_F(net_dialogs_engine, create_join_and_the_attach_answer)
{
    {
        CDialogCreateNet d(u, nullptr);
        EXPECT_EQ(run(d, {{IDC_NAME, "home-net"}, {IDC_PASS, "pw"}, {IDC_PASS2, "pw"}}), IDOK);
    }
    EXPECT_TRUE(run_until([&] { return has_network_named("home-net"); })) << engine->program->output();

    {
        CDialogCreateNet d(u, nullptr);
        int result = run(d, {{IDC_NAME, "home-net"}, {IDC_PASS, "pw"}, {IDC_PASS2, "pw"}}, [&] {
            EXPECT_EQ(d.balloon().shown_id(), IDC_NAME);
            EXPECT_EQ(d.balloon().shown_text(), "This network ID has been taken.");
        });
        EXPECT_EQ(result, IDCANCEL);
    }

    // Another owner's network, joined with a wrong password.
    EXPECT_NE(control.command("net add 900-100-001 office 900-100-100 secret").find("ok"), std::string::npos);
    {
        CDialogJoinNet d(u, nullptr);
        int result = run(d, {{IDC_NAME, "office"}, {IDC_PASS, "wrong"}}, [&] {
            EXPECT_EQ(d.balloon().shown_id(), IDC_PASS);
            EXPECT_EQ(d.balloon().shown_text(), "Password rejected");
        });
        EXPECT_EQ(result, IDCANCEL);
    }

    // A network that does not exist: the servers answer 16, as they word
    // it to the command-line client.
    {
        CDialogJoinNet d(u, nullptr);
        int result = run(d, {{IDC_NAME, "900-999-999"}}, [&] {
            EXPECT_EQ(d.balloon().shown_id(), IDC_NAME);
            EXPECT_EQ(d.balloon().shown_text(), "This network does not exist");
        });
        EXPECT_EQ(result, IDCANCEL);
    }
    EXPECT_NE(engine->cli({"join", "900-999-999"}).find("network not found"), std::string::npos);

    // An account that must be attached first.
    std::string id = engine->id();
    ASSERT_FALSE(id.empty());
    EXPECT_NE(control.command("net unattached " + id).find("ok"), std::string::npos);
    {
        CDialogCreateNet d(u, nullptr);
        EXPECT_EQ(run(d, {{IDC_NAME, "other-net"}, {IDC_PASS, "pw"}, {IDC_PASS2, "pw"}}), ID_ATTACH_NEEDED);
    }
    EXPECT_FALSE(has_network_named("other-net"));
}

// A network made by the window and one made by the command line look as
// the servers make them: the row shows an active network this client may
// take online and the tip its type, its members and no suspension or
// missing encryption. A change of its access bits leaves it so.
TEST_F(net_dialogs_engine, a_created_network_is_active)
{
    {
        CDialogCreateNet d(u, nullptr);
        EXPECT_EQ(run(d, {{IDC_NAME, "home-net"}, {IDC_PASS, "pw"}, {IDC_PASS2, "pw"}}), IDOK);
    }
    EXPECT_NE(engine->cli({"create", "cli-net", "pw"}).find(" ok\n"), std::string::npos) << engine->program->output();
    std::string cli_net;
    ASSERT_TRUE(run_until([&] {
        u.for_each_network([&](const win32_network& n) {
            if (n.name == "cli-net")
                cli_net = n.id;
        });
        return has_network_named("home-net") && !cli_net.empty();
    })) << engine->program->output();
    EXPECT_NE(engine->cli({"set-access", cli_net, "lock"}).find(" ok\n"), std::string::npos);
    ASSERT_TRUE(run_until([&] {
        const win32_network* n = u.find_network(cli_net);
        return n && (n->bits & 0x10);
    })) << engine->program->output();

    const std::string suspended = lng_text(1, IDS_INF_SUSPENDED, 0);
    const std::string no_encryption = lng_text(1, IDS_INF_ENC_IS_OFF, 0);
    const std::string mesh = lng_text(1, IDS_INF_MESHED, 0);
    int seen = 0;
    u.for_each_network([&](const win32_network& n) {
        ++seen;
        SCOPED_TRACE(n.name);
        // 1: active, offline, this client may take it online (an owner's
        // suspended network shows 4).
        EXPECT_EQ(tree_image_index(&n, 0, 0, engine->id()), n.online ? 2 : 1) << std::hex << n.bits;
        const std::string tip = tree_item_text(u, cfg, &n).toStdString();
        EXPECT_EQ(tip.find(suspended), std::string::npos) << tip;
        EXPECT_EQ(tip.find(no_encryption), std::string::npos) << tip;
        EXPECT_NE(tip.find(mesh), std::string::npos) << tip;
        EXPECT_NE(tip.find("Status: 0 members"), std::string::npos) << tip;
    });
    EXPECT_EQ(seen, 2);
}

// The password box of Set Access and the servers' join check agree: a
// network made with a password shows it required and refuses another
// engine's join with a wrong one; the box cleared, the same join goes in;
// ticked again, the wrong password is refused and the right one joins.
TEST_F(net_dialogs_engine, set_access_shows_the_password_check_that_the_join_meets)
{
    ASSERT_NE(engine->cli({"create", "pass-net", "right"}).find(" ok\n"), std::string::npos)
        << engine->program->output();
    std::string net;
    ASSERT_TRUE(run_until([&] {
        u.for_each_network([&](const win32_network& n) {
            if (n.name == "pass-net")
                net = n.id;
        });
        return !net.empty();
    })) << engine->program->output();
    auto bit_is = [&](bool on) {
        return run_until([&] {
            const win32_network* n = u.find_network(net);
            return n && ((n->bits & 0x20) != 0) == on;
        });
    };
    // What the password box shows; with `toggle` the user clicks it and
    // presses OK, else cancels.
    auto access = [&](bool toggle) {
        CDialogNetAccess d(u, net, nullptr);
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* box = d.item<QCheckBox>(IDC_PASS);
            shown = box->isChecked();
            EXPECT_TRUE(box->isEnabled());
            if (!toggle) {
                d.OnCancel();
                return;
            }
            QTest::mouseClick(box, Qt::LeftButton);
            QTest::mouseClick(d.item<QPushButton>(IDOK), Qt::LeftButton);
        });
        EXPECT_EQ(d.DoModal(), toggle ? IDOK : IDCANCEL);
        return shown;
    };

    engine_box other(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port);
    ASSERT_TRUE(other.start()) << other.program->output();
    ASSERT_TRUE(other.cli({"login"}).ends_with(". ok\n")) << other.program->output();
    const std::string refused = "Joining pass-net .. failed, invalid password\n";

    EXPECT_TRUE(bit_is(true)) << control.command("net show " + net);
    EXPECT_TRUE(access(false));
    EXPECT_EQ(other.cli({"join", "pass-net", "wrong"}), refused);

    EXPECT_TRUE(access(true));
    ASSERT_TRUE(bit_is(false)) << control.command("net show " + net);
    EXPECT_FALSE(access(false));
    EXPECT_NE(other.cli({"join", "pass-net", "wrong"}).find(" ok\n"), std::string::npos)
        << control.command("net show " + net);
    ASSERT_NE(other.cli({"leave", net}).find(" ok\n"), std::string::npos);

    EXPECT_FALSE(access(true));
    ASSERT_TRUE(bit_is(true)) << control.command("net show " + net);
    EXPECT_EQ(other.cli({"join", "pass-net", "wrong"}), refused);
    EXPECT_NE(other.cli({"join", "pass-net", "right"}).find(" ok\n"), std::string::npos)
        << control.command("net show " + net);
    EXPECT_EQ(child_process::exit_code(other.program->terminate()), 0) << other.program->output();
}

// A network's password has one limit at both ends, 255 bytes of UTF-8: the
// create dialog takes a typed password of 255 letters whole and refuses a
// 256th at its edit, and another engine's command line joins with the
// same 255. The dialog's edits cut a password to 64 units, so the network
// got a password that its owner did not hold, and the command line's join
// with the whole one was refused.
TEST_F(net_dialogs_engine, a_network_password_of_the_longest_kind_is_whole_at_both_ends)
{
    std::string pass;
    for (size_t i = 0; pass.size() < net_password_max; i++)
        pass += char('a' + i % 26);
    const std::string typed = pass + "Z";
    {
        CDialogCreateNet d(u, nullptr);
        EXPECT_EQ(run(d, {{IDC_NAME, "long-net"}, {IDC_PASS, typed.c_str()}, {IDC_PASS2, pass.c_str()}}), IDOK);
    }
    ASSERT_TRUE(run_until([&] { return has_network_named("long-net"); })) << engine->program->output();

    engine_box other(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port);
    ASSERT_TRUE(other.start()) << other.program->output();
    ASSERT_TRUE(other.cli({"login"}).ends_with(". ok\n")) << other.program->output();
    EXPECT_EQ(other.cli({"join", "long-net", pass.substr(0, 64)}), "Joining long-net .. failed, invalid password\n");
    EXPECT_NE(other.cli({"join", "long-net", pass}).find(" ok\n"), std::string::npos) << other.program->output();
    EXPECT_EQ(child_process::exit_code(other.program->terminate()), 0) << other.program->output();
}

// A network that approves its members by hand: the join dialog asks
// whether to submit a request, and only Yes files one with the server; the
// command-line client's `join` advises `do-join`, which files it.
TEST_F(net_dialogs_engine, a_join_request_is_filed_only_when_the_user_asks_for_one)
{
    const std::string me = engine->id();
    ASSERT_FALSE(me.empty());
    const std::string request_line = "join-request " + me + "\n";
    EXPECT_EQ(control.command("net add 900-100-002 club 900-100-100 pw"), "ok\n");
    EXPECT_EQ(control.command("net bits 900-100-002 40"), "ok\n");

    box_watcher boxes;
    // The question, as its box's text control holds it.
    auto is_question = [&](size_t i) {
        return boxes.questions.at(i) &&
               boxes.boxes.at(i).find("submit the request for a membership?") != std::string::npos;
    };
    // No: the dialog stays open to be cancelled, and the server holds no
    // request.
    boxes.buttons = {2};
    {
        CDialogJoinNet d(u, nullptr);
        EXPECT_EQ(run(d, {{IDC_NAME, "club"}, {IDC_PASS, "pw"}}), IDCANCEL);
        EXPECT_EQ(d.request_flag, 0);
    }
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(is_question(0)) << boxes.boxes[0];
    EXPECT_EQ(control.command("net show 900-100-002").find(request_line), std::string::npos)
        << control.command("net show 900-100-002");

    // Yes: the request goes out with the flag and the dialog ends with the
    // notice that it is pending, which it is.
    boxes.buttons = {1, 1};
    {
        CDialogJoinNet d(u, nullptr);
        EXPECT_EQ(run(d, {{IDC_NAME, "club"}, {IDC_PASS, "pw"}}), IDOK);
        EXPECT_EQ(d.request_flag, 1);
    }
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_TRUE(is_question(1)) << boxes.boxes[1];
    EXPECT_NE(boxes.boxes[2].find("|Request submitted."), std::string::npos) << boxes.boxes[2];
    EXPECT_NE(control.command("net show 900-100-002").find(request_line), std::string::npos)
        << control.command("net show 900-100-002");

    // The command-line client on another such network: `join` files
    // nothing and names `do-join`, which does; a second one finds it
    // pending.
    EXPECT_EQ(control.command("net add 900-100-003 guild 900-100-100 pw"), "ok\n");
    EXPECT_EQ(control.command("net bits 900-100-003 40"), "ok\n");
    EXPECT_EQ(engine->cli({"join", "guild", "pw"}),
              "Joining guild .. failed, manual approval required, try with 'do-join'\n");
    EXPECT_EQ(control.command("net show 900-100-003").find(request_line), std::string::npos);
    EXPECT_EQ(engine->cli({"do-join", "guild", "pw"}), "Joining guild .. ok, request sent, waiting for approval\n");
    EXPECT_NE(control.command("net show 900-100-003").find(request_line), std::string::npos);
    EXPECT_EQ(engine->cli({"do-join", "guild", "pw"}), "Joining guild .. failed, request already pending\n");
}

// The test server never answers an attach request, as servers that are
// down behind their front end: the dialog says that it waits and for how
// long, and when the engine gives up on the servers, at its answer
// time-out, it ends with a message. The time-out (Conn.Timeout) is made
// short once online, through the settings record as the Preferences
// window sends it: the login's own steps keep the default.
struct attach_engine : net_dialogs_engine {
    void SetUp() override
    {
        net_dialogs_engine::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        cfg.conn_timeout = 4000;
        ui_ipc_send_set_config(u);
        ASSERT_TRUE(run_until([&] {
            return std::find(l.got.begin(), l.got.end(), "set_config 1") != l.got.end();
        })) << engine->program->output();
        ASSERT_EQ(sta.state, STATE_online);
    }
};

TEST_F(attach_engine, an_unanswered_attach_says_it_waits_and_ends_at_the_engines_time_out)
{
    box_watcher boxes;
    CDialogAttachAccount d(u, nullptr);
    std::string waiting_line;
    QTimer::singleShot(0, [&] {
        QTest::keyClicks(d.item<QLineEdit>(IDC_EMAIL), QStringLiteral("ann@host.example"));
        QTest::mouseClick(d.item<QPushButton>(IDOK), Qt::LeftButton);
        EXPECT_TRUE(d.waiting());
        waiting_line = d.item<QLabel>(IDC_TEXT1)->text().toStdString();
        EXPECT_TRUE(run_until([&] { return !d.isVisible(); }, 30)) << engine->program->output();
    });
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    EXPECT_EQ(waiting_line, "Waiting for the server's answer (at most 4 seconds)...");
    // The box's text as its control holds it: its lines end in "\r".
    EXPECT_EQ(boxes.boxes, (std::vector<std::string>{"Tarnell|The server did not answer the attach request within 4 "
                                                     "seconds.\rThe client is not attached yet. Please try again "
                                                     "later."}));
    // The request reached the server, which held it; the box's 254 is the
    // engine's own answer at its time-out.
    EXPECT_NE(control.command("received 60").find(" 60 "), std::string::npos) << control.command("received");
}

} // namespace
