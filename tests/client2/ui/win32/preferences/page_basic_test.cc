// The Basic page in a sheet: what it shows from the settings, what its
// store writes (the option bits of the chosen entries alone, nothing for a
// choice without a selection, the hidden UPnP value as it came), the
// managed layout, and the link to the full list.

#include "client2/ui/win32/preferences/page_basic.h"

#include <QComboBox>

#include "client2/ui/win32/controls/cx_link.h"
#include "../request_dialog_fixture.h"

namespace {

using B = CDialogConfigBasic;

struct basic_page : request_dialog_fixture {
    ui_dialog sheet{9999, nullptr};
    int switches = 0;
    CDialogConfigBasic page{f.u, [this] { ++switches; }, &sheet};
    page_sheet pages;

    basic_page()
    {
        load_english();
        f.cfg.show_splash = true;
        f.cfg.hide_offlines = false;
        f.cfg.core_bits = 0x20020004 | 0x1000;
        f.cfg.update_auto = true;
        f.cfg.disable_upnp = true;
        f.cfg.peer_defaults.sa_options = 0x100 | 4 | 1;
    }
    ~basic_page() override { lng_parse(""); }

    void open()
    {
        pages.add(&page, QRect(0, 0, 460, 360));
        pages.show(0);
        sheet.resize(480, 380);
        sheet.show();
    }
    QCheckBox* box(uint32_t id) const { return page.item<QCheckBox>(id); }
    bool shown(uint32_t id) const { return !page.GetDlgItem(id)->isHidden(); }
    static std::vector<std::pair<std::string, uint32_t>> entries(QComboBox* c)
    {
        std::vector<std::pair<std::string, uint32_t>> out;
        for (int i = 0; i < c->count(); ++i)
            out.emplace_back(c->itemText(i).toStdString(), c->itemData(i).toUInt());
        return out;
    }
};

TEST_F(basic_page, shows_the_settings_and_stores_only_the_bits_it_edits)
{
    open();
    EXPECT_TRUE(box(B::IDC_SHOW_SPLASH)->isChecked());
    EXPECT_FALSE(box(B::IDC_HIDE_OFFLINES)->isChecked());
    EXPECT_TRUE(box(B::IDC_ENABLE_CHAT)->isChecked());
    EXPECT_TRUE(box(B::IDC_AUTO_UPDATE)->isChecked());
    using E = std::vector<std::pair<std::string, uint32_t>>;
    EXPECT_EQ(entries(page.encryption()), (E{{"enabled", 1}, {"disabled", 2}, {"any", 3}}));
    EXPECT_EQ(entries(page.compression()), (E{{"enabled", 4}, {"disabled", 8}, {"any", 12}}));
    EXPECT_EQ(page.encryption()->currentIndex(), 0);
    EXPECT_EQ(page.compression()->currentIndex(), 0);
    EXPECT_EQ(page.GetDlgItem(B::IDC_LABEL1)->font().weight(), QFont::Bold);
    EXPECT_EQ(page.GetDlgItem(B::IDC_LABEL5)->font().weight(), QFont::Bold);
    expect_texts_fit(page);

    // Nothing is written before the store.
    page.compression()->setCurrentIndex(1);
    box(B::IDC_ENABLE_CHAT)->setChecked(false);
    box(B::IDC_SHOW_SPLASH)->setChecked(false);
    EXPECT_EQ(f.cfg.peer_defaults.sa_options, 0x105u);
    EXPECT_TRUE(f.cfg.show_splash);

    page.OnOK();
    // Compression "disabled": bits 0xC are 8, every other bit as it was.
    EXPECT_EQ(f.cfg.peer_defaults.sa_options, 0x100u | 8 | 1);
    EXPECT_EQ(f.cfg.core_bits, 0x20020004u);
    EXPECT_FALSE(f.cfg.show_splash);
    EXPECT_TRUE(f.cfg.update_auto);
    // The hidden value goes back as it came.
    EXPECT_TRUE(f.cfg.disable_upnp);
    EXPECT_FALSE(f.cfg.changed);
}

TEST_F(basic_page, encryption_bits_zero_leave_the_box_unselected_and_the_bits_alone)
{
    f.cfg.peer_defaults.sa_options = 0x100 | 12;
    open();
    EXPECT_EQ(page.encryption()->currentIndex(), -1);
    EXPECT_EQ(page.compression()->currentIndex(), 2);
    page.OnOK();
    EXPECT_EQ(f.cfg.peer_defaults.sa_options, 0x100u | 12);
}

TEST_F(basic_page, managed_mode_shows_the_display_settings_and_stores_nothing_else)
{
    f.sta.bits2 = 0x1;
    open();
    for (uint32_t id : {B::IDC_LABEL2, B::IDC_LABEL3, B::IDC_LABEL4, B::IDC_LABEL5, B::IDC_ENABLE_CHAT,
                        B::IDC_ENCRYPTION, B::IDC_COMPRESSION, B::IDC_AUTO_UPDATE})
        EXPECT_FALSE(shown(id)) << id;
    for (uint32_t id : {B::IDC_LABEL1, B::IDC_SHOW_SPLASH, B::IDC_HIDE_OFFLINES, B::IDC_SWITCH_MODE})
        EXPECT_TRUE(shown(id)) << id;

    box(B::IDC_HIDE_OFFLINES)->setChecked(true);
    page.OnOK();
    EXPECT_TRUE(f.cfg.hide_offlines);
    // The hidden members were never loaded: stored they would clear these.
    EXPECT_TRUE(f.cfg.disable_upnp);
    EXPECT_EQ(f.cfg.core_bits, 0x20020004u | 0x1000);
    EXPECT_TRUE(f.cfg.update_auto);
    EXPECT_EQ(f.cfg.peer_defaults.sa_options, 0x105u);
}

TEST_F(basic_page, the_link_sets_advanced_marks_the_state_and_switches)
{
    open();
    ASSERT_FALSE(f.sta.settings_advanced);
    ASSERT_FALSE(f.sta.changed);
    auto* link = page.item<CxLink>(B::IDC_SWITCH_MODE);
    EXPECT_EQ(link->text().toStdString(), "Advanced settings");
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_TRUE(f.sta.settings_advanced);
    EXPECT_TRUE(f.sta.changed);
    EXPECT_EQ(switches, 1);
    EXPECT_FALSE(f.cfg.changed);
}

} // namespace
