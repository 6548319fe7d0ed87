// The main window's look offscreen: the layout's minimum, the panels'
// texts and buttons as the window is resized, the attach text, the status
// icon, and the painting checked at chosen pixels of a grab.

#include "client2/ui/win32/controls/cx_button.h"
#include "client2/ui/win32/controls/cx_skin.h"
#include "client2/ui/win32/controls/cx_static.h"
#include "client2/ui/win32/controls/cx_text_button.h"
#include "client2/ui/win32/controls/cx_tree_ctrl.h"
#include "client2/ui/win32/controls/gdi.h"
#include "client2/ui/win32/controls/png_resource.h"
#include "client2/ui/win32/controls/ui_window.h"
#include "support/main_window_fixture.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct main_layout : ::testing::Test, main_window_fixture {
    void show_at(int w, int h)
    {
        main.resize(w, h);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    }
    QRect rect_of(uint32_t id) { return main.panel_button(id)->geometry(); }
    // What the page selection does (the status line's part of the window):
    // a panel in place of the tree, with its buttons.
    void show_page(uint32_t mode)
    {
        main.panel_mode = mode;
        main.tree()->setVisible(mode != PANEL_first_start && mode != PANEL_no_network &&
                                mode != PANEL_attach_pending);
        main.panel_button(IDC_CREATE_NET_BUTTON)->setVisible(mode == PANEL_no_network);
        main.panel_button(IDC_JOIN_NET_BUTTON)->setVisible(mode == PANEL_no_network);
        main.panel_button(IDC_CANCEL_REQUEST)->setVisible(mode == PANEL_attach_pending);
        main.address_label()->setText("10.147.21.9");
        main.status_label()->setText("ready - Bob");
        main.update();
    }
    QRect text(int n) { return to_qrect(main.panel_text(n).rect); }
    // Saves a grab for a look by eye when TARNELL_SHOTS names a folder.
    QImage grab(const char* name)
    {
        // The power button fades its picture in.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !main.power_button()->animating(); }));
        QImage shot = main.grab().toImage();
        if (const char* dir = getenv("TARNELL_SHOTS"))
            shot.save(QString("%1/%2.png").arg(dir, name));
        return shot;
    }
};

TEST_F(main_layout, the_window_is_never_smaller_than_the_layout_allows)
{
    show_at(320, 480);
    ASSERT_LT(main.bar_width(), 260);
    main.resize(200, 200);
    EXPECT_EQ(main.size(), QSize(260, 350));
}

TEST_F(main_layout, controls_and_the_tree_panel_follow_the_skin_below_the_strip)
{
    show_at(320, 480);
    const int top = main.strip_height();
    EXPECT_EQ(top, 69); // caption 42 and the menu bar 27
    EXPECT_EQ(main.power_button()->geometry(), QRect(9, top + 9, 36, 36));
    EXPECT_EQ(main.address_label()->geometry().left(), 52);
    EXPECT_EQ(main.address_label()->geometry().top(), top + 10);
    EXPECT_EQ(main.address_label()->geometry().right(), 320 - 9 - 1);
    // The tree inside its frame: the record's margins and the frame's 9.
    EXPECT_EQ(main.tree()->geometry(), QRect(13, top + 59, 320 - 26, 480 - top - 59 - 13));
    EXPECT_EQ(to_qrect(main.tree_panel()), main.tree()->geometry());
    main.resize(400, 600);
    EXPECT_EQ(main.tree()->geometry(), QRect(13, top + 59, 400 - 26, 600 - top - 59 - 13));
    EXPECT_EQ(main.power_button()->geometry().topLeft(), QPoint(9, top + 9));
}

TEST_F(main_layout, no_network_buttons_centre_under_their_text_and_the_text_keeps_its_margins)
{
    show_page(PANEL_no_network);
    show_at(320, 480);
    const int panel = main.panel_width(PANEL_no_network);
    auto check_buttons = [&](int width) {
        const QRect t = text(3);
        const QRect c = rect_of(IDC_CREATE_NET_BUTTON), j = rect_of(IDC_JOIN_NET_BUTTON);
        EXPECT_EQ(panel, std::max(c.width(), j.width()) * 3 / 2) << width;
        EXPECT_EQ(c.width(), j.width()) << width;
        EXPECT_LE(std::abs((c.left() + c.right()) - (t.left() + t.right())), 1) << width;
        EXPECT_LE(std::abs((c.left() + c.right()) - (width - 1)), 1) << width;
        EXPECT_EQ(c.top(), t.top() + t.height() + 20) << width;
        EXPECT_EQ(j.top(), c.top() + c.height() + 10) << width;
        EXPECT_EQ(j.left(), c.left()) << width;
    };
    check_buttons(320);
    const QRect at_320 = text(3);
    const QRect create_at_320 = rect_of(IDC_CREATE_NET_BUTTON);

    // Wider than the panel and its margins: a centred column of the panel's
    // width.
    const int wide = panel + 52 + 100;
    main.resize(wide, 480);
    EXPECT_EQ(text(3).width(), panel);
    EXPECT_EQ(text(3).left(), (wide - panel) / 2);
    check_buttons(wide);

    // Narrower than one and a half times the wider button: the text keeps
    // 26 pixels from both sides and grows taller; the buttons follow.
    const int narrow = 260;
    ASSERT_LT(narrow, panel);
    main.resize(narrow, 480);
    ASSERT_EQ(main.width(), narrow);
    EXPECT_EQ(text(3).left(), 26);
    EXPECT_EQ(narrow - (text(3).left() + text(3).width()), 26);
    EXPECT_GE(text(3).height(), at_320.height());
    check_buttons(narrow);

    // Back: where they were.
    main.resize(320, 480);
    EXPECT_EQ(text(3), at_320);
    EXPECT_EQ(rect_of(IDC_CREATE_NET_BUTTON), create_at_320);
    grab("no_network");
}

