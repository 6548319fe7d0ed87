// The Preferences window end to end (needs root, ip and tinyproxy): the
// engine program in a namespace of the test's, whose settings name no
// connection type at all, tarnell-testserver with its TLS port and a
// certificate of the test authority, and tinyproxy in the engine's
// namespace. On the Settings page the test ticks "Use proxy", turns the
// detection off and enters tinyproxy's address and port; after OK it sends
// the settings as the Preferences command does and logs in. The engine goes
// online through the proxy, tinyproxy names the server's address, and the
// Info page of a reopened window says so.

#include "client2/ui/win32/preferences/dialog_config.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include "client2/shared/ipc_types.h"
#include "client2/ui/preferences/cfg_item_addr.h"
#include "client2/ui/preferences/cfg_item_check.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/text/lng_builtin.h"
#include "client2/ui/preferences/page_info_view.h"
#include "client2/ui/preferences/settings_editor.h"
#include "client2/ui/win32/controls/cx_list_box.h"
#include "client2/ui/model/ui_requests.h"
#include "client2/ui/link_fixture.h"
#include "support/engine_pair.h"
#include "support/engine_socket.h"
#include "support/test_paths.h"
#include "support/tls_peer.h"

namespace {

using namespace settings_ids;

constexpr uint16_t proxy_port = 8888;

// The settings item bound to `field`, or null.
template <typename Item, typename Field>
Item* item_of(settings_tree& t, const Field* field)
{
    for (auto& g : t.groups)
        for (auto& c : g->children)
            if (auto* i = dynamic_cast<Item*>(c.get()); i && static_cast<const void*>(i->field()) == field)
                return i;
    return nullptr;
}

cfg_item_addr_str* proxy_address_item(settings_tree& t, const std::string* host)
{
    for (auto& g : t.groups)
        for (auto& c : g->children)
            if (auto* a = dynamic_cast<cfg_item_addr_str*>(c.get()); a && a->host_field() == host)
                return a;
    return nullptr;
}

// Selects the item's row as a click would.
void select_row(CDialogConfigSettings& page, cfg_item* item)
{
    ASSERT_TRUE(item);
    page.select_item(item);
    ASSERT_EQ(page.current(), item);
}

// Polls `done` for up to ten seconds.
bool wait_until(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 10000);
}

void click(ui_dialog& d, uint32_t id)
{
    QWidget* w = d.GetDlgItem(id);
    ASSERT_TRUE(w) << id;
    QTest::mouseClick(w, Qt::LeftButton);
}

} // namespace

