// The chat history's layout: every paragraph where the ones above it end,
// whatever was changed, inserted, moved or removed and whether it was laid
// out at once or only when reached; places, hit tests and links past the
// height where Qt's own layout gives out; and the layouts it keeps held to
// their bound while the user reads up and down a long history.

#include "client2/ui/win32/chat/history_layout.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

namespace {

chat_history_layout* layout_of(QTextDocument* doc) { return static_cast<chat_history_layout*>(doc->documentLayout()); }

QTextDocument* history_document(QObject* parent, size_t eager = chat_history_layout::eager_chars)
{
    auto* doc = new QTextDocument(parent);
    doc->setDocumentLayout(new chat_history_layout(doc, eager));
    return doc;
}

// Walks every paragraph top down: each starts where the one above ended,
// is as tall as its lines, which hold all its text, and a hit in its middle lands in it; the
// document ends where the last one does.
void expect_places(QTextDocument* doc, const std::string& step)
{
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    const double margin = doc->documentMargin();
    double y = margin;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QRectF r = layout->blockBoundingRect(b);
        ASSERT_NEAR(r.top(), y, 0.01) << step << ", paragraph " << b.blockNumber();
        const QTextLayout* tl = b.layout();
        ASSERT_GT(tl->lineCount(), 0) << step;
        const QTextLine last = tl->lineAt(tl->lineCount() - 1);
        // Its lines hold its text as it is now, not as it was.
        ASSERT_EQ(last.textStart() + last.textLength(), b.length() - 1) << step << ", paragraph " << b.blockNumber();
        ASSERT_NEAR(r.height(), last.y() + last.height() + b.blockFormat().bottomMargin(), 0.01) << step;
        const int hit = layout->hitTest(QPointF(margin + 1, r.top() + r.height() / 2), Qt::FuzzyHit);
        ASSERT_GE(hit, b.position()) << step << ", paragraph " << b.blockNumber();
        ASSERT_LT(hit, b.position() + b.length()) << step << ", paragraph " << b.blockNumber();
        y += r.height();
    }
    ASSERT_NEAR(layout->documentSize().height(), y + margin, 0.01) << step;
}

} // namespace

// Random edits of every kind the chat window makes, some of them large
// enough to be laid out only when reached, against a walk of the whole.
TEST(chat_history_layout, places_every_paragraph_where_its_lines_are_after_any_change)
{
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        QObject owner;
        // Changes past a few lines wait to be reached.
        constexpr size_t eager = 2000;
        QTextDocument* doc = history_document(&owner, eager);
        doc->setPageSize(QSizeF(240, -1));
        std::mt19937 rnd(seed);
        auto pick = [&](int most) { return int(rnd() % unsigned(most + 1)); };
        auto text = [&](int size) {
            QString t;
            while (t.size() < size)
                t += QStringLiteral("word%1 ").arg(pick(999));
            t.truncate(size);
            return t;
        };
        for (int step = 0; step < 150; ++step) {
            QTextCursor c(doc);
            const int end = doc->characterCount() - 1;
            const int op = pick(8);
            const std::string what = "seed " + std::to_string(seed) + ", step " + std::to_string(step) + ", op " +
                                     std::to_string(op);
            switch (op) {
            case 0: // lines appended, as a chat takes them
            case 1:
                c.movePosition(QTextCursor::End);
                for (int n = pick(5); n >= 0; --n)
                    c.insertText(text(pick(300)) + u'\n');
                break;
            case 2: { // a paragraph past what is laid out at once
                c.movePosition(QTextCursor::End);
                c.insertText(text(int(eager) + 1000) + u'\n');
                break;
            }
            case 3: { // text and paragraphs taken out of the middle
                const int from = pick(end);
                c.setPosition(from);
                c.setPosition(std::min(end, from + pick(2000)), QTextCursor::KeepAnchor);
                c.removeSelectedText();
                break;
            }
            case 4: { // the end moved back to an earlier place, in one edit
                const int from = pick(end);
                c.beginEditBlock();
                c.setPosition(from);
                c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
                const QTextDocumentFragment piece = c.selection();
                c.removeSelectedText();
                c.setPosition(pick(from));
                c.insertFragment(piece);
                c.endEditBlock();
                break;
            }
            case 5: { // a colour and a hanging indent over a stretch
                c.setPosition(pick(end));
                c.setPosition(std::min(end, c.position() + pick(5000)), QTextCursor::KeepAnchor);
                QTextCharFormat f;
                f.setForeground(QColor(pick(255), 0, 0));
                c.mergeCharFormat(f);
                QTextBlockFormat bf;
                bf.setLeftMargin(pick(60));
                bf.setTextIndent(-bf.leftMargin());
                c.mergeBlockFormat(bf);
                break;
            }
            case 6: // the window resized
                doc->setPageSize(QSizeF(120 + pick(400), -1));
                break;
            case 8: // a few letters, or a break, anywhere
                c.setPosition(pick(end));
                c.insertText(pick(1) ? QStringLiteral("ab") : QStringLiteral("c\nd"));
                break;
            case 7: { // zoomed
                QFont font = doc->defaultFont();
                font.setPixelSize(8 + pick(20));
                doc->setDefaultFont(font);
                break;
            }
            }
            // A paint here and there reaches some paragraphs before the walk.
            QImage image(300, 200, QImage::Format_RGB32);
            QPainter painter(&image);
            QAbstractTextDocumentLayout::PaintContext ctx;
            const double top = pick(int(doc->documentLayout()->documentSize().height()));
            painter.translate(0, -top);
            ctx.clip = QRectF(0, top, 300, 200);
            doc->documentLayout()->draw(&painter, ctx);
            painter.end();
            if (step % 10 == 9 || op == 2 || op == 4)
                expect_places(doc, what);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        expect_places(doc, "seed " + std::to_string(seed) + ", the end");
    }
}

