// The browser login's window over the real page in Qt WebEngine, with the
// project's test web service and the tests' browser.

#include "client2/ui/win32/web/dialog_browser_login.h"

#include "client2/shared/ipc_types.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "client2/ui/win32/requests/dialog_attach_account.h"
#include "client2/ui/win32/web/main_dialogs_web.h"

#include "support/box_watcher.h"
#include "support/log_capture.h"
#include "web_fixture.h"

#include <QLineEdit>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Clicks the n-th element of an id, as the user would.
QString click(const char* id, int n = 0)
{
    return QString("document.querySelectorAll('[id=\"%1\"]')[%2].click()").arg(id).arg(n);
}

// The shown panel's state word.
const QString shown_panel =
    "Array.from(document.querySelectorAll('.panel')).filter(function (p) { return !p.hidden; })"
    ".map(function (p) { return p.getAttribute('data-state'); }).join(',')";

// Runs the window modally; `act` is called on the modal loop's turns until
// it returns true, then once more with `done` set when the window ended.
int run_window(CDialogBrowserLogin& dlg, const std::function<bool()>& act)
{
    dlg.OnInitDialog();
    bool acting = true;
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&] {
        if (acting && login_page_ready(dlg.page()))
            acting = !act();
    });
    t.start(50);
    return dlg.DoModal();
}

// A home site where nothing listens: every attempt ends in network-error.
std::string closed_home_site() { return "127.0.0.1:9"; }

} // namespace

// Acceptance 1: a full attempt, with "Get started" clicked twice at once
// (the second click finds the attempt under way).
TEST(browser_login_window, a_full_attempt_sends_the_deploy_id_and_brings_the_main_window_forward)
{
    ASSERT_TRUE(lng_parse(""));
    log_capture logs;
    login_web_service service(build_login_names());
    ASSERT_TRUE(service.ok());
    web_fixture f;
    f.cfg.home_site = service.home_site();
    CDialogBrowserLogin dlg(f.u, *f.worker, f.main, nullptr);
    int rc = run_window(dlg, [&] {
        page_eval(dlg.page(), click("onStart") + ";" + click("onStart"));
        return true;
    });
    EXPECT_EQ(rc, 1) << service.output();
    ASSERT_EQ(f.link.sent.size(), 1u);
    EXPECT_EQ(f.link.sent[0], browser_login_deployid_msg("00112233445566778899AABBCCDDEEFF", "alice@example.test"));
    EXPECT_EQ(f.main.calls, std::vector<std::string>{"bring to front"});
    EXPECT_TRUE(logs.contains("ipc: sending deployid: [00112233445566778899AABBCCDDEEFF], email: "
                              "[alice@example.test]\n"));
    EXPECT_EQ(f.launcher.opened.size(), 1u);
    std::string line;
    EXPECT_TRUE(service.event("deploy-id", line));
    // One attempt only.
    size_t starts = 0;
    for (size_t at = 0; (at = service.output().find("\nstart-login", at)) != std::string::npos; ++at)
        ++starts;
    EXPECT_EQ(starts, 1u);
}

