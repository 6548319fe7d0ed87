// The settings items that the page edits without a text box: yes/no items
// on a bool or on bits of a word, choices, colours, the read-only label and
// const, and the custom items whose editors the page opens.

#include "client2/ui/preferences/cfg_item.h"

#include "client2/ui/preferences/cfg_item_check.h"
#include "client2/ui/preferences/cfg_item_color.h"
#include "client2/ui/preferences/cfg_item_custom.h"
#include "client2/ui/preferences/cfg_item_enum.h"
#include "client2/ui/preferences/cfg_item_text.h"
#include "client2/ui/text/lng.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace {

// Items are bound to local variables and driven through one edit cycle: the constructor loads the
// field into the copy, the test changes the copy, is_modified compares it with the field, store
// writes it back and load fetches the field again. Texts are built from the copy, so a new text
// says nothing about the field until store has run. Custom items take one more step, since edit
// lets the owner page change their copies.
class cfg_item_test : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no text is compared after a failed
    // parse.
    void SetUp() override { ASSERT_TRUE(lng_parse("")); }
};

} // namespace

TEST_F(cfg_item_test, check_items_show_yes_or_no_and_store_only_their_bits)
{
    bool flag = true;
    cfg_item_bool b("b", &flag, nullptr);
    EXPECT_EQ(b.type(), uint32_t(CIT_check));
    EXPECT_TRUE(b.copy);
    EXPECT_EQ(b.text(), "yes");
    b.copy = false;
    EXPECT_EQ(b.text(), "no");
    EXPECT_TRUE(b.is_modified());
    // Only the copy has changed so far; the field must keep its value until store.
    EXPECT_TRUE(flag);
    b.store();
    EXPECT_FALSE(flag);
    EXPECT_FALSE(b.is_modified());
    // The field changes behind the item's back, and load must replace the stale copy with it.
    flag = true;
    b.load();
    EXPECT_TRUE(b.copy);

    // Clearing 0x1000 in 0x20021004 leaves 0x20020004, and setting 0x4 in 0xFFFFFFFB gives
    // 0xFFFFFFFF. The last row has a mask of two bits with only one set: 0x10 & 0x30 is not zero,
    // so the item loads as true, and storing false clears the whole mask.
    struct row {
        uint32_t word, mask;
        bool copy_after_load;
        bool set_to;
        uint32_t stored;
    } rows[] = {
        {0x20021004, 0x1000, true, false, 0x20020004},
        {0x20020004, 0x1000, false, true, 0x20021004},
        {0xFFFFFFFB, 0x4, false, true, 0xFFFFFFFF},
        {0x7, 0x4, true, true, 0x7},
        {0x10, 0x30, true, false, 0x0},
    };
    for (const row& r : rows) {
        uint32_t word = r.word;
        cfg_item_mask m("m", &word, r.mask);
        EXPECT_EQ(m.copy, r.copy_after_load) << std::hex << r.word;
        m.copy = r.set_to;
        // Modified means that the yes/no answer differs. The row that sets true on a bit already
        // set stays unmodified, and its store leaves 0x7 as it was.
        EXPECT_EQ(m.is_modified(), r.set_to != r.copy_after_load) << std::hex << r.word;
        m.store();
        EXPECT_EQ(word, r.stored) << std::hex << r.word;
        EXPECT_FALSE(m.is_modified());
    }
}

TEST_F(cfg_item_test, enums_on_disjoint_masks_share_one_word)
{
    // Binary 0110: mask 0x3 picks 2 for enc, mask 0xC picks 4 for zip.
    uint32_t sa = 0x6;
    cfg_item_enum enc("enc", &sa, nullptr, 0x3);
    cfg_item_enum zip("zip", &sa, nullptr, 0xC);
    // Option values stay in their place in the word: zip gets 4, 8 and 12 under the labels 1, 2
    // and 3. That is why its copy is 4 while its text is "1".
    for (cfg_item_enum* e : {&enc, &zip})
        for (uint32_t v : {1u, 2u, 3u})
            e->add_option(std::to_string(v), e == &enc ? v : v << 2);
    EXPECT_EQ(enc.type(), uint32_t(CIT_enum));
    EXPECT_EQ(enc.copy, 2u);
    EXPECT_EQ(zip.copy, 4u);
    EXPECT_EQ(enc.text(), "2");
    EXPECT_EQ(zip.text(), "1");

    enc.copy = 3;
    EXPECT_TRUE(enc.is_modified());
    EXPECT_FALSE(zip.is_modified());
    enc.store();
    zip.store();
    // enc replaces its own bits, (0x6 & ~0x3) | 3 = 0x7; zip then writes its unchanged 4 over the
    // same 4.
    EXPECT_EQ(sa, 0x7u);
    zip.copy = 0xC;
    zip.store();
    // The stores run in the other order here. Neither may write back bits outside its mask, or it
    // would undo the other's change.
    enc.store();
    EXPECT_EQ(sa, 0xFu);
    sa = 0x5;
    enc.load();
    EXPECT_EQ(enc.copy, 1u);
    // is_modified reads the word as it is now: zip's bits in 0x5 are 4, while its copy is still
    // 0xC.
    EXPECT_TRUE(zip.is_modified());
}