// A history far taller than Qt's own layout reaches (its places are 26.6
// fixed point: some 33 million pixels): a letter a line in a large font.
// The last paragraph is where the others end, a click on its link finds
// the link, and the view at the bottom shows it.
TEST(chat_history_layout, a_history_of_fifty_million_pixels_keeps_its_places_and_links)
{
    QTextBrowser box;
    QTextDocument* doc = history_document(&box);
    box.setDocument(doc);
    QFont font = doc->defaultFont();
    font.setPixelSize(400);
    doc->setDefaultFont(font);
    box.setWordWrapMode(QTextOption::WrapAnywhere);
    box.resize(300, 900);
    box.show();
    QTextCursor c(doc);
    const QString letters(1000, u'x');
    for (int i = 0; i < 110; ++i)
        c.insertText(letters + u'\n');
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(QStringLiteral("#7"));
    c.insertText(QStringLiteral("ab"), link);
    const double height = doc->documentLayout()->documentSize().height();
    ASSERT_GT(height, 50.0e6);
    expect_places(doc, "tall");

    QScrollBar* bar = box.verticalScrollBar();
    bar->setValue(bar->maximum());
    QTextCursor at(doc);
    at.setPosition(doc->characterCount() - 3); // before the link's first letter
    const QRect r = box.cursorRect(at);
    ASSERT_TRUE(box.viewport()->rect().contains(r.center())) << r.y();
    EXPECT_EQ(box.anchorAt(QPoint(r.left() + 5, r.center().y())), QStringLiteral("#7"));
    EXPECT_EQ(box.cursorForPosition(QPoint(r.left() + 5, r.center().y())).position(), doc->characterCount() - 3);
    EXPECT_EQ(box.anchorAt(QPoint(r.left() + 5, r.center().y() - 2 * r.height())), QString());
}

