/*
 * Checks how texts from a parsed language table are put on dialogs and menus. Each test starts
 * with the same small table and empties it at the end, because the table is shared by the whole
 * process. Texts are looked up by numeric ids made from symbol names: dialogs and controls carry
 * theirs in dynamic properties, menu actions in their data. Where the table has no entry, the old
 * text stays.
 */
#include "client2/ui/win32/controls/lng_translate.h"

#include "client2/ui/text/lng.h"
#include "client2/ui/text/lng_symbols.h"

#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class lng_translate_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A key is a dialog or menu, then a control or command in it, then a number where one
        // command has several texts. An entry with an empty text is still an entry.
        ASSERT_TRUE(lng_parse("IDD_ABOUT = \"Über Tarnell\"\n"
                              "IDD_ABOUT.IDOK = \"Schliessen\"\n"
                              "IDD_ABOUT.IDC_VERSION = \"Version\"\n"
                              "IDD_ABOUT.IDC_FRAME1 = \"Rahmen\"\n"
                              "IDD_ABOUT.IDC_NAME = \"\"\n"
                              "IDD_ABOUT.IDCANCEL = \"Abbrechen\"\n"
                              "IDM_MAIN.ID_ABOUT = \"&Info...\"\n"
                              "IDM_MAIN.ID_ABOUT.2 = \"Info (&neu)\"\n"
                              "IDM_MAIN.ID_WEBSITE = \"&Webseite\"\n"
                              "IDM_MAIN.IDM_HELP = \"&Hilfe\"\n"
                              "IDM_TRAY.ID_APP_EXIT = \"&Beenden\"\n"));
    }
    void TearDown() override { lng_parse(""); }

    static uint32_t id(const char* name) { return lng_symbol_id(name); }
};

// Makes a control the translation can find by its control_id. The text goes in through the Qt
// property "text", which buttons, labels and line edits share; a group box has a title in its
// place and is set up by hand.
template <class W>
W* child(QWidget* parent, const char* name, const QString& text)
{
    auto* w = new W(parent);
    w->setProperty("control_id", lng_symbol_id(name));
    w->setProperty("text", text);
    return w;
}

TEST_F(lng_translate_test, dialog_caption_and_direct_children)
{
    QDialog dialog;
    dialog.setWindowTitle("About");
    // This has to be the number behind IDD_ABOUT, since the caption and the controls are looked up
    // under it.
    dialog.setProperty("template_id", 463u);
    auto* ok = child<QPushButton>(&dialog, "IDOK", "OK");
    auto* version = child<QLabel>(&dialog, "IDC_VERSION", "v");
    auto* name = child<QLineEdit>(&dialog, "IDC_NAME", "name");
    auto* untranslated = child<QLabel>(&dialog, "IDC_STATUS", "status");
    auto* no_id = new QLabel("plain", &dialog);
    auto* frame = new QGroupBox("Frame", &dialog);
    frame->setProperty("control_id", id("IDC_FRAME1"));
    // Children of children are not visited.
    auto* inner = child<QPushButton>(frame, "IDCANCEL", "Cancel");

    lng_translate_dialog(&dialog);

    EXPECT_EQ(dialog.windowTitle(), "Über Tarnell");
    EXPECT_EQ(ok->text(), "Schliessen");
    EXPECT_EQ(version->text(), "Version");
    // An empty translation is applied and clears the text, unlike the missing entry of the next
    // control.
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(untranslated->text(), "status");
    EXPECT_EQ(no_id->text(), "plain");
    EXPECT_EQ(frame->title(), "Rahmen");
    EXPECT_EQ(inner->text(), "Cancel");
}

TEST_F(lng_translate_test, a_dialog_without_translations_keeps_its_texts)
{
    QDialog dialog;
    dialog.setWindowTitle("Peer");
    dialog.setProperty("template_id", id("IDD_PEER"));
    // IDOK has a text under IDD_ABOUT only, so the button shows that a lookup does not reach into
    // another dialog.
    auto* ok = child<QPushButton>(&dialog, "IDOK", "OK");
    QDialog no_template;
    no_template.setWindowTitle("Other");
    lng_translate_dialog(&dialog);
    lng_translate_dialog(&no_template);
    EXPECT_EQ(dialog.windowTitle(), "Peer");
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(no_template.windowTitle(), "Other");
}

class menu_fixture : public lng_translate_test {
protected:
    void SetUp() override
    {
        // The base class has to run first, as it loads the table.
        lng_translate_test::SetUp();
        about = menu.addAction("&About");
        about->setData(id("ID_ABOUT"));
        // The separator takes a position too: about is 0, this 1, help 2 and exit 3.
        separator = menu.addSeparator();
        help = menu.addMenu("&Help");
        website = help->addAction("&Website");
        website->setData(id("ID_WEBSITE"));
        exit = menu.addAction("E&xit");
        exit->setData(id("ID_APP_EXIT"));
    }

    QMenu menu;
    QAction* about = nullptr;
    QAction* separator = nullptr;
    QMenu* help = nullptr;
    QAction* website = nullptr;
    QAction* exit = nullptr;
};

TEST_F(menu_fixture, translate_menu)
{
    lng_translate_menu(&menu, id("IDM_MAIN"));
    EXPECT_EQ(about->text(), "&Info...");
    EXPECT_EQ(separator->text(), "");
    EXPECT_TRUE(separator->isSeparator());
    // The submenu's action has no id in its data, so its title stays, while the commands inside it
    // are still translated.
    EXPECT_EQ(help->title(), "&Help");
    EXPECT_EQ(website->text(), "&Webseite");
    // ID_APP_EXIT has a text under IDM_TRAY only, and the lookup is for IDM_MAIN.
    EXPECT_EQ(exit->text(), "E&xit");
}

TEST_F(menu_fixture, set_texts_by_position_and_command)
{
    lng_set_menu_pos_text(&menu, 2, id("IDM_MAIN"), id("IDM_HELP"));
    EXPECT_EQ(help->title(), "&Hilfe");
    // A position past the end does nothing, and neither does a key without a text in the next
    // call.
    lng_set_menu_pos_text(&menu, 9, id("IDM_MAIN"), id("IDM_HELP"));
    lng_set_menu_pos_text(&menu, 0, id("IDM_MAIN"), id("IDM_VIP"));
    EXPECT_EQ(about->text(), "&About");

    // One command may take the text of another key; submenus are searched.
    lng_set_menu_cmd_text(&menu, id("ID_WEBSITE"), id("IDM_TRAY"), id("ID_APP_EXIT"));
    EXPECT_EQ(website->text(), "&Beenden");
    lng_set_menu_cmd_text(&menu, id("ID_APP_EXIT"), id("IDM_MAIN"), id("ID_NET_CREATE"));
    EXPECT_EQ(exit->text(), "E&xit");

    lng_set_menu_item_text(&menu, id("IDM_MAIN"), id("ID_ABOUT"), 2);
    EXPECT_EQ(about->text(), "Info (&neu)");
    // There is no third text, and the action keeps the one it has; it does not go back to the
    // entry without a number.
    lng_set_menu_item_text(&menu, id("IDM_MAIN"), id("ID_ABOUT"), 3);
    EXPECT_EQ(about->text(), "Info (&neu)");
    EXPECT_EQ(separator->text(), "");
}

} // namespace