TEST_F(cfg_item_test, an_enum_shows_its_override_then_its_option_then_its_default_text)
{
    uint32_t word = 3;
    cfg_item_enum e("filter", &word, nullptr, cfg_item_enum::whole_word);
    e.add_option("block all", 255);
    e.add_option("block unsecured", 1);
    // Two options share the value 1; the one added first gives the text.
    e.add_option("also one", 1);
    EXPECT_EQ(e.text(), "-");
    e.default_text = "custom";
    EXPECT_EQ(e.text(), "custom");
    e.copy = 1;
    EXPECT_EQ(e.text(), "block unsecured");
    e.display_override = "pending";
    EXPECT_EQ(e.text(), "pending");
    e.copy = 255;
    // The override hides the option's text but leaves the copy alone, so the store below still
    // writes 255.
    EXPECT_EQ(e.text(), "pending");
    e.store();
    EXPECT_EQ(word, 255u);
}

TEST_F(cfg_item_test, colours_keep_the_windows_number_and_show_it_red_first)
{
    uint32_t colour = 0xF03B09; // blue: red 0x09 in the low byte
    cfg_item_color c("c", &colour);
    EXPECT_EQ(c.type(), uint32_t(CIT_color));
    // The text runs from the low byte up: 0x09, 0x3B, 0xF0.
    EXPECT_EQ(c.text(), "#093BF0");
    c.copy = 0x0000FF;
    EXPECT_EQ(c.text(), "#FF0000");
    EXPECT_TRUE(c.is_modified());
    c.store();
    EXPECT_EQ(colour, 0xFFu);
    EXPECT_FALSE(c.is_modified());
}

TEST_F(cfg_item_test, labels_and_consts_are_read_only_texts)
{
    cfg_item_label l("IP protocol mode", "Not supported");
    cfg_item_const k("Installation folder", "/opt/t\xC3\xA4rnell");
    EXPECT_EQ(l.type(), uint32_t(CIT_label));
    EXPECT_EQ(k.type(), uint32_t(CIT_const));
    EXPECT_EQ(l.text(), "Not supported");
    EXPECT_EQ(k.text(), "/opt/t\xC3\xA4rnell");
    // Both are read-only, yet only the label counts as disabled.
    EXPECT_FALSE(l.is_enabled());
    EXPECT_TRUE(k.is_enabled());
    EXPECT_FALSE(l.is_modified());
    EXPECT_FALSE(k.is_modified());
    EXPECT_EQ(l.validate(), 0u);
    EXPECT_EQ(l.row_index, -1);
    EXPECT_EQ(k.label, "Installation folder");
}

namespace {

// The page's editors, answering with what the test sets.
class fake_page final : public cfg_item_page_cb {
public:
    bool on_edit_password(std::string& password, uint32_t) override
    {
        // The incoming values are recorded before they are overwritten, so a test can check what
        // edit passed in.
        seen = {password};
        // The strings are overwritten even when the answer is a refusal. A refused edit thus shows
        // whether the item keeps such changes out of its copies.
        password = "typed";
        return accept;
    }
    bool on_edit_label_format(std::string& connected, std::string& disconnected) override
    {
        seen = {connected, disconnected};
        connected = "$VIP";
        disconnected = "$ID";
        return accept;
    }

    bool accept = true;
    std::vector<std::string> seen;
};

} // namespace

TEST_F(cfg_item_test, a_masked_custom_item_shows_one_circle_per_utf8_byte)
{
    // Eight characters, one of them two bytes long in UTF-8.
    std::string pass = "passw\xC3\xB6rd";
    cfg_item_custom c("Password", &pass, nullptr);
    EXPECT_EQ(c.type(), uint32_t(CIT_custom));
    EXPECT_EQ(c.editor, cfg_item_custom::password_editor);
    EXPECT_EQ(c.text(), pass);
    c.masked = true;
    std::string nine;
    // Seven one-byte characters and one of two bytes make nine bytes, hence nine circles; each
    // circle is itself three bytes long.
    for (int i = 0; i < 9; i++)
        nine += "\xE2\x97\x8F";
    EXPECT_EQ(c.text(), nine);
}

TEST_F(cfg_item_test, custom_items_edit_their_copies_through_the_page)
{
    std::string conn = "$NICK - $VIP", disc = "$NICK";
    // Given two strings, the item picks the label format editor; with one string it picks the
    // password editor.
    cfg_item_custom label("Custom format", &conn, &disc, nullptr);
    EXPECT_EQ(label.editor, cfg_item_custom::label_format_editor);
    EXPECT_EQ(label.text(), "$NICK - $VIP, $NICK");

    {
        log_capture log;
        // Without an owner there is no page to ask, so edit logs the failed assertion and returns
        // false.
        EXPECT_FALSE(label.edit());
        EXPECT_TRUE(log.contains("assert owner in ")) << log.text();
    }

    fake_page page;
    label.owner = &page;
    page.accept = false;
    EXPECT_FALSE(label.edit());
    EXPECT_EQ(page.seen, (std::vector<std::string>{"$NICK - $VIP", "$NICK"}));
    // The page did write "$VIP" and "$ID" before it refused; the item must still match its fields.
    EXPECT_FALSE(label.is_modified());

    page.accept = true;
    EXPECT_TRUE(label.edit());
    EXPECT_EQ(label.text(), "$VIP, $ID");
    EXPECT_TRUE(label.is_modified());
    EXPECT_EQ(conn, "$NICK - $VIP");
    label.store();
    EXPECT_EQ(conn, "$VIP");
    EXPECT_EQ(disc, "$ID");

    std::string pass = "old";
    cfg_item_custom secret("Proxy password", &pass, nullptr);
    secret.owner = &page;
    EXPECT_TRUE(secret.edit());
    EXPECT_EQ(page.seen, (std::vector<std::string>{"old"}));
    EXPECT_EQ(secret.first_copy, "typed");
    EXPECT_TRUE(secret.is_modified());
    // The typed password was never stored, so load brings back the field's value.
    secret.load();
    EXPECT_EQ(secret.first_copy, "old");
}
