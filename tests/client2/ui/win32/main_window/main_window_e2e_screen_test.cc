// The main window end to end, as a user sees it: the engine program logged
// in to the test server in a network namespace, the window in this process
// on the engine's socket, on the tests' X display with openbox and trayer.
// The power button is clicked with xdotool; the server's model gives the
// account two networks. The X server's picture of the window is then read
// back and checked for its structure (places, colour regions, the order and
// heights of the rows), never pixel for pixel: fonts, antialiasing and the
// window manager may move text by a pixel. The picture is kept as
// main_window_e2e.png in the test's folder (TARNELL_KEEP_SCREENSHOT=DIR puts
// it there instead) for a person to look at.

#include "client2/ui/files/ui_sta.h"
#include "client2/ui/win32/controls/cx_alpha_bitmap.h"
#include "client2/ui/win32/controls/cx_button.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/main_window/main_tray.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "../screen_environment.h"
#include "support/child_process.h"
#include "support/engine_pair.h"
#include "support/engine_socket.h"
#include "support/linked_main_window.h"
#include "support/test_paths.h"
#include "support/testserver_control.h"
#include "support/x_display.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

// The picture's colours, channel by channel.
struct rgb {
    int r = 0, g = 0, b = 0;
};

rgb at(const QImage& img, int x, int y)
{
    const QRgb c = img.pixel(x, y);
    return {qRed(c), qGreen(c), qBlue(c)};
}

rgb of(uint32_t colorref)
{
    const QColor c = gdi_color(colorref);
    return {c.red(), c.green(), c.blue()};
}

