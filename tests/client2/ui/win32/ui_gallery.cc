// ui_gallery: pictures of the user interface as its users see it, for
// docs/ui.md. The program's own start (the same objects as tarnell-2-ui,
// its command line after the first argument) on an engine that is online
// with a network and a peer (scripts/ui-gallery brings up the engine pair),
// then each window of the gallery opened through the main window's own
// commands and written as a PNG into the folder of the first argument:
//   main-window.png   the main window with the network and the peer
//   tray-menu.png     the notification area's menu, in the program's skin
//   chat.png          a chat with the peer after a message was sent
//   peer-window.png   the peer's window
//   preferences.png   the Preferences window
//   security.png      its Security page with the stored keys
//   diagnosis.png     the self-diagnosis once its tests have run
// Every step waits for what it pictures, up to a minute; a step that times
// out names itself and the program ends with 1.

#include "client2/ui/link/the_ipc_peer.h"
#include "client2/ui/model/ui.h"
#include "client2/ui/files/ui_log.h"
#include "client2/ui/files/ui_state.h"
#include "client2/ui/layout/menu_tables.h"
#include "client2/ui/win32/main_window/chat_router.h"
#include "client2/ui/win32/controls/cx_button.h"
#include "client2/ui/win32/controls/cx_menu.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/chat/dialog_chat_peer.h"
#include "client2/ui/win32/diagnosis/dialog_diagnostic.h"
#include "client2/ui/win32/main_window/dialog_main.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "client2/ui/win32/main_window/peer_windows.h"
#include "client2/ui/win32/app/ui_app.h"
#include "client2/ui/win32/controls/ui_palette.h"
#include "client2/ui/win32/web/main_dialogs_web.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace {

std::string out_folder;
int failures = 0;

// Turns the event loop until `done` holds, for at most a minute.
bool wait_for(const std::function<bool()>& done, const char* what)
{
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "ui_gallery: no %s within a minute\n", what);
            failures++;
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

void save(QWidget* w, const char* name)
{
    QApplication::processEvents();
    const std::string path = out_folder + "/" + name;
    if (!w || !w->grab().save(QString::fromStdString(path), "PNG")) {
        std::fprintf(stderr, "ui_gallery: %s not written\n", name);
        failures++;
        return;
    }
    std::printf("ui_gallery: %s\n", path.c_str());
}

template <class W> W* top_level()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<W*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

// A visible top-level window that was not there before.
QWidget* new_window(const std::set<QWidget*>& before)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !before.count(w) && w->isWindow() && !qobject_cast<QMenu*>(w))
            return w;
    return nullptr;
}

std::set<QWidget*> windows_now()
{
    const QWidgetList all = QApplication::topLevelWidgets();
    return {all.begin(), all.end()};
}

win32_peer* first_peer(ui& u)
{
    win32_peer* first = nullptr;
    u.for_each_peer([&](win32_peer& p) {
        if (!first)
            first = &p;
    });
    return first;
}

// Runs `open` (which may block in a modal run) and `picture` once the
// window that it opens shows; `picture` closes it.
void with_new_window(const std::function<void()>& open, const std::function<void(QWidget*)>& picture,
                     const char* what)
{
    const std::set<QWidget*> before = windows_now();
    QTimer::singleShot(0, [before, picture, what] {
        QWidget* w = nullptr;
        if (wait_for([&] { return (w = new_window(before)) != nullptr; }, what))
            picture(w);
    });
    open();
    QApplication::processEvents();
}

void close_window(QWidget* w)
{
    if (auto* d = qobject_cast<QDialog*>(w))
        d->reject();
    else
        w->close();
}

