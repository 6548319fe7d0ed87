// The small prompts that send nothing (a password, the online status, a
// peer's alias address): each says in a line above its edit what it sets
// and for whom, and its Cancel button, Escape and the close box end it with
// IDCANCEL, the caller's value untouched and nothing sent.

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include <memory>

#include "client2/shared/cfg_secret.h"
#include "client2/ui/requests/client_dialogs.h"
#include "client2/ui/requests/net_access_dialogs.h"
#include "client2/ui/win32/peer_window/dialog_alias_address.h"
#include "client2/ui/win32/requests/dialog_cust_status.h"
#include "client2/ui/win32/controls/password_edit.h"
#include "client2/ui/win32/peer_window/dialog_set_password.h"
#include "../request_dialog_fixture.h"

namespace {

struct small_prompts : request_dialog_fixture {
    // One prompt, made afresh for each way out.
    struct prompt {
        std::unique_ptr<ui_dialog> dialog;
        uint32_t edit = 0;
        // The result member as the dialog holds it, for the untouched check;
        // none where the caller reads the dialog only after OK.
        std::function<std::string()> value;
    };

    prompt password_for_peer()
    {
        auto d = std::make_unique<CDialogSetPassword>(f.u, nullptr);
        d->peer_id = "100-1";
        d->text = u"old";
        auto* p = d.get();
        return {std::move(d), IDC_PASS, [p] { return QString::fromStdU16String(p->text).toStdString(); }};
    }
    prompt status()
    {
        auto d = std::make_unique<CDialogCustStatus>(nullptr);
        d->status = u"old";
        return {std::move(d), IDC_STATUS, {}};
    }
    prompt alias()
    {
        auto d = std::make_unique<CDialogAliasAddress>(nullptr, 0x0A000102, 0x0A000005);
        d->peer_name = "<b>bob</b>";
        auto* p = d.get();
        return {std::move(d), IDC_ALIAS_EDIT, [p] { return std::to_string(p->alias); }};
    }

    // The line above the edit: the only wrapping label. A peer's name in it
    // shows as typed, never as mark-up.
    static std::string info_line(ui_dialog& d)
    {
        for (QLabel* l : d.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (l->wordWrap()) {
                EXPECT_EQ(l->textFormat(), Qt::PlainText);
                return l->text().toStdString();
            }
        return {};
    }
};

TEST_F(small_prompts, each_says_what_it_sets_and_for_whom_and_every_way_out_changes_nothing)
{
    f.add_peer("100-1", "<b>bob</b>");
    struct row {
        const char* what;
        prompt (small_prompts::*make)();
        std::vector<const char*> words; // in the line above the edit
    } rows[] = {
        {"peer password", &small_prompts::password_for_peer, {"<b>bob</b>", "same password"}},
        {"online status", &small_prompts::status, {"members of your networks"}},
        {"alias address", &small_prompts::alias, {"<b>bob</b>", "this computer reaches"}},
    };
    enum class way { button, escape, close_box };
    for (const row& r : rows) {
        for (way w : {way::button, way::escape, way::close_box}) {
            SCOPED_TRACE(testing::Message() << r.what << " way " << int(w));
            prompt p = (this->*r.make)();
            const std::string before = p.value ? p.value() : "";
            ui_dialog& d = *p.dialog;
            QTimer::singleShot(0, [&] {
                const std::string line = info_line(d);
                for (const char* word : r.words)
                    EXPECT_NE(line.find(word), std::string::npos) << line;
                expect_texts_fit(d);
                auto* cancel = d.item<QPushButton>(IDCANCEL);
                ASSERT_NE(cancel, nullptr);
                EXPECT_FALSE(cancel->isDefault());
                d.item<QLineEdit>(p.edit)->setText("10.9.9.9");
                switch (w) {
                case way::button:
                    QTest::mouseClick(cancel, Qt::LeftButton);
                    break;
                case way::escape:
                    QTest::keyClick(&d, Qt::Key_Escape);
                    break;
                case way::close_box:
                    d.close();
                    break;
                }
            });
            EXPECT_EQ(d.DoModal(), IDCANCEL);
            if (p.value) {
                EXPECT_EQ(p.value(), before);
            }
        }
    }
    EXPECT_TRUE(f.link.sent.empty());
}

// A password prompt that is not bound to a peer (the Settings page's) shows
// the line its caller gives.
TEST_F(small_prompts, a_password_prompt_takes_the_callers_line)
{
    CDialogSetPassword d(f.u, nullptr);
    d.info = "The password for the proxy.";
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(info_line(d), "The password for the proxy.");
        d.OnCancel();
    });
    EXPECT_EQ(d.DoModal(), IDCANCEL);
}