int channel_gap(rgb a, rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

bool near(rgb a, rgb b, int tolerance = 12) { return channel_gap(a, b) <= tolerance; }

rgb mean(const QImage& img, const QRect& r)
{
    long s[3] = {}, n = 0;
    const QRect c = r.intersected(img.rect());
    for (int y = c.top(); y <= c.bottom(); ++y)
        for (int x = c.left(); x <= c.right(); ++x, ++n) {
            const rgb p = at(img, x, y);
            s[0] += p.r;
            s[1] += p.g;
            s[2] += p.b;
        }
    if (n == 0)
        return {};
    return {int(s[0] / n), int(s[1] / n), int(s[2] / n)};
}

// Pixels of the rectangle for which `keep` holds.
template <typename F>
int count(const QImage& img, const QRect& r, F keep)
{
    int n = 0;
    const QRect c = r.intersected(img.rect());
    for (int y = c.top(); y <= c.bottom(); ++y)
        for (int x = c.left(); x <= c.right(); ++x)
            n += keep(at(img, x, y)) ? 1 : 0;
    return n;
}

// The darkest pixel of the rectangle, by its brightest channel: the core
// of a text's strokes, which antialiasing only lightens.
rgb darkest(const QImage& img, const QRect& r)
{
    rgb best{255, 255, 255};
    const QRect c = r.intersected(img.rect());
    for (int y = c.top(); y <= c.bottom(); ++y)
        for (int x = c.left(); x <= c.right(); ++x) {
            const rgb p = at(img, x, y);
            if (std::max({p.r, p.g, p.b}) < std::max({best.r, best.g, best.b}))
                best = p;
        }
    return best;
}

// Hue classes: grey (little saturation), green, or any other.
enum class hue { grey, green, other };

hue hue_of(rgb p)
{
    const QColor c(p.r, p.g, p.b);
    if (c.hsvSaturation() < 40)
        return hue::grey;
    return c.hsvHue() >= 75 && c.hsvHue() <= 165 ? hue::green : hue::other;
}

std::vector<std::string> texts(CxTreeCtrl& tree, tree_item parent)
{
    std::vector<std::string> out;
    for (tree_item i = tree.GetChildItem(parent); i; i = tree.GetNextSiblingItem(i))
        out.push_back(tree.GetItemText(i).toStdString());
    return out;
}

const std::string home = "900-000-031";
const std::string lab = "900-000-032";
const std::string online_peer = "900-300-101";
const std::string offline_peer = "900-300-102";
const std::string requester = "900-300-777";

TEST(main_window_e2e, logged_in_with_two_networks_the_window_shows_its_structure)
{
    if (!netns_available())
        GTEST_SKIP() << "needs network namespaces";
    netns ns("uiwine2e");
    ASSERT_TRUE(ns.ok());
    testserver_program server(test_paths::testserver, ns, "127.0.0.1");
    ASSERT_TRUE(server.start()) << server.process().output();
    engine_box engine(test_paths::tarnell_2, ns, "127.0.0.1", server.pub, server.port);
    ASSERT_TRUE(engine.start()) << engine.program->output();
    ASSERT_TRUE(screen_display().start_tray_host()) << screen_display().error();
    // Stopped after the window and its worker have gone.
    struct stop_tray_host {
        ~stop_tray_host() { screen_display().stop_tray_host(); }
    } stop_tray;

    linked_main_window w(engine_socket(engine.root.path()));
    // The saved placement as the program reads it from its state file.
    temp_dir::write(w.dir.file("t2-ui.ini"), "Gui.WindowState 1 100 100 320 480\n");
    ui& u = w.u;
    win32_state& sta = w.sta;
    ASSERT_TRUE(sta.load());
    // The peers' labels by the default templates, as loading the settings
    // leaves them.
    w.cfg.label_defaults.compile_labels();
    CDialogMain& main = w.open([](CDialogMain& m) { m.tray().host_available = [] { return ui_tray_host_available(); }; });
    ASSERT_TRUE(w.ready());
    main.ShowAtStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ASSERT_EQ(main.size(), QSize(320, 480));

    // The login, by the pointer on the power button; then the pointer goes
    // off the window, so that no tip covers it.
    const QPoint power = main.power_button()->mapToGlobal(main.power_button()->rect().center());
    ASSERT_TRUE(screen_xdotool({"mousemove", "--sync", std::to_string(power.x()), std::to_string(power.y()), "click", "1"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sta.state == STATE_online; }, 30000)) << engine.program->output();
    ASSERT_TRUE(screen_xdotool({"mousemove", "--sync", "1200", "20"}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString s = main.status_label()->text();
            return s.contains("ready") || (!sta.nickname.empty() && s.contains(QString::fromStdString(sta.nickname)));
        },
        20000))
        << main.status_label()->text().toStdString();
    const std::string me = engine.id();
    ASSERT_FALSE(me.empty());
    // The address label: the client's own virtual address.
    const std::string address = engine.own_address();
    ASSERT_FALSE(address.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.address_label()->text().toStdString() == address; }, 20000))
        << main.address_label()->text().toStdString() << " / " << address;

    // "Home": hub-and-spoke (active). "Lab": mesh (active, 0x4) with one
    // online and one offline member and a join request that its owner
    // sees. Both are the client's own.
    testserver_control control;
    ASSERT_TRUE(control.connect(server.ctl));
    for (const std::string& c :
         {"account " + online_peer + " pw", "nick " + online_peer + " bob", "account " + offline_peer + " pw",
          "nick " + offline_peer + " carol", "net add " + home + " Home " + me + " pw 2",
          "net add " + lab + " Lab " + me + " pw 6", "net member " + lab + " " + online_peer,
          "net member " + lab + " " + offline_peer, "net online " + lab + " " + online_peer + " 1",
          "net request " + lab + " " + requester})
        ASSERT_EQ(control.command(c), "ok\n") << c;

    CxTreeCtrl& tree = *main.tree();
    auto network = [&](const std::string& id) -> win32_network* {
        auto* found = u.find_network(id);
        return found;
    };
    auto member = [&](const std::string& peer) -> win32_member* {
        win32_network* n = network(lab);
        if (!n)
            return nullptr;
        auto it = n->members.find(peer);
        return it == n->members.end() ? nullptr : it->second.get();
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            win32_member* on = member(online_peer);
            win32_member* off = member(offline_peer);
            return network(home) && network(home)->online && network(lab) && network(lab)->online && on &&
                   on->online && off && !off->online && network(lab)->item &&
                   texts(tree, static_cast<tree_item>(network(lab)->item)).size() == 3;
        },
        20000))
        << engine.program->output();
    // The engine takes each new network online; the user takes "Home"
    // offline again.
    EXPECT_NE(engine.cli({"go-offline", home}).find("ok"), std::string::npos);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !network(home)->online; }, 20000)) << engine.program->output();
    if (!network(lab)->sta->expanded)
        main.main_tree().ToggleNetworkExpanded(network(lab));
    tree.SelectItem(nullptr);
    const auto lab_item = static_cast<tree_item>(network(lab)->item);
    const auto home_item = static_cast<tree_item>(network(home)->item);
    const auto online_item = static_cast<tree_item>(member(online_peer)->item);
    const auto offline_item = static_cast<tree_item>(member(offline_peer)->item);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return tree.GetItemText(online_item).contains("bob") && tree.GetItemText(offline_item) == "carol"; },
        20000))
        << tree.GetItemText(online_item).toStdString() << " / " << tree.GetItemText(offline_item).toStdString();

    // What the X server shows: the window painted now, the fade of the
    // power button's picture ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main.power_button()->animating(); }));
    main.repaint();
    QApplication::processEvents();
    const QPoint origin = main.mapToGlobal(QPoint(0, 0));
    const QImage shot = QApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), 320, 480).toImage();
    const char* keep = std::getenv("TARNELL_KEEP_SCREENSHOT");
    const std::string folder = keep ? keep : std::filesystem::current_path().string();
    EXPECT_TRUE(shot.save(QString::fromStdString(folder + "/main_window_e2e.png")));

    // The grab and the places that the layout gives.
    ASSERT_EQ(shot.size(), QSize(320, 480));
    const CxMainLook& look = cx_default_skin.main_look;
    const int top = main.strip_height();
    constexpr int frame = 9; // the tree panel's frame images
    EXPECT_EQ(main.power_button()->geometry(), QRect(look.power.margins[0], top + look.power.margins[1], 36, 36));
    for (const auto& [label, record] :
         {std::pair{main.address_label(), &look.address}, {main.status_label(), &look.status}}) {
        const QRect g = label->geometry();
        EXPECT_EQ(g.left(), record->margins[0]);
        EXPECT_EQ(g.top(), top + record->margins[1]);
        EXPECT_EQ(g.right(), 320 - record->margins[2] - 1);
    }
    const int32_t* tm = look.tree.margins;
    const QRect tree_rect(tm[0] + frame, top + tm[1] + frame, 320 - tm[0] - tm[2] - 2 * frame,
                          480 - top - tm[1] - tm[3] - 2 * frame);
    EXPECT_EQ(tree.geometry(), tree_rect);

    // The gradient left of the tree panel: the vertical blend of the skin's
    // two colours from below the header to the window's foot.
    CxAlphaBitmap header;
    header.Load(look.header_image);
    const int g0 = top + header.height;
    const rgb g_top = of(look.gradient_top), g_bottom = of(look.gradient_bottom);
    for (int y = g0 + 4; y < 470; y += 40) {
        const double t = (y + 0.5 - g0) / (480 - g0);
        const rgb want{int(g_top.r + t * (g_bottom.r - g_top.r)), int(g_top.g + t * (g_bottom.g - g_top.g)),
                       int(g_top.b + t * (g_bottom.b - g_top.b))};
        EXPECT_TRUE(near(at(shot, 2, y), want)) << "gradient at y " << y;
    }

    // Rows: "Home" above "Lab" (their sort order), 26 pixels a network row
    // and 20 a child row, the join request before the members.
    const CxTreeLook& tl = look.tree_look;
    EXPECT_EQ(texts(tree, nullptr), (std::vector<std::string>{"Home", "Lab"}));
    const std::vector<std::string> lab_children = texts(tree, lab_item);
    ASSERT_EQ(lab_children.size(), 3u);
    EXPECT_EQ(lab_children[0], requester);
    auto row = [&](tree_item i) {
        QRect r;
        EXPECT_TRUE(tree.GetItemRect(i, r));
        return QRect(tree.viewport()->mapTo(&main, r.topLeft()), r.size());
    };
    const tree_item request_item = tree.GetChildItem(lab_item);
    const QRect home_row = row(home_item), lab_row = row(lab_item), request_row = row(request_item);
    const QRect online_row = row(online_item), offline_row = row(offline_item);
    EXPECT_EQ(home_row.top(), tree_rect.top());
    EXPECT_EQ(home_row.height(), tl.network_row_height);
    EXPECT_EQ(lab_row.top(), home_row.bottom() + 1);
    EXPECT_EQ(lab_row.height(), tl.network_row_height);
    EXPECT_EQ(request_row.top(), lab_row.bottom() + 1);
    for (const QRect& r : {request_row, online_row, offline_row})
        EXPECT_EQ(r.height(), tl.child_row_height);
    EXPECT_LT(request_row.top(), std::min(online_row.top(), offline_row.top()));
    const int rows_bottom = std::max(online_row.bottom(), offline_row.bottom());
    EXPECT_EQ(rows_bottom, request_row.bottom() + 2 * tl.child_row_height);

    // The empty part of the tree panel under the rows is white.
    const QRect empty(tree_rect.left(), rows_bottom + 1, tree_rect.width(), tree_rect.bottom() - rows_bottom);
    ASSERT_GT(empty.height(), 100);
    const int white = count(shot, empty, [](rgb p) { return near(p, {255, 255, 255}); });
    EXPECT_GE(white * 10, empty.width() * empty.height() * 9) << white << " of " << empty.width() * empty.height();

    // The caption band stands apart from the gradient.
    const rgb caption = mean(shot, QRect(8, 2, 304, 36));
    const rgb gradient = mean(shot, QRect(1, g0, 3, 470 - g0));
    EXPECT_GT(channel_gap(caption, gradient), 40);

    // Each bar item shows its text in near white.
    ASSERT_GT(main.menu_bar().item_count(), 0);
    for (int i = 0; i < main.menu_bar().item_count(); ++i)
        EXPECT_GT(count(shot, main.menu_item_rect(i), [](rgb p) { return near(p, {255, 255, 255}); }), 4)
            << "bar item " << i;

    // The status icon's frame centre: green for the online mesh network,
    // grey for the offline one.
    auto icon_centre = [&](const QRect& r) {
        const int m = (r.height() - 22) / 2;
        return mean(shot, QRect(r.left() + m + 9, r.top() + m + 9, 4, 4));
    };
    const rgb lab_icon = icon_centre(lab_row), home_icon = icon_centre(home_row);
    EXPECT_EQ(hue_of(lab_icon), hue::green) << lab_icon.r << "," << lab_icon.g << "," << lab_icon.b;
    EXPECT_EQ(hue_of(home_icon), hue::grey) << home_icon.r << "," << home_icon.g << "," << home_icon.b;

    // The member counter, left of the expand button, in its own colour.
    for (const QRect& r : {home_row, lab_row}) {
        const QRect counter(r.right() - 22 - 40, r.top(), 40, r.height());
        EXPECT_GT(count(shot, counter, [](rgb p) { return near(p, of(0x705000)); }), 4) << r.top();
    }

    // A member's label: dark when it is online, grey when it is offline.
    auto label_area = [&](const QRect& r, tree_item i) {
        const int left = r.left() + tl.child_indent + 18 + 2 * ((r.height() - 18) / 2);
        return QRect(left, r.top(), tree.fontMetrics().horizontalAdvance(tree.GetItemText(i)), r.height());
    };
    const rgb on = darkest(shot, label_area(online_row, online_item));
    const rgb off = darkest(shot, label_area(offline_row, offline_item));
    EXPECT_LE(std::max({on.r, on.g, on.b}), 0x40) << on.r << "," << on.g << "," << on.b;
    EXPECT_TRUE(hue_of(off) == hue::grey && near(off, of(tl.offline_text))) << off.r << "," << off.g << "," << off.b;
}

} // namespace