// Reading a long history from the bottom to the top and back keeps the
// layouts of the paragraphs last painted, up to the bound, and lets the
// others go; each is laid out again where the user comes back to it.
TEST(chat_history_layout, reading_a_long_history_keeps_its_layouts_within_the_bound)
{
    QTextBrowser box;
    QTextDocument* doc = history_document(&box);
    box.setDocument(doc);
    box.resize(400, 600);
    box.show();
    QTextCursor c(doc);
    const QString line = QString(1999, u'a').replace(7, 1, u' ') + u'\n';
    for (int i = 0; i < 3000; ++i)
        c.insertText(QString::number(i) + line);
    chat_history_layout* layout = layout_of(doc);
    const size_t bound = chat_history_layout::kept_chars_most + 64 * 1024; // and what one view shows
    EXPECT_LE(layout->laid_out_chars(), bound);

    QScrollBar* bar = box.verticalScrollBar();
    for (int value = bar->maximum(); value > 0; value -= bar->pageStep() * 7) {
        bar->setValue(value);
        box.viewport()->repaint();
        ASSERT_LE(layout->laid_out_chars(), bound);
    }
    bar->setValue(0);
    box.viewport()->repaint();
    EXPECT_EQ(box.cursorForPosition(QPoint(5, 5)).block().blockNumber(), 0);
    bar->setValue(bar->maximum());
    box.viewport()->repaint();
    EXPECT_LE(layout->laid_out_chars(), bound);
    expect_places(doc, "read");
}