// Acceptance 3 and the page's states: a translation that would end the
// script element shows as text, the other texts stay English, and the page
// still follows the login's states and its buttons still work.
TEST(browser_login_window, a_language_text_cannot_end_the_script_and_the_page_follows_the_states)
{
    ASSERT_TRUE(lng_parse("IDH_BROWSER_LOGIN.IDH_START_TITLE = \"</script><b>x\"\n"
                          "IDH_BROWSER_LOGIN.IDH_START_BODY = \" \"\n"
                          "IDH_BROWSER_LOGIN.IDH_NETERROR_TITLE = \"Keine Verbindung\"\n"));
    web_fixture f;
    f.cfg.home_site = closed_home_site();
    CDialogBrowserLogin dlg(f.u, *f.worker, f.main, nullptr);
    QString title, body, neterror, neterror_body, after_start, attach_class, during_attach;
    int step = 0;
    int rc = run_window(dlg, [&] {
        QWebEnginePage* p = dlg.page();
        if (step == 0) {
            title = page_eval(p, "document.querySelector('[data-state=start] h1').textContent").toString();
            body = page_eval(p, "document.querySelector('[data-lng=IDH_START_BODY]').textContent").toString();
            // A Restart button of an end panel is bound as well as the
            // start panel's button.
            page_eval(p, click("onStart", 2));
            step = 1;
            return false;
        }
        if (dlg.host().state() != BL_network_error)
            return false;
        // The state reaches the page a moment after the window has it.
        (void)QTest::qWaitFor([&] { return page_eval(p, shown_panel).toString() == "network-error"; }, 10000);
        after_start = page_eval(p, shown_panel).toString();
        neterror = page_eval(p, "document.querySelector('[data-state=\"network-error\"] h1').textContent").toString();
        neterror_body = page_eval(p, "document.querySelector('[data-lng=IDH_NETERROR_BODY]').textContent").toString();
        attach_class = page_eval(p, "document.getElementById('onAttach').className").toString();
        dlg.EndDialog(IDCANCEL);
        return true;
    });
    EXPECT_EQ(rc, IDCANCEL);
    EXPECT_EQ(title, "</script><b>x");
    EXPECT_EQ(body, "Your authentication will continue in your browser. Return to this window when done.");
    EXPECT_EQ(after_start, "network-error");
    EXPECT_EQ(neterror, "Keine Verbindung");
    // The English text says what failed: the web account, not the client's
    // own login, which may well be online.
    EXPECT_TRUE(neterror_body.startsWith("The web account service could not be reached"))
        << neterror_body.toStdString();
    EXPECT_EQ(attach_class, "");
    EXPECT_TRUE(f.link.sent.empty());
    ASSERT_TRUE(lng_parse(""));
}

// The attach link: after a failed attempt it runs the attach dialog, whose
// OK ends the browser login with 2.
TEST(browser_login_window, the_attach_link_runs_the_attach_dialog_whose_ok_ends_the_window_with_2)
{
    ASSERT_TRUE(lng_parse(""));
    web_fixture f;
    f.sta.state = STATE_online;
    CDialogBrowserLogin dlg(f.u, *f.worker, f.main, nullptr);
    // The attach dialog's closing message box.
    box_watcher boxes;
    bool clicked = false, answered = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* attach = qobject_cast<CDialogAttachAccount*>(QApplication::activeModalWidget());
        if (!attach || answered)
            return;
        if (!f.link.sent.empty()) {
            // The engine's answer: attached.
            ui_ipc_dispatch(f.u, bytes{char(IPC_cli_attach), 1, 0, 0, 0, 0});
            answered = true;
            return;
        }
        if (auto* edit = attach->findChild<QLineEdit*>()) {
            edit->setText("bob@example.test");
            attach->OnOK();
        }
    });
    watch.start(50);
    int rc = run_window(dlg, [&] {
        if (!clicked) {
            page_eval(dlg.page(), click("onAttach"));
            clicked = true;
        }
        return true;
    });
    EXPECT_EQ(rc, CDialogBrowserLogin::result_attach_sent);
    ASSERT_EQ(f.link.sent.size(), 1u);
    EXPECT_EQ(uint8_t(f.link.sent[0][0]), IPC_cli_attach);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

// The program's entry runs the window over the main window.
TEST(browser_login_window, the_main_window_entry_runs_it)
{
    ASSERT_TRUE(lng_parse(""));
    web_fixture f;
    main_dialogs_web d(f.u, *f.worker);
    QTimer watch;
    QString caption;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* w = qobject_cast<CDialogBrowserLogin*>(QApplication::activeModalWidget())) {
            caption = w->windowTitle();
            w->EndDialog(IDCANCEL);
        }
    });
    watch.start(50);
    EXPECT_EQ(d.browser_login(f.main), dlg_cancel);
    EXPECT_EQ(caption, "Login");
}

namespace {

// A web window whose page cannot be shown tells the user and ends as
// cancelled; the program goes on (it used to leave an empty window, and a
// web engine that could not start ended the program).
TEST(html_window, a_page_that_cannot_be_shown_is_a_message_box_and_a_log_line)
{
    ASSERT_TRUE(lng_parse(""));
    log_capture logs;
    box_watcher watcher;
    CDialogHtml dlg(CDialogBrowserLogin::IDD_BROWSER_LOGIN, ":/web/none.html", nullptr);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(logs.contains("bld: window 643 cannot show its page: its page is missing\n")) << logs.text();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.boxes.empty(); }, 5000));
    EXPECT_NE(watcher.boxes[0].find("This window cannot show its page"), std::string::npos) << watcher.boxes[0];
}

} // namespace
