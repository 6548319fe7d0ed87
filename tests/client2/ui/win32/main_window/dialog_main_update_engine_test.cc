// The version check end to end: the Help menu's command in the main window,
// the real engine's updater in a network namespace of the test's, and a web
// site (openssl s_server -HTTP under the test authority) that serves the
// version file. The newer version is offered with its release notes, and
// Yes makes the engine fetch the package.

#include "client2/shared/ipc_types.h"
#include "client2/ui/layout/menu_tables.h"
#include "support/box_watcher.h"
#include "support/engine_program.h"
#include "support/engine_socket.h"
#include "support/linked_main_window.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/tls_peer.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// The updater's states as the window's listener sees them, in order.
struct update_states final : ui_cb {
    const shared_state& sta;
    std::vector<int> seen;
    explicit update_states(const shared_state& s) : sta(s) {}
    void on_set_state(const shared_state&) override
    {
        if (seen.empty() || seen.back() != sta.update_state)
            seen.push_back(sta.update_state);
    }
};

TEST(dialog_main_update_engine, a_newer_version_is_offered_and_yes_fetches_it)
{
    test_ca* web = test_ca_trusted();
    ASSERT_NE(web, nullptr);
    test_cert site;
    ASSERT_TRUE(web->issue("update-site", "IP:127.0.0.1", site));
    netns ns("uiwinupd");
    ASSERT_TRUE(ns.ok());

    // The site runs inside the namespace, where the engine is.
    temp_dir www;
    std::unique_ptr<tls_server> server;
    ns.enter([&] { server = std::make_unique<tls_server>(site, www.path(), std::vector<std::string>{"-HTTP"}); });
    ASSERT_TRUE(server && server->ok());
    const std::string base = "https://127.0.0.1:" + std::to_string(server->port) + "/";
    temp_dir::write(www.file("version"),
                    http_response_file("version: 2.4.0.0\nchanges: https://notes.example/2.4\npackage: " + base +
                                       "missing.pkg\n"));

    temp_dir root;
    const std::string cfg_dir = root.path() + "/cfg";
    std::filesystem::create_directories(cfg_dir);
    temp_dir::write(cfg_dir + "/t2-engine-override.cfg", "Update.Url " + base + "version\nUpdate.Auto 0\n");
    auto engine = engine_program_start(test_paths::tarnell_2, ns, root.path(), cfg_dir);
    ASSERT_TRUE(engine->wait_for(engine_running_line)) << engine->output();

    linked_main_window w(engine_socket(root.path()));
    w.cfg.own_version = {2, 3, 1, 0};
    ui& u = w.u;
    win32_state& sta = w.sta;
    CDialogMain& main = w.open();
    update_states states(sta);
    ui_add_cb(u, &states);
    ASSERT_TRUE(w.ready()) << engine->output();

    box_watcher boxes;
    main.OnCommand(ID_UPDATES);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes.empty(); }, 30000)) << engine->output();
    const std::string& prompt = boxes.boxes[0];
    EXPECT_TRUE(boxes.questions[0]);
    EXPECT_NE(prompt.find("New version:\t2.4.0.0"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("Your version:\t2.3.1.0"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("Release notes:\thttps://notes.example/2.4"), std::string::npos) << prompt;
    EXPECT_EQ(sta.update_requester, w.link.client_id.load());

    // Yes: the engine goes on to the download, which the site cannot serve;
    // the updater comes back to idle with a failure, and nothing more is
    // asked here.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::find(states.seen.begin(), states.seen.end(), 3) != states.seen.end() && sta.update_state == 1; },
        30000))
        << engine->output();
    EXPECT_NE(sta.update_result, 1);
    EXPECT_EQ(boxes.boxes.size(), 1u);

    ui_del_cb(u, &states);
}

} // namespace