// The Settings page's passwords (the proxy's, the peers') go into the
// engine's settings file, whose values hold at most 239 bytes of UTF-8: the
// prompt's edit counts those bytes whatever the characters, takes 79 CJK
// characters and two letters (239 bytes) and refuses an 80th CJK character
// or a 240th byte with the limit in words, and a pasted 240-letter
// password is refused whole, where it used to go in cut to 239. A preset
// over the limit is kept whole and refused at OK in the same words, where
// the prompt used to take it cut. A peer's own prompt keeps its 256 units,
// all of which the engine keeps.
TEST_F(small_prompts, a_settings_password_longer_than_the_file_keeps_is_refused)
{
    const std::u16string cjk(79, u'\u5bc6');
    const std::string words = "at most 239 bytes (239 letters of the English alphabet, 119 accented letters or 79 "
                              "Chinese characters)";
    auto said_in = [&](const CxBalloon* b) {
        return b && b->shown_id() == IDC_PASS && b->shown_text().toStdString().find(words) != std::string::npos;
    };
    auto edit_balloon = []() -> const CxBalloon* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<CxBalloon*>(w); b && b->isVisible())
                return b;
        return nullptr;
    };
    auto type = [](QWidget* edit, const QString& text) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &key);
    };

    CDialogSetPassword d(f.u, nullptr);
    d.max_bytes = cfg_secret_max;
    d.text = cjk;
    QTimer::singleShot(0, [&] {
        auto* edit = d.item<password_edit>(IDC_PASS);
        type(edit, QString(QChar(u'\u5bc6')));
        EXPECT_TRUE(said_in(edit_balloon()));
        type(edit, "a");
        type(edit, "b");
        type(edit, "c");
        EXPECT_TRUE(said_in(edit_balloon()));
        d.OnOK();
        if (d.isVisible())
            d.OnCancel();
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(d.text, cjk + u"ab");

    CDialogSetPassword pasted(f.u, nullptr);
    pasted.max_bytes = cfg_secret_max;
    QTimer::singleShot(0, [&] {
        QGuiApplication::clipboard()->setText(QString(int(cfg_secret_max) + 1, QChar('a')));
        QTest::keyClick(pasted.item<password_edit>(IDC_PASS), Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(said_in(edit_balloon()));
        pasted.OnOK();
    });
    EXPECT_EQ(pasted.DoModal(), IDOK);
    EXPECT_EQ(pasted.text, u"");

    CDialogSetPassword preset(f.u, nullptr);
    preset.max_bytes = cfg_secret_max;
    preset.text = std::u16string(cfg_secret_max + 1, u'a');
    QTimer::singleShot(0, [&] {
        preset.OnOK();
        EXPECT_TRUE(preset.isVisible());
        EXPECT_TRUE(said_in(&preset.balloon()));
        preset.OnCancel();
    });
    EXPECT_EQ(preset.DoModal(), IDCANCEL);

    CDialogSetPassword peer(f.u, nullptr);
    peer.text = std::u16string(set_password_max, u'\u5bc6');
    QTimer::singleShot(0, [&] { peer.OnOK(); });
    EXPECT_EQ(peer.DoModal(), IDOK);
    EXPECT_EQ(peer.text.size(), set_password_max);
}

} // namespace
