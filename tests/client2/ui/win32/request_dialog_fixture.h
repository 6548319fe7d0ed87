#pragma once

// The request dialogs' test fixture: a `ui` on the recording link, online,
// engine messages applied through the dispatcher, and modal runs driven by
// a script that runs once the dialog shows.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTextDocument>
#include <QTextEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "support/ui_fixture.h"
#include "client2/ui/text/lng.h"
#include "client2/ui/text/lng_builtin.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "client2/ui/win32/shell/message_box_ex.h"
#include "client2/ui/win32/requests/request_dialog.h"
#include "support/fake_engine.h"

struct request_dialog_fixture : ::testing::Test {
    ui_fixture f;

    request_dialog_fixture() { f.sta.state = STATE_online; }

    // The shipped English language file as the loaded one (lng_parse("")
    // empties the table again).
    static bool load_english()
    {
        return lng_parse(std::string_view(reinterpret_cast<const char*>(lng_builtin_file), lng_builtin_file_size));
    }

    // The engine's answer of `type` with the result and the argument 0.
    void answer(uint8_t type, uint8_t result) { ui_ipc_dispatch(f.u, msg_of({type, result, 0, 0, 0, 0})); }

    // A state event with the session state and Bits2.
    void set_state(uint32_t state, uint32_t bits2)
    {
        shared_state s;
        s.state = state;
        s.bits2 = bits2;
        ui_ipc_dispatch(f.u, state_msg(s));
    }

    // Runs the dialog modally; `script` runs once it is shown.
    static int run(request_dialog& d, const std::function<void()>& script)
    {
        QTimer::singleShot(0, [&d, script] {
            if (!d.isVisible()) {
                ADD_FAILURE() << "not shown";
                return;
            }
            script();
        });
        return d.DoModal();
    }

    // Runs `script` on the modal dialog of type D, once it shows (one that
    // the step after this call opens).
    template <class D, class F>
    static void on_dialog(F script)
    {
        QTimer::singleShot(0, [script] {
            auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
            if (!d) {
                ADD_FAILURE() << "no such dialog";
                return;
            }
            script(*d);
        });
    }

    // The next message box, once it shows, keeps its text and is closed
    // with its button `button`.
    static void answer_next_box(int button, std::string* text)
    {
        QTimer::singleShot(0, [button, text] {
            auto* box = qobject_cast<CMessageBoxEx*>(QApplication::activeModalWidget());
            if (!box) {
                ADD_FAILURE() << "no message box";
                return;
            }
            if (text)
                *text = box->message_control()->toPlainText().toStdString();
            QTest::mouseClick(box->button(button), Qt::LeftButton);
        });
    }

    static void type(request_dialog& d, uint32_t id, const char* text)
    {
        QTest::keyClicks(d.item<QLineEdit>(id), QString::fromUtf8(text));
    }
    static void press_ok(request_dialog& d) { QTest::mouseClick(d.item<QPushButton>(IDOK), Qt::LeftButton); }
    static bool ok_enabled(request_dialog& d) { return d.item<QPushButton>(IDOK)->isEnabled(); }

    // Every static text and button caption of the open dialog fits its
    // control (a wrapping text in its height), and every rich text shows
    // whole.
    static void expect_texts_fit(const ui_dialog& d)
    {
        for (QWidget* w : d.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const uint32_t id = ui_control_id(w);
            if (auto* label = qobject_cast<QLabel*>(w)) {
                if (label->text().isEmpty())
                    continue; // a picture
                if (label->wordWrap()) {
                    EXPECT_LE(label->heightForWidth(label->width()), label->height() + 2)
                        << id << " " << label->text().toStdString();
                    continue;
                }
                EXPECT_LE(label->sizeHint().width(), label->width()) << id << " " << label->text().toStdString();
                EXPECT_LE(label->sizeHint().height(), label->height() + 2) << id;
                // A mnemonic shows as an underline only with a buddy.
                if (label->text().contains('&') && label->textFormat() != Qt::RichText) {
                    EXPECT_TRUE(label->buddy()) << id << " shows its & " << label->text().toStdString();
                }
            } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
                EXPECT_LE(check->sizeHint().width(), check->width()) << id << " " << check->text().toStdString();
            } else if (auto* button = qobject_cast<QPushButton*>(w)) {
                QString text = button->text().remove('&');
                EXPECT_LE(button->fontMetrics().horizontalAdvance(text) + 8, button->width()) << id;
            } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
                EXPECT_LE(rich->document()->size().height(), rich->viewport()->height()) << id;
            }
        }
    }

    // The error balloon the dialog shows: the control it points at (0: none)
    // and its text; and such a balloon for string `text`.
    using shown_balloon = std::pair<uint32_t, std::string>;
    static shown_balloon balloon(const request_dialog& d)
    {
        return {d.balloon().shown_id(), d.balloon().shown_text().toStdString()};
    }
    static shown_balloon balloon_of(uint32_t control, uint32_t text) { return {control, lng_text(1, text, 0)}; }
};