// A link is found under the pointer wherever its line puts the text: in a
// right-to-left paragraph and in one centred or aligned right, the text
// starts well right of the line's left edge.
TEST(chat_history_layout, a_link_is_hit_where_its_aligned_line_shows_it)
{
    struct paragraph {
        const char* what;
        QString before;
        Qt::Alignment align;
    };
    const paragraph cases[] = {
        {"right to left", QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd "), Qt::AlignLeft},
        {"centred", QStringLiteral("hello "), Qt::AlignHCenter},
        {"aligned right", QStringLiteral("hello "), Qt::AlignRight},
    };
    for (const paragraph& p : cases) {
        QTextBrowser box;
        QTextDocument* doc = history_document(&box);
        box.setDocument(doc);
        box.resize(400, 300);
        box.show();
        QTextCursor c(doc);
        QTextBlockFormat bf;
        bf.setAlignment(p.align);
        c.setBlockFormat(bf);
        c.insertText(p.before);
        QTextCharFormat link;
        link.setAnchor(true);
        link.setAnchorHref(QStringLiteral("#3"));
        c.insertText(QStringLiteral("linklink"), link);
        c.insertText(QStringLiteral("\nnext"));
        QTextCursor at(doc);
        at.setPosition(doc->firstBlock().length() - 5); // within the link
        const QRect r = box.cursorRect(at);
        EXPECT_GT(r.left(), 100) << p.what;
        EXPECT_EQ(box.anchorAt(QPoint(r.left() + 1, r.center().y())), QStringLiteral("#3")) << p.what;
        EXPECT_EQ(box.cursorForPosition(QPoint(r.left() + 1, r.center().y())).position(), at.position()) << p.what;
    }
}

// A selection that goes on past a paragraph shows that paragraph's end
// beside its text, wherever the line puts the text: one run of painted
// pixels across the paragraph, the text and the end mark together.
TEST(chat_history_layout, the_end_of_a_selected_paragraph_shows_beside_its_text)
{
    struct paragraph {
        const char* what;
        QString text;
        Qt::Alignment align;
    };
    const paragraph cases[] = {
        {"right to left", QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"), Qt::AlignLeft},
        {"centred", QStringLiteral("hello there"), Qt::AlignHCenter},
        {"left", QStringLiteral("hello there"), Qt::AlignLeft},
    };
    for (const paragraph& p : cases) {
        QObject owner;
        QTextDocument* doc = history_document(&owner);
        doc->setDocumentMargin(0);
        doc->setPageSize(QSizeF(400, -1));
        QTextCursor c(doc);
        QTextBlockFormat bf;
        bf.setAlignment(p.align);
        c.setBlockFormat(bf);
        c.insertText(p.text + QStringLiteral("\nnext"));
        QAbstractTextDocumentLayout::Selection all;
        all.cursor = QTextCursor(doc);
        all.cursor.select(QTextCursor::Document);
        all.format.setBackground(Qt::red);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.selections.append(all);
        ctx.clip = QRectF(0, 0, 400, 100);
        QImage image(400, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        doc->documentLayout()->draw(&painter, ctx);
        painter.end();
        const QRectF first = doc->documentLayout()->blockBoundingRect(doc->firstBlock());
        const int row = int(first.center().y());
        int left = -1, right = -1, runs = 0;
        // Painted: the selection's colour, or a letter over it.
        auto painted = [&](int x) { return image.pixelColor(x, row) != QColor(Qt::white); };
        for (int x = 0; x < image.width(); ++x) {
            if (painted(x) && (x == 0 || !painted(x - 1)))
                ++runs;
            if (painted(x)) {
                right = x;
                if (left < 0)
                    left = x;
            }
        }
        const double text_width = doc->firstBlock().layout()->lineAt(0).naturalTextWidth();
        EXPECT_EQ(runs, 1) << p.what << ": selected from " << left << " to " << right;
        EXPECT_GT(right - left + 1, text_width + 1) << p.what;
    }
}


// A long history is laid out again at a new width only where it is shown:
// the user reading up from the bottom a line at a time sees each step
// move the text by that line, also as paragraphs come in at the top with
// heights other than those they had.
TEST(chat_history_layout, reading_up_after_a_resize_moves_the_text_by_the_step)
{
    QTextBrowser box;
    QTextDocument* doc = history_document(&box);
    box.setDocument(doc);
    box.resize(500, 300);
    box.show();
    QTextCursor c(doc);
    QString words;
    for (int i = 0; i < 60; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    for (int i = 0; i < 2000; ++i)
        c.insertText(QString::number(i) + u' ' + words + u'\n');
    ASSERT_GT(size_t(doc->characterCount()), chat_history_layout::eager_chars);
    box.resize(300, 300);
    QApplication::processEvents();
    QScrollBar* bar = box.verticalScrollBar();
    bar->setValue(bar->maximum());
    box.viewport()->repaint();
    QApplication::processEvents();
    const int step = 7;
    for (int n = 0; n < 300; ++n) {
        // The paragraph shown lowest in the view: where its text is now.
        const QTextCursor seen = box.cursorForPosition(QPoint(5, box.viewport()->height() - 5));
        const int before = box.cursorRect(seen).top();
        bar->setValue(bar->value() - step);
        box.viewport()->repaint();
        QApplication::processEvents();
        ASSERT_EQ(box.cursorRect(seen).top(), before + step) << "step " << n << ", paragraph " << seen.blockNumber();
    }
}

// The pointer over a link at the bottom of a long history, most of it not
// laid out yet: the link is found, and nothing above it is laid out for
// that, nor does the text move.
TEST(chat_history_layout, a_link_hovered_lays_out_nothing_above_it)
{
    QTextBrowser box;
    QTextDocument* doc = history_document(&box);
    box.setDocument(doc);
    box.resize(400, 300);
    box.show();
    QString lines;
    for (int i = 0; i < 400; ++i)
        lines += QString::number(i) + QString(1000, u'a').replace(7, 1, u' ') + u'\n';
    QTextCursor c(doc);
    c.insertText(lines); // past what is laid out at once
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(QStringLiteral("#1"));
    c.insertText(QStringLiteral("linklink"), link);
    QScrollBar* bar = box.verticalScrollBar();
    bar->setValue(bar->maximum());
    box.viewport()->repaint();
    QApplication::processEvents();
    chat_history_layout* layout = layout_of(doc);
    const size_t laid = layout->laid_out_blocks();
    const double height = layout->documentSize().height();
    QTextCursor at(doc);
    at.setPosition(doc->characterCount() - 4);
    const QRect r = box.cursorRect(at);
    const QPoint over(r.left() + 1, r.center().y());
    EXPECT_EQ(box.anchorAt(over), QStringLiteral("#1"));
    QTest::mouseMove(box.viewport(), over);
    QApplication::processEvents();
    EXPECT_EQ(layout->laid_out_blocks(), laid);
    EXPECT_EQ(layout->documentSize().height(), height);
    EXPECT_EQ(box.cursorRect(at), r);
}

// A backlog that comes into a view at the end of a long history is laid
// out only where a paint shows it: the lines it scrolls past between two
// paints never are (each paragraph laid out keeps Qt's object for good).
// The view still ends on the last line, whole, and the scroll bar's length
// stays near the real one.
TEST(chat_history_layout, lines_a_backlog_scrolls_past_are_never_laid_out)
{
    QTextBrowser box;
    QTextDocument* doc = history_document(&box);
    box.setDocument(doc);
    box.resize(400, 300);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QScrollBar* bar = box.verticalScrollBar();
    // The view keeps to the end, as the chat window's does.
    QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar](int, int most) { bar->setValue(most); });
    QTextCursor c(doc);
    auto add = [&](int from, int count) {
        for (int i = from; i < from + count; ++i)
            c.insertText(QStringLiteral("line %1 of the backlog, a few words that wrap in a narrow view\n").arg(i));
    };
    add(0, 200);
    QApplication::processEvents();
    const size_t before = layout_of(doc)->laid_out_blocks();
    for (int batch = 0; batch < 20; ++batch) {
        add(200 + batch * 500, 500);
        QApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }));
    box.viewport()->repaint();
    // Some screens' worth, not 10,000 lines.
    EXPECT_LT(layout_of(doc)->laid_out_blocks(), before + 20 * 40) << before;
    const QTextBlock last = doc->lastBlock().previous();
    const QRectF r = doc->documentLayout()->blockBoundingRect(last);
    EXPECT_LE(r.bottom() - bar->value(), box.viewport()->height() + 0.5);
    EXPECT_GE(r.top() - bar->value(), 0);
    // Laid out whole, the history is within a tenth of what the bar said.
    const double said = doc->documentLayout()->documentSize().height();
    expect_places(doc, "the end");
    EXPECT_NEAR(doc->documentLayout()->documentSize().height(), said, said / 10);
}