TEST_F(main_layout, a_long_account_address_wraps_the_attach_text_and_moves_its_button)
{
    show_page(PANEL_attach_pending);
    show_at(300, 480);
    f.sta.email = "a@b.example";
    main.UpdateAttachText();
    const QRect short_text = text(4), short_button = rect_of(IDC_CANCEL_REQUEST);
    EXPECT_EQ(short_button.top(), short_text.top() + short_text.height() + 20);
    f.sta.email = "a.very.long.account.address.that.wraps@subdomain.of.an.example.organisation.example";
    main.UpdateAttachText();
    const int d = text(4).height() - short_text.height();
    EXPECT_GT(d, 0);
    EXPECT_EQ(rect_of(IDC_CANCEL_REQUEST).top(), short_button.top() + d);
    grab("attach_pending");
    f.sta.email = "a@b.example";
    main.UpdateAttachText();
    EXPECT_EQ(rect_of(IDC_CANCEL_REQUEST), short_button);
}

TEST_F(main_layout, the_first_start_texts_stack_and_follow_a_narrower_window)
{
    show_page(PANEL_first_start);
    show_at(400, 480);
    const QRect first = text(1), second = text(2);
    EXPECT_EQ(second.top(), first.top() + first.height() + 5);
    EXPECT_EQ(main.arrow_rect().bottom, second.top() + 10); // the arrow's foot image is 10 high
    main.resize(260, 480);
    const QRect first2 = text(1), second2 = text(2);
    const int d = first2.height() - first.height();
    EXPECT_GT(d, 0);
    EXPECT_EQ(second2.top(), second.top() + d);
    EXPECT_EQ(main.arrow_rect().bottom, second2.top() + 10);
    grab("first_start");
}

// Offline with nothing to list, the page puts the offline texts beside the
// first start's arrow to the power button, where an empty white tree was.
TEST_F(main_layout, the_offline_panel_is_painted_and_follows_a_narrower_window)
{
    f.sta.vip4_addr = 0x0A000001;
    f.sta.state = 2;
    main.UpdatePage();
    show_at(400, 480);
    ASSERT_EQ(main.panel_mode, uint32_t(PANEL_offline));
    ASSERT_TRUE(main.tree()->isHidden());
    const QImage shot = grab("offline");
    // Some pixel of each text, and of the arrow, is not the panel's white.
    auto inked = [&](const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (shot.pixelColor(x, y).rgb() != QColor(Qt::white).rgb())
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(text(1)));
    EXPECT_TRUE(inked(text(2)));
    EXPECT_TRUE(inked(to_qrect(main.arrow_rect())));
    const QRect first = text(1), second = text(2);
    EXPECT_EQ(second.top(), first.top() + first.height() + 5);
    main.resize(260, 480);
    EXPECT_EQ(text(2).top(), text(1).top() + text(1).height() + 5);
    EXPECT_EQ(main.arrow_rect().bottom, text(2).top() + 10);
}

TEST_F(main_layout, the_painting_at_chosen_pixels)
{
    const CxMainLook& look = cx_default_skin.main_look;
    show_at(320, 480);
    const QImage shot = grab("empty");
    const int top = main.strip_height();
    // The gradient just below the header is the top colour, at the bottom
    // close to the bottom colour.
    EXPECT_EQ(shot.pixelColor(2, top + 54).rgb(), gdi_color(look.gradient_top).rgb());
    const QColor near_bottom = shot.pixelColor(2, 470);
    const QColor bottom = gdi_color(look.gradient_bottom);
    EXPECT_LE(std::abs(near_bottom.red() - bottom.red()), 4);
    EXPECT_LE(std::abs(near_bottom.blue() - bottom.blue()), 4);
    // The tree panel's fill reaches under the frame's inner half.
    const QRect panel = to_qrect(main.tree_panel());
    EXPECT_EQ(shot.pixelColor(panel.left() - 3, panel.center().y()).rgb(), QColor(Qt::white).rgb());
    // The outline: the side columns in the border colour.
    EXPECT_EQ(shot.pixelColor(0, 300).rgb(), gdi_color(cx_default_skin.border_color).rgb());
    EXPECT_EQ(shot.pixelColor(319, 300).rgb(), gdi_color(cx_default_skin.border_color).rgb());
}

TEST_F(main_layout, the_status_icon_follows_the_connection_state)
{
    struct row {
        uint32_t state;
        uint32_t icon;
    } rows[] = {{17, 132}, {16, 134}, {13, 134}, {12, 136}, {7, 136}, {6, 138}, {5, 140}, {2, 140}};
    for (const row& r : rows) {
        f.sta.state = r.state;
        const QImage got = main.StatusIcon().pixmap(16, 16).toImage();
        const QImage want = load_icon_resource(r.icon).pixmap(16, 16).toImage();
        EXPECT_EQ(got, want) << r.state;
    }
}

} // namespace