void run_gallery(CUiApp& app, ui& u)
{
    CDialogMain* main = app.main_dialog.get();
    if (!main)
        return;
    if (!wait_for([&] { return u.sta.state == STATE_online && u.network_count() != 0 && first_peer(u); },
                  "network and peer"))
        return;
    // The peer by its name, linked and taking chat (its account's bit 0x1000).
    constexpr uint32_t chat_bit = 0x1000;
    win32_peer* peer = nullptr;
    if (!wait_for([&] {
            peer = first_peer(u);
            return peer && !peer->nickname.empty() && (peer->bits & chat_bit) && peer->tunnel.best;
        },
                  "peer name and chat")) {
        peer = first_peer(u);
        std::fprintf(stderr, "ui_gallery: peer [%s] bits 0x%X link %d\n", peer->nickname.c_str(), peer->bits,
                     peer->tunnel.best != nullptr);
    }
    main->show();
    main->raise();
    // The power button fades its look in once it is first drawn: the
    // picture waits for the whole fade.
    if (CxButton* power = main->power_button()) {
        power->repaint();
        wait_for([&] { return power->current_cell() >= 0 && !power->animating(); }, "power button");
    }
    save(main, "main-window.png");

    // The tray menu in the skin the program pops it up in.
    {
        std::unique_ptr<QMenu> menu(main->tray().build_menu());
        if (menu) {
            CxMenu look(cx_default_skin.popup_look, menu.get());
            look.MarkOwnerDraw();
            menu->popup(QPoint(8, 8));
            wait_for([&] { return menu->isVisible(); }, "tray menu");
            save(menu.get(), "tray-menu.png");
            menu->close();
        }
    }

    // A chat: one line sent to the peer through the engine.
    if (CDialogChatPeer* chat = main->chats().open_peer(peer, true)) {
        chat->input()->setPlainText(QStringLiteral("Hello, the files are on the shared drive."));
        chat->OnOK();
        wait_for([&] { return chat->history()->toPlainText().contains(QStringLiteral("shared drive")); },
                 "chat line");
        save(chat, "chat.png");
        chat->close();
    }

    with_new_window([&] { main->peers().open(peer); },
                    [](QWidget* w) {
                        save(w, "peer-window.png");
                        w->close();
                    },
                    "peer window");

    with_new_window([&] { main->OnCommand(ID_SYS_PREFS); },
                    [](QWidget* w) {
                        save(w, "preferences.png");
                        // The page list's second entry, as a click picks it.
                        if (auto* pages = w->findChild<QListWidget*>()) {
                            pages->setCurrentRow(1);
                            // The key list fills from the engine's answers.
                            wait_for([&] {
                                auto* keys = w->findChild<QTreeWidget*>();
                                return keys && keys->isVisible() && keys->topLevelItemCount() > 1;
                            },
                                     "stored keys");
                            save(w, "security.png");
                        }
                        close_window(w);
                    },
                    "preferences");

    with_new_window([&] { main->OnCommand(ID_DIAGNOSTICTOOL); },
                    [](QWidget* w) {
                        auto* diag = qobject_cast<CDialogDiagnostic*>(w);
                        // Started as a user starts it; its tests run, and a
                        // summary box may follow them.
                        if (auto* start = diag ? diag->item<QPushButton>(1234) : nullptr) // IDC_START
                            start->click();
                        wait_for([&] {
                            if (qobject_cast<CMessageBoxEx*>(QApplication::activeModalWidget()))
                                return true;
                            auto* rows = w->findChild<QAbstractItemView*>();
                            return diag && !diag->busy() && rows && rows->model() && rows->model()->rowCount() > 0;
                        },
                                 "diagnosis results");
                        save(w, "diagnosis.png");
                        if (auto* box = qobject_cast<CMessageBoxEx*>(QApplication::activeModalWidget()))
                            box->EndDialog(IDOK);
                        close_window(w);
                    },
                    "self-diagnosis");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_gallery FOLDER [tarnell-2-ui arguments]\n");
        return 2;
    }
    out_folder = argv[1];
    log_set_lock(ui_log_lock, ui_log_unlock);
    log_set_prefix(ui_log_prefix);
    log_set_sink(ui_log_sink);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qt(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ui_palette_init();

    CUiApp* app_ptr = nullptr;
    the_ipc_peer link([&app_ptr](int kind, intptr_t arg) {
        if (app_ptr)
            app_ptr->post(kind, arg);
    });
    win32_config cfg;
    win32_state sta;
    ui u(cfg, sta, link);
    CUiApp app(std::vector<std::string>(argv + 2, argv + argc), cfg, sta, link, u);
    app.dialogs = std::make_unique<main_dialogs_web>(u, *app.browser_logins);
    app_ptr = &app;
    if (!app.InitInstance() || app.quit_requested())
        return 1;
    QTimer::singleShot(0, [&] {
        run_gallery(app, u);
        app.request_quit();
    });
    qt.exec();
    app.ExitInstance();
    app_ptr = nullptr;
    return failures ? 1 : 0;
}