// Long lines that come in below the view of a history of short ones (a
// chat of "ok" and "yes") are guessed at the letters a full line holds,
// not at the letters a short paragraph holds: the scroll bar's length
// stays near the real one while they come in, in batches between paints.
TEST(chat_history_layout, long_lines_below_short_ones_are_guessed_at_full_lines)
{
    QTextBrowser box;
    QTextDocument* doc = history_document(&box);
    box.setDocument(doc);
    box.resize(400, 300);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QScrollBar* bar = box.verticalScrollBar();
    QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar](int, int most) { bar->setValue(most); });
    QTextCursor c(doc);
    for (int i = 0; i < 200; ++i)
        c.insertText(QStringLiteral("ok\n"));
    expect_places(doc, "the short lines");
    box.viewport()->repaint();
    QApplication::processEvents();
    QString words;
    for (int i = 0; i < 400; ++i)
        words += QStringLiteral("word ");
    for (int batch = 0; batch < 10; ++batch) {
        for (int i = 0; i < 10; ++i)
            c.insertText(words + u'\n');
        QApplication::processEvents();
    }
    const double said = doc->documentLayout()->documentSize().height();
    expect_places(doc, "the end");
    EXPECT_NEAR(doc->documentLayout()->documentSize().height(), said, said / 10);
}

// A long history laid out at one width or zoom and then shown at another,
// too long to lay out at once: the scroll bar's length is near the real
// one at the new measure, not the old.
TEST(chat_history_layout, a_new_width_or_zoom_guesses_heights_at_the_new_measure)
{
    const std::function<void(QTextBrowser&)> changes[] = {
        [](QTextBrowser& box) { box.resize(250, 300); },
        [](QTextBrowser& box) { box.resize(900, 300); },
        [](QTextBrowser& box) {
            QFont f = box.document()->defaultFont();
            f.setPointSizeF(f.pointSizeF() * 2);
            box.document()->setDefaultFont(f);
        },
    };
    for (size_t n = 0; n < std::size(changes); ++n) {
        QTextBrowser box;
        QTextDocument* doc = history_document(&box);
        box.setDocument(doc);
        box.resize(500, 300);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        QTextCursor c(doc);
        QString words;
        for (int i = 0; i < 60; ++i)
            words += QStringLiteral("word%1 ").arg(i);
        for (int i = 0; i < 1500; ++i)
            c.insertText(QString::number(i) + u' ' + words + u'\n');
        expect_places(doc, "before");
        changes[n](box);
        QApplication::processEvents();
        ASSERT_GT(size_t(doc->characterCount()), chat_history_layout::eager_chars);
        const double said = doc->documentLayout()->documentSize().height();
        expect_places(doc, "after change " + std::to_string(n));
        EXPECT_NEAR(doc->documentLayout()->documentSize().height(), said, said / 10) << "change " << n;
    }
}