TEST(preferences_engine, use_proxy_takes_the_engine_online_through_tinyproxy)
{
    if (!netns_available() || access("/usr/bin/tinyproxy", X_OK) != 0)
        GTEST_SKIP() << "needs root, ip and tinyproxy";
    test_cert cert;
    test_ca* ca = test_ca_trusted();
    ASSERT_TRUE(ca && ca->issue("control", "DNS:localhost,IP:127.0.0.1", cert));

    netns ns("d6pxy");
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1",
                              {"--tls-port", "0", "--cert", cert.cert, "--key", cert.key});
    ASSERT_TRUE(server.start()) << server.process().output();
    const std::string out = server.process().output();
    const size_t at = out.find("tsv: tls port ");
    ASSERT_NE(at, std::string::npos) << out;
    const long tls_port = std::stol(out.substr(at + 14));

    temp_dir proxy_dir;
    const std::string conf = proxy_dir.file("tinyproxy.conf");
    // Its log goes to a file: what its workers print to a pipe stays in
    // their buffers.
    const std::string proxy_log = proxy_dir.file("tinyproxy.log");
    temp_dir::write(conf, "Port " + std::to_string(proxy_port) +
                              "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Info\nLogFile \"" +
                              proxy_log + "\"\n");
    child_process proxy(ns.exec({"tinyproxy", "-d", "-c", conf}));
    ASSERT_TRUE(wait_until([&] { return temp_dir::read(proxy_log).find("Accepting connections") != std::string::npos; }))
        << proxy.output();

    // No connection type: the engine cannot reach the server until the
    // proxy is set.
    engine_box engine(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port,
                      "Conn.Mask 0\nConn.SslAddr 127.0.0.1\nConn.SslPort " + std::to_string(tls_port) +
                          "\nConn.DisableUpnp 1\n");
    ASSERT_TRUE(engine.start()) << engine.program->output();

    ASSERT_TRUE(lng_parse(std::string_view(reinterpret_cast<const char*>(lng_builtin_file), lng_builtin_file_size)));
    link_fixture f;
    const std::string socket = engine_socket(engine.root.path());
    f.cfg.ipc_pipe = std::u16string(socket.begin(), socket.end());
    ASSERT_EQ(ipc_init(f.link, f.cfg), 0);
    ASSERT_TRUE(f.run_until([&] { return f.link.state == IPCS_ready; }, 20)) << engine.program->output();
    ASSERT_EQ(f.cfg.conn_mask, 0u);
    f.sta.settings_advanced = true;

    {
        CDialogConfig d(f.u, "", nullptr);
        d.Create();
        ASSERT_TRUE(d.isVisible());
        ASSERT_EQ(d.current_page(), static_cast<CDialogPage*>(&d.info_page()));
        ASSERT_TRUE(d.list()->SetCurSel(2));
        CDialogConfigSettings& page = d.settings_page();
        ASSERT_EQ(d.current_page(), static_cast<CDialogPage*>(&page));
        settings_tree& t = page.tree();

        select_row(page, item_of<cfg_item_mask>(t, &f.cfg.conn_mask));
        click(page, IDC_ENABLE); // Yes
        select_row(page, item_of<cfg_item_bool>(t, &f.cfg.pxy_auto));
        click(page, IDC_DISABLE); // No
        select_row(page, proxy_address_item(t, &f.cfg.pxy_addr));
        page.item<QLineEdit>(IDC_ADDR)->setText("127.0.0.1");
        page.item<QLineEdit>(IDC_PORT)->setText(QString::number(proxy_port));
        click(page, IDC_SET);
        EXPECT_EQ(page.last_set_error(), 0u);
        d.OnOK();
        EXPECT_EQ(d.result(), IDOK);
    }
    EXPECT_EQ(f.cfg.conn_mask, 4u);
    EXPECT_FALSE(f.cfg.pxy_auto);
    EXPECT_EQ(f.cfg.pxy_addr, "127.0.0.1");
    EXPECT_EQ(f.cfg.pxy_port, proxy_port);

    // As the Preferences command does after OK; then the power button's
    // login.
    const size_t seen = f.l.got.size();
    ui_ipc_send_set_config(f.u);
    ASSERT_TRUE(f.run_until([&] {
        return std::find(f.l.got.begin() + std::ptrdiff_t(seen), f.l.got.end(), "set_config 1") != f.l.got.end();
    }, 20)) << engine.program->output();
    ui_ipc_send_login(f.u, 0);
    ASSERT_TRUE(f.run_until([&] { return f.sta.state == STATE_online; }, 30)) << engine.program->output();
    EXPECT_EQ(f.sta.conn.type, 4u);
    EXPECT_EQ(f.sta.conn.proxy_port, proxy_port);
    const std::string server_address = "127.0.0.1:" + std::to_string(tls_port);
    EXPECT_TRUE(f.run_until([&] { return temp_dir::read(proxy_log).find(server_address) != std::string::npos; }, 10))
        << temp_dir::read(proxy_log);

    CDialogConfig again(f.u, "", nullptr);
    again.Create();
    EXPECT_EQ(again.info_page().item<QLabel>(IDC_CONN_TYPE)->text().toStdString(), "SSL through proxy");
    again.EndDialog(IDCANCEL);

    f.link.detach();
    lng_parse("");
}
