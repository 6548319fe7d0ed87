/*
 * Drives real modal message boxes and checks their results, layout, link handling and markup. The
 * tests go through run_box, which queues a callback and then blocks in show_message_box; the
 * callback runs while the box is open, inspects or clicks it, and has to close it so that the call
 * can return. Geometry and text are therefore checked inside the callback, the result code after
 * it. The link tests also keep a recording_launcher alive around the box and compare the commands
 * it collected. A QApplication has to exist before any of this runs.
 */
#include "client2/ui/win32/shell/message_box_ex.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "client2/ui/win32/controls/cx_rich_edit_ctrl.h"
#include "../recording_launcher.h"

namespace {

using opt = std::optional<std::string>;

// Runs the box and hands it, once shown, to `act`, which closes it.
int run_box(const std::function<void(CMessageBoxEx*)>& act, const std::string& message, uint32_t style,
            const opt& caption = {}, const opt& l1 = {}, const opt& l2 = {})
{
    // Queued before the blocking call below: a zero timer fires only when an event loop runs, and
    // here that is the modal loop of the box itself. Started after the call, it would come too
    // late to close anything.
    QTimer::singleShot(0, [act] {
        auto* box = qobject_cast<CMessageBoxEx*>(QApplication::activeModalWidget());
        // The cast gives null when no modal widget is active or it is of another class; stopping
        // here keeps a null box from reaching `act`.
        if (!box) {
            ADD_FAILURE() << "no box";
            return;
        }
        act(box);
    });
    // Returns only once the box is closed, so what a test's callback captures by reference
    // outlives its use, and values it stored can be read on the next line.
    return show_message_box(message, style, caption, l1, l2);
}

// Buttons count from 1, left to right.
void click(CMessageBoxEx* box, int n) { QTest::mouseClick(box->button(n), Qt::LeftButton); }
// The key goes to the box and not to a button, so Enter and Escape test the box's own choice of a
// default and a cancel result.
void key(CMessageBoxEx* box, Qt::Key k) { QTest::keyClick(box, k); }

TEST(message_box, results_by_type_and_way_of_closing)
{
    // Escape answers as the negative choice of the type: IDNO for yes/no, and IDCANCEL even for a
    // box with only OK. Enter answers as the default button, which is the first unless
    // MB_DEFBUTTON2 is set.
    struct row {
        uint32_t style;
        std::function<void(CMessageBoxEx*)> act;
        int want;
    } rows[] = {
        {MB_YESNO | MB_ICONQUESTION, [](CMessageBoxEx* b) { click(b, 1); }, IDYES},
        {MB_YESNO | MB_ICONQUESTION, [](CMessageBoxEx* b) { click(b, 2); }, IDNO},
        {MB_YESNO | MB_ICONQUESTION, [](CMessageBoxEx* b) { key(b, Qt::Key_Escape); }, IDNO},
        {MB_OKCANCEL, [](CMessageBoxEx* b) { click(b, 1); }, IDOK},
        {MB_OKCANCEL, [](CMessageBoxEx* b) { b->close(); }, IDCANCEL},
        {MB_OK, [](CMessageBoxEx* b) { key(b, Qt::Key_Escape); }, IDCANCEL},
        {MB_OK, [](CMessageBoxEx* b) { key(b, Qt::Key_Return); }, IDOK},
        // Button 2 as the default: Enter takes it.
        {MB_YESNO | MB_DEFBUTTON2, [](CMessageBoxEx* b) { key(b, Qt::Key_Return); }, IDNO},
        {MB_OKCANCEL | MB_DEFBUTTON2, [](CMessageBoxEx* b) { key(b, Qt::Key_Return); }, IDCANCEL},
    };
    // The style is printed in hex so that its flags can be read from a failure.
    for (const row& r : rows)
        EXPECT_EQ(run_box(r.act, "Question?", r.style), r.want) << std::hex << r.style;
}

TEST(message_box, two_long_labels_make_two_centred_buttons_of_equal_width)
{
    int result = run_box(
        [](CMessageBoxEx* b) {
            QPushButton* b1 = b->button(1);
            QPushButton* b2 = b->button(2);
            EXPECT_EQ(b1->text(), "Keep the secret");
            EXPECT_EQ(b1->width(), 100);
            EXPECT_EQ(b2->width(), 100);
            EXPECT_EQ(b2->x() - (b1->x() + b1->width()), 10);
            // Left margin against right margin. Two buttons of 100 and a gap of 10 take 210, so a
            // box 300 wide leaves 45 on both sides; one of 301 leaves 45 and 46, hence the
            // tolerance of 1.
            EXPECT_LE(std::abs(b1->x() - (b->width() - (b2->x() + b2->width()))), 1);
            click(b, 1);
        },
        "Keep it?", MB_YESNO, opt(), opt("Keep the secret"), opt("Throw it away!!"));
    // Own labels change only the text: the first button of a yes/no box still answers IDYES.
    EXPECT_EQ(result, IDYES);
}

TEST(message_box, one_default_button_is_centred_and_the_caption_defaults)
{
    run_box(
        [](CMessageBoxEx* b) {
            EXPECT_EQ(b->windowTitle(), "Tarnell");
            // The second button exists even in a one-button box, only hidden, so asking for it is
            // valid here.
            EXPECT_FALSE(b->button(2)->isVisible());
            QPushButton* ok = b->button(1);
            EXPECT_EQ(ok->text(), "OK");
            EXPECT_LE(std::abs(ok->x() - (b->width() - ok->x() - ok->width())), 1);
            key(b, Qt::Key_Escape);
        },
        "Done.", MB_OK | MB_ICONASTERISK);

    // Only an absent caption takes the default; an empty second label with
    // type 1 is one button.
    run_box(
        [](CMessageBoxEx* b) {
            EXPECT_EQ(b->windowTitle(), "");
            EXPECT_FALSE(b->button(2)->isVisible());
            key(b, Qt::Key_Escape);
        },
        "x", MB_OKCANCEL, opt(""), opt(), opt(""));
}

TEST(message_box, long_message_grows_the_box_and_pushes_the_buttons_down)
{
    // Filled by the first box and compared with by the second, so the order of the two runs
    // matters.
    int short_height = 0, short_width = 0, short_button_y = 0;
    run_box(
        [&](CMessageBoxEx* b) {
            short_height = b->height();
            short_width = b->width();
            short_button_y = b->button(1)->y();
            // A one-line message keeps the template's height, centred on it.
            EXPECT_LT(b->message_control()->height(), 40);
            key(b, Qt::Key_Escape);
        },
        "Short.", MB_OK);
    // Twelve long lines, to force growth in both directions: wider than the short box, and more
    // than 100 pixels taller.
    std::string lines;
    for (int i = 0; i < 12; ++i)
        lines += "This line of the message is long enough to need some room of its own.\n";
    run_box(
        [&](CMessageBoxEx* b) {
            EXPECT_GT(b->width(), short_width);
            EXPECT_GT(b->height(), short_height + 100);
            EXPECT_GT(b->button(1)->y(), short_button_y + 100);
            // The buttons sit below the message, inside the box.
            EXPECT_GE(b->button(1)->y(), b->message_control()->geometry().bottom());
            EXPECT_LE(b->button(1)->geometry().bottom(), b->height());
            key(b, Qt::Key_Escape);
        },
        lines, MB_OK);
}

// A click on a link opens its target and leaves the box open; the result
// still comes from the buttons. A link without a target opens its text.
TEST(message_box, link_click_opens_the_target_and_the_box_stays)
{
    recording_launcher rec;
    // Clicks the middle of the character at `pos`: halfway between the caret before it and the
    // caret after it, so carets at x 40 and 48 give 44. Both carets must be on one line, as y
    // comes from the first. cursorRect is in viewport coordinates, so the click goes to the
    // viewport.
    auto click_link = [](CMessageBoxEx* b, int pos) {
        CxRichEditCtrl* m = b->message_control();
        QTextCursor c(m->document());
        c.setPosition(pos);
        QRect r0 = m->cursorRect(c);
        c.setPosition(pos + 1);
        QRect r1 = m->cursorRect(c);
        QPoint at((r0.center().x() + r1.center().x()) / 2, r0.center().y());
        QTest::mouseClick(m->viewport(), Qt::LeftButton, {}, at);
    };
    int result = run_box(
        [&](CMessageBoxEx* b) {
            click_link(b, 7);  // "the page"
            click_link(b, 30); // "https://b.example/" as text
            click_link(b, 1);  // plain text: nothing
            EXPECT_TRUE(b->isVisible());
            click(b, 2);
        },
        "Go to [l https://a.example/help]the page[/] or [l]https://b.example/[/].", MB_YESNO | MB_MARKUP);
    EXPECT_EQ(result, IDNO);
    // The whole list is compared, so the click on plain text must have added no command.
    EXPECT_EQ(rec.started, (std::vector<std::vector<std::string>>{{"xdg-open", "https://a.example/help"},
                                                                   {"xdg-open", "https://b.example/"}}));
}

// Each link of a text opens its own target: invalid UTF-8 in front of the
// links (the servers' release notes, a language file, a system message)
// once moved the positions so that the first link opened the second's
// target, and two links side by side once made one run with the first's.
TEST(message_box, each_link_opens_its_own_target_whatever_the_text_around_it)
{
    // Two links with different targets, so a shifted position or a merged run shows up as the
    // wrong address.
    const std::string links = "[l https://a.example/]first[/] and [l https://b.example/]second[/]";
    struct row {
        const char* what;
        std::string markup;
    } rows[] = {
        {"six stray continuation bytes", "\x80\x80\x80\x80\x80\x80 " + links},
        {"cut, overlong and surrogate forms", "\xC3 \xE2\x82 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 " + links},
        {"valid text outside the basic plane", "\xF0\x9F\x98\x80\xC3\xA4\n" + links},
        {"invalid bytes between the links",
         "[l https://a.example/]first[/]\xFF\xFE[l https://b.example/]second[/]"},
        {"side by side", "[l https://a.example/]first[/][l https://b.example/]second[/]"},
        {"side by side, bold inside", "[l https://a.example/][b]fi[/b]rst[/][l https://b.example/]second[/]"},
        {"links that begin with a line break",
         "[l https://a.example/]\nfirst[/] [l https://b.example/]\r\n\nsecond[/]"},
        {"a link over two lines", "[l https://a.example/]the\nfirst[/] [l https://b.example/]second[/]"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new recorder for each row, so that its list starts empty.
        recording_launcher rec;
        run_box(
            [&](CMessageBoxEx* b) {
                CxRichEditCtrl* m = b->message_control();
                // The word is searched for because its place differs from row to row. Its index is
                // then used as a document position, which needs both to count alike, in UTF-16
                // units: the character outside the basic plane counts as two.
                const QString text = m->GetText();
                for (const char* word : {"first", "second"}) {
                    int at = int(text.indexOf(QLatin1String(word)));
                    ASSERT_GE(at, 0) << word;
                    // The word's last character and its first: both ends
                    // of a link belong to it.
                    for (int pos : {at, at + int(strlen(word)) - 1}) {
                        // In the plain side by side row the text is "firstsecond", so the clicks
                        // land on 0 and 4, then 5 and 10; 4 and 5 are neighbours on either side of
                        // the border between the links.
                        QTextCursor c(m->document());
                        c.setPosition(pos);
                        QRect r0 = m->cursorRect(c);
                        c.setPosition(pos + 1);
                        QRect r1 = m->cursorRect(c);
                        QPoint p((r0.center().x() + r1.center().x()) / 2, r0.center().y());
                        QTest::mouseClick(m->viewport(), Qt::LeftButton, {}, p);
                    }
                }
                key(b, Qt::Key_Escape);
            },
            r.markup, MB_OK | MB_MARKUP);
        // Two clicks on each word, in the order they were made, and one command per click.
        EXPECT_EQ(rec.started, (std::vector<std::vector<std::string>>{{"xdg-open", "https://a.example/"},
                                                                       {"xdg-open", "https://a.example/"},
                                                                       {"xdg-open", "https://b.example/"},
                                                                       {"xdg-open", "https://b.example/"}}));
    }
}

TEST(message_box, markup_only_with_bit_31)
{
    // 0x40000000 is a different bit from MB_MARKUP, so the tags stay in the text as written.
    run_box(
        [](CMessageBoxEx* b) {
            EXPECT_EQ(b->message_control()->toPlainText(), "[b]plain[/b]");
            key(b, Qt::Key_Escape);
        },
        "[b]plain[/b]", MB_OK | 0x40000000);
    // With MB_MARKUP the tags are taken out and only the text between them remains.
    run_box(
        [](CMessageBoxEx* b) {
            EXPECT_EQ(b->message_control()->toPlainText(), "bold");
            key(b, Qt::Key_Escape);
        },
        "[b]bold[/b]", MB_OK | MB_MARKUP);
}

} // namespace
