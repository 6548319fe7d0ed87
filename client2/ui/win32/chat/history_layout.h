#pragma once

// chat_history_layout: the chat history's text document laid out paragraph by
// paragraph, where the paragraphs are and no further.
//
// Qt's own document layout keeps every paragraph's place in 26.6 fixed
// point and, past a laid-out height of some 21 million pixels, lays out
// again everything below that height for every change: a history of tens of
// megabytes then takes seconds a line. Here a paragraph's height is a
// double in a Fenwick tree over the paragraphs, so that finding the
// paragraph at a height, the height of a paragraph and one paragraph's
// change all cost a search, whatever the history holds.
//
// A change of a few hundred thousand characters or fewer above the bottom
// of the last paint (a line moved, the colours of a few runs, a line
// appended to a history shorter than the view, a small history laid out at
// a new width) is laid out at once, as Qt's layout does. A larger one (a
// paragraph of a million letters, the whole of a long history at a new
// width or zoom) and one below the last paint (lines appended under a view
// at the end) are given a height from their length, at the letters a full
// line held in the paragraphs laid out so far at this width and zoom, and
// laid out only when a paint, a click or a cursor reaches them: the lines a
// backlog scrolls past between two paints never are. A true height then replaces the guess below the
// view, so that what the user looks at stays where it is.
// What is laid out is kept for the paragraphs used last, up to a bound of
// characters; the others keep their height and are laid out again when
// used.
//
// Paragraph formats honoured: left and right margins, indent (by the
// document's indent width), first-line indent (a hanging indent when
// negative), top and bottom margins, alignment, tab positions; the
// document's margin and default text option (wrapping). No frames, tables,
// lists or inline objects: the history holds none. GUI thread only.

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>

#include <cstdint>
#include <cstddef>
#include <deque>
#include <vector>

class chat_history_layout final : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    // A change of at most `eager` characters is laid out at once.
    explicit chat_history_layout(QTextDocument* doc, size_t eager = eager_chars);
    ~chat_history_layout() override;

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // How many paragraphs hold their laid-out lines now, and how many
    // characters they have: for tests and benchmarks.
    size_t laid_out_blocks() const;
    size_t laid_out_chars() const { return kept_chars_; }

    // What a change may hold to be laid out at once: a few hundred lines.
    static constexpr size_t eager_chars = 256 * 1024;
    // The characters whose layouts are kept beyond those of the last paint.
    static constexpr size_t kept_chars_most = 2 * 1024 * 1024;

protected:
    void documentChanged(int from, int removed, int added) override;

private:
    // Heights of the paragraphs by number, with their prefix sums.
    double prefix(size_t count) const; // the height of paragraphs [0, count)
    void add_height(size_t index, double delta) const;
    // Drops the entries from `index` on; push_back adds them again.
    void truncate(size_t index);
    void push_back(double height, int32_t length, bool laid);
    // The number of the paragraph at height `y` (from the first
    // paragraph's top); the last one below the end.
    size_t index_at(double y) const;

    double text_width() const;
    double margin() const;
    // A paragraph's height from its length, before it is laid out.
    double guess(int32_t length) const;
    // Lays out paragraph `index` unless it is laid out; returns whether its
    // height changed.
    bool lay_out(const QTextBlock& block, size_t index) const;
    // Takes a change of `delta` in paragraph `index`'s height out of the
    // guessed heights of the paragraphs a little above it, as far as they
    // allow, so that what follows `index` stays where it was.
    void keep_place_below(size_t index, double delta) const;
    void keep(size_t index) const;
    void drop_layout(size_t index) const;
    // Lets go of the layouts used longest ago, past the bound, but for
    // those the current paint drew and `spare`.
    void trim_kept(size_t spare = SIZE_MAX) const;
    // Says once, after the current event, that the height changed.
    void size_changed() const;

    QTextDocument* doc_;
    const size_t eager_;
    mutable std::vector<double> height_;
    mutable std::vector<double> tree_;
    mutable std::vector<int32_t> length_;
    mutable std::vector<uint8_t> laid_;
    mutable std::vector<uint32_t> used_; // the paint in which it was last drawn or laid out
    mutable std::deque<size_t> kept_;    // laid-out paragraphs, oldest first (stale entries skipped)
    mutable size_t kept_chars_ = 0;
    mutable size_t laid_count_ = 0;
    mutable double total_ = 0;
    mutable uint32_t pass_ = 1;
    // After a hit test for a link: the paragraph that a walk from the first
    // paragraph to the one at the point asks for next, where that walk has
    // come to, and the point (none: SIZE_MAX).
    mutable size_t walk_next_ = SIZE_MAX;
    mutable QTextBlock walk_block_;
    mutable double walk_y_ = 0;
    mutable QPointF walk_to_;
    mutable bool size_signal_due_ = false;
    // The bottom of what the last paint covered; below 0 before any.
    double painted_bottom_ = -1;
    // Letters a line holds and a line's height, for guesses.
    double per_line_ = 80;
    double line_height_ = 16;
    // The letters and lines of the full lines (all but a paragraph's last)
    // laid out at this width.
    mutable double seen_chars_ = 0;
    mutable double seen_lines_ = 0;
};
