#pragma once

// What the web windows need around them in a test: a `ui` with a recording
// engine link, the browser logins' worker on a loop of its own thread (its
// notices reach the GUI thread as queued calls, as the program's reach the
// main window), a launcher that hands the login page to the tests' browser,
// the recording way back to the main window, and page helpers.

#include "client2/ui/web/browser_login_handoff.h"
#include "client2/ui/win32/shell/ui_shell.h"

#include "client2/ui/login_web_names.h"
#include "support/child_process.h"
#include "support/login_web_service.h"
#include "support/recording_main_dialogs.h"
#include "support/ui_fixture.h"

#include <QApplication>
#include <QMetaObject>
#include <QTest>
#include <QWebEnginePage>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Starts the tests' browser on the address the desktop's opener would get.
class browser_launcher final : public ui_launcher {
public:
    browser_launcher() { ui_set_launcher(this); }
    ~browser_launcher() override { ui_set_launcher(nullptr); }

    bool start(const std::vector<std::string>& argv) override
    {
        std::lock_guard<std::mutex> g(lock);
        opened.push_back(argv.back());
        browsers.push_back(std::make_unique<child_process>(test_browser_argv(argv.back())));
        return true;
    }

    std::mutex lock;
    std::vector<std::string> opened;
    std::vector<std::unique_ptr<child_process>> browsers;
};

// The browser logins' worker on its own loop and thread.
struct login_worker_thread {
    evl loop;
    std::unique_ptr<browser_login_worker> worker;
    std::thread thread;
    std::atomic<bool> stop{false};
    browser_launcher launcher;

    login_worker_thread()
    {
        loop.init();
        worker = std::make_unique<browser_login_worker>(
            loop,
            [](int, intptr_t id) {
                QMetaObject::invokeMethod(qApp, [id] { browser_login_host::deliver_notice(id); },
                                          Qt::QueuedConnection);
            },
            [](const std::string& url) { return ui_shell_open(url); });
        thread = std::thread([this] {
            worker->attach();
            while (!stop)
                loop.run_once(10);
            worker->detach();
        });
    }
    ~login_worker_thread()
    {
        stop = true;
        thread.join();
        worker.reset();
    }
};

struct web_fixture : ui_fixture, login_worker_thread {
    recording_main_window_ops main;
};

// Runs a script in the page and waits for its value.
inline QVariant page_eval(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QVariant();
    return result;
}

// Waits until the page's current load has finished.
inline bool page_loaded(QWebEnginePage* page, int timeout_ms = 15000)
{
    return QTest::qWaitFor([&] { return page_eval(page, "document.readyState").toString() == "complete"; },
                           timeout_ms);
}

// Whether the browser login's page is loaded and its channel to the window
// is up, so that its buttons reach the window.
inline bool login_page_ready(QWebEnginePage* page)
{
    return page_eval(page, "document.readyState === 'complete' && typeof setState === 'function' && "
                           "window.dialog !== null").toBool();
}
